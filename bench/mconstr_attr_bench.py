"""Array attribute access of MConstr next to the library's list call itself.

    python bench/mconstr_attr_bench.py [N]        (N defaults to 10**6)

An MConstr over N rows (built one addLConstr at a time, then updated):

1. mc.getAttr("RHS"), mc.setAttr("RHS", float64 array), mc.setAttr("RHS", 5.0)
   and mc.getAttr("Lazy") (int32) next to the same list call made through
   ctypes over a prebuilt int32 index array.  Target: at most 1.5x, one list
   call each.
2. mc.getAttr("Sense") and mc.getAttr("ConstrName") (character and string
   attributes, one Python object per element): reported next to the raw
   call, no target.
3. mc._idxarr().  Target: at most 20 ms for 10**6 rows.
Times are best of several runs.
"""
import ctypes
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "libvelrix"))

import vivazade as vz  # noqa: E402
from vrxlib import lib  # noqa: E402
from benchutil import best

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6

IP = ctypes.POINTER(ctypes.c_int)
DP = ctypes.POINTER(ctypes.c_double)
CP = ctypes.POINTER(ctypes.c_char)
SP = ctypes.POINTER(ctypes.c_char_p)
for name, vp in (("VRXgetdblattrlist", DP), ("VRXsetdblattrlist", DP),
                 ("VRXgetintattrlist", IP), ("VRXgetcharattrlist", CP),
                 ("VRXgetstrattrlist", SP)):
    getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, IP, vp]


def row(what, mine, ref, target=None):
    ratio = mine / ref
    mark = "" if target is None else f"(target {target}x) {'ok' if ratio <= target else 'OVER'}"
    print(f"{what:<40} {mine * 1e3:9.2f} ms {ref * 1e3:9.2f} ms {ratio:6.2f}x {mark}")


def main():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    x = m.addVar()
    cs = [m.addLConstr(x, "<", float(i)) for i in range(N)]
    m.update()
    mc = vz.MConstr.fromlist(cs)
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    ptr = ctypes.c_void_p(get(m._cmodel, None))

    # One list call per operation, seen through the module functions (put
    # back afterwards, so the timed runs take the direct path).
    calls = []
    saved = {fn: getattr(vz, fn) for fn in ("_gettypedattrlist", "_settypedattrlist")}
    try:
        for fn, orig in saved.items():
            setattr(vz, fn, lambda *a, orig=orig, fn=fn: calls.append(fn) or orig(*a))
        mc.getAttr("RHS")
        mc.setAttr("RHS", 5.0)
    finally:
        for fn, orig in saved.items():
            setattr(vz, fn, orig)
    print(f"N = {N}; list calls of one read and one write: {calls}")

    ind = (ctypes.c_int * N)(*range(N))
    dout = (ctypes.c_double * N)()
    iout = (ctypes.c_int * N)()
    cout = (ctypes.c_char * N)()
    sout = (ctypes.c_char_p * N)()
    vals = np.linspace(1.0, 2.0, N)
    fives = (ctypes.c_double * N)(*([5.0] * N))
    print("columns: MConstr, direct list call, ratio")
    row('getAttr("RHS")', best(lambda: mc.getAttr("RHS")),
        best(lambda: lib.VRXgetdblattrlist(ptr, b"RHS", N, ind, dout)), 1.5)
    row('setAttr("RHS", float64 array)', best(lambda: mc.setAttr("RHS", vals)),
        best(lambda: lib.VRXsetdblattrlist(ptr, b"RHS", N, ind, vals.ctypes.data_as(DP))), 1.5)
    row('setAttr("RHS", 5.0)', best(lambda: mc.setAttr("RHS", 5.0)),
        best(lambda: lib.VRXsetdblattrlist(ptr, b"RHS", N, ind, fives)), 1.5)
    row('getAttr("Lazy") (int32)', best(lambda: mc.getAttr("Lazy")),
        best(lambda: lib.VRXgetintattrlist(ptr, b"Lazy", N, ind, iout)), 1.5)
    row('getAttr("Sense") (character)', best(lambda: mc.getAttr("Sense")),
        best(lambda: lib.VRXgetcharattrlist(ptr, b"Sense", N, ind, cout)))
    row('getAttr("ConstrName") (string)', best(lambda: mc.getAttr("ConstrName")),
        best(lambda: lib.VRXgetstrattrlist(ptr, b"ConstrName", N, ind, sout)))
    t = best(lambda: mc._idxarr())
    print(f"{'_idxarr()':<40} {t * 1e3:9.2f} ms (target 20 ms) {'ok' if t <= 0.02 else 'OVER'}")
    m.dispose()
    env.dispose()


if __name__ == "__main__":
    main()
