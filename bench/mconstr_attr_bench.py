"""Array attribute access of MConstr next to the library's list call itself.

    python bench/mconstr_attr_bench.py [N]        (N defaults to 10**6)

An MConstr over N rows (built one addLConstr at a time, then updated):

1. mc.getAttr("RHS"), mc.setAttr("RHS", float64 array), mc.setAttr("RHS", 5.0)
   and mc.getAttr("Lazy") (int32) next to the same list call made through
   ctypes over a prebuilt int32 index array.  Target: at most 1.5x, one list
   call each.
2. mc.getAttr("Sense") and mc.getAttr("ConstrName") (character and string
   attributes; a string read makes one Python object per element) next to
   the raw call.  Target: at most 1.5x.
3. mc.getAttr("RHS") and mc._idxarr() with the elements' index states read
   afresh (a handle field written before each run, so the states kept from
   the last walk are not used): the first is reported next to the raw call,
   target 3x; the second's target is at most 20 ms for 10**6 rows.
4. Model.getA() of a model holding one MConstr block of N rows (5 entries a
   row, added by addMConstr) next to one VRXgetconstrs of the same rows into
   prebuilt arrays (ctypes).  Target: at most 1.2x.  The same call into
   arrays made for it (numpy.empty, first touched by the library) is shown
   beside it.
Times are best of several runs.
"""
import ctypes
import pathlib
import sys

import numpy as np
import scipy.sparse as sp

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
lib.VRXgetconstrs.argtypes = [ctypes.c_void_p, IP, IP, IP, DP, ctypes.c_int, ctypes.c_int]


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
        best(lambda: lib.VRXgetcharattrlist(ptr, b"Sense", N, ind, cout)), 1.5)
    row('getAttr("ConstrName") (string)', best(lambda: mc.getAttr("ConstrName")),
        best(lambda: lib.VRXgetstrattrlist(ptr, b"ConstrName", N, ind, sout)), 1.5)
    first = cs[0]

    def afresh(fn):
        def run():
            first._rowno = first._rowno  # a field write: the states are read again
            return fn()
        return run
    row('getAttr("RHS"), states read afresh', best(afresh(lambda: mc.getAttr("RHS"))),
        best(lambda: lib.VRXgetdblattrlist(ptr, b"RHS", N, ind, dout)), 3.0)
    t = best(afresh(lambda: mc._idxarr()))
    print(f"{'_idxarr(), states read afresh':<40} {t * 1e3:9.2f} ms (target 20 ms) "
          f"{'ok' if t <= 0.02 else 'OVER'}")
    m.dispose()
    geta(env)
    env.dispose()


def geta(env):
    m = vz.Model(env=env)
    cols = max(N // 10, 5)
    x = m.addMVar(cols)
    rng = np.random.default_rng(1)
    step = np.arange(5) * (cols // 5)  # five distinct columns a row
    cind = ((np.arange(N)[:, None] * 7 + step[None, :]) % cols).ravel()
    a = sp.csr_matrix((rng.uniform(1.0, 2.0, 5 * N), cind, np.arange(0, 5 * N + 1, 5)),
                      shape=(N, cols))
    m.addMConstr(a, x, "<", np.ones(N))
    m.update()
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    ptr = ctypes.c_void_p(get(m._cmodel, None))
    nz = ctypes.c_int()
    beg, cind = np.zeros(N + 1, np.int32), np.zeros(5 * N, np.int32)
    cval = np.zeros(5 * N, np.float64)

    def raw(b, i, v):
        rc = lib.VRXgetconstrs(ptr, ctypes.byref(nz), b.ctypes.data_as(IP),
                               i.ctypes.data_as(IP), v.ctypes.data_as(DP), 0, N)
        assert rc == 0 and nz.value == a.nnz

    def raw_fresh():
        raw(np.empty(N + 1, np.int32), np.empty(a.nnz, np.int32), np.empty(a.nnz, np.float64))
    got = m.getA()
    assert (got != a).nnz == 0
    row(f"getA(), {N} rows of one MConstr block", best(m.getA),
        best(lambda: raw(beg, cind, cval)), 1.2)
    row("getA(), raw call into fresh arrays", best(m.getA), best(raw_fresh))
    m.dispose()


if __name__ == "__main__":
    main()
