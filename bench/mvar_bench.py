"""MVar next to the raw cost of what it does, each figure beside its own.

    python bench/mvar_bench.py [N]        (N defaults to 10**6)

1. MVar.fromlist(list) next to numpy.fromiter(list, dtype=object, count=N).
   Target: at most 2.5x.
2. x[::2], x.reshape(1000, 1000).T and x[mask] next to the same numpy
   operation plus copy() on the object array.  Target: at most 1.5x.
3. x._idxarr() next to numpy.array(x._vararr, copy=True).  Target: at most 2x.
4. x.X, x.LB = 0.0 and x.UB = arr next to the library's list call itself over
   prebuilt int32/double arrays (ctypes).  Target: at most 2x; peak memory
   (tracemalloc) at most 2x the numpy result array plus the index array.
   The same read with the elements' index states read afresh (a handle
   field written before each run, so the states kept from the last walk
   are not used) is reported beside it, target 3x.
5. _broadcast_shapes and _matmul_shape per call for up to 3 axes.  Target:
   at most 2 us.
Times are best of several runs.
"""
import ctypes
import pathlib
import sys
import timeit

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "libvelrix"))

import vivazade as vz  # noqa: E402
from vrxlib import lib  # noqa: E402
from benchutil import best, peak

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6
side = int(round(N ** 0.5))

IP = ctypes.POINTER(ctypes.c_int)
DP = ctypes.POINTER(ctypes.c_double)
for name in ("VRXgetdblattrlist", "VRXsetdblattrlist"):
    getattr(lib, name).argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, IP, DP]


def row(what, mine, ref, target):
    ratio = mine / ref
    mark = "ok" if ratio <= target else "OVER"
    print(f"{what:<44} {mine * 1e3:9.2f} ms {ref * 1e3:9.2f} ms {ratio:6.2f}x "
          f"(target {target}x) {mark}")


def main():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    vs = list(m.addVars(N, lb=0.0, ub=1.0, obj=-1.0).values())
    m.update()
    m.optimize()
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    ptr = ctypes.c_void_p(get(m._cmodel, None))

    print(f"N = {N}; columns: MVar, reference, ratio")
    # 1
    row("MVar.fromlist(list)", best(lambda: vz.MVar.fromlist(vs)),
        best(lambda: np.fromiter(vs, dtype=object, count=N)), 2.5)
    x = vz.MVar.fromlist(vs)
    a = x._vararr
    mask = np.arange(N) % 3 == 0
    # 2
    row("x[::2]", best(lambda: x[::2]), best(lambda: a[::2].copy()), 1.5)
    if side * side == N:
        row(f"x.reshape({side}, {side}).T", best(lambda: x.reshape(side, side).T),
            best(lambda: a.reshape(side, side).T.copy()), 1.5)
    row("x[mask]", best(lambda: x[mask]), best(lambda: a[mask].copy()), 1.5)
    # 3
    row("x._idxarr()", best(lambda: x._idxarr()), best(lambda: np.array(a, copy=True)), 2.0)
    # 4
    ind = (ctypes.c_int * N)(*range(N))
    out = (ctypes.c_double * N)()
    vals = np.linspace(1.0, 2.0, N)
    cvals = vals.ctypes.data_as(DP)
    zeros = (ctypes.c_double * N)()
    raw_get = lambda: lib.VRXgetdblattrlist(ptr, b"X", N, ind, out)  # noqa: E731
    raw_set = lambda c: (lambda: lib.VRXsetdblattrlist(ptr, b"LB", N, ind, c))  # noqa: E731
    row("x.X", best(lambda: x.X), best(raw_get), 2.0)
    row("x.LB = 0.0", best(lambda: setattr(x, "LB", 0.0)), best(raw_set(zeros)), 2.0)
    row("x.UB = arr", best(lambda: setattr(x, "UB", vals)), best(raw_set(cvals)), 2.0)
    first = vs[0]

    def afresh():
        first._colno = first._colno  # a field write: the states are read again
        return x.X
    row("x.X, states read afresh", best(afresh), best(raw_get), 3.0)
    budget = 2 * (N * 8 + N * 4)
    for what, fn in (("x.X", lambda: x.X), ("x.LB = 0.0", lambda: setattr(x, "LB", 0.0)),
                     ("x.UB = arr", lambda: setattr(x, "UB", vals))):
        top = peak(fn)
        print(f"peak memory of {what:<30} {top / 2**20:8.2f} MiB "
              f"(budget {budget / 2**20:.2f} MiB) {'ok' if top <= budget else 'OVER'}")
    # 5
    for what, stmt in (("_broadcast_shapes((3, 1, 4), (5, 1))",
                        lambda: vz._broadcast_shapes((3, 1, 4), (5, 1))),
                       ("_matmul_shape((2, 3), (3, 4), True)",
                        lambda: vz._matmul_shape((2, 3), (3, 4), True))):
        per = min(timeit.repeat(stmt, number=100000, repeat=5)) / 100000
        print(f"{what:<44} {per * 1e6:9.3f} us per call (target 2 us) "
              f"{'ok' if per <= 2e-6 else 'OVER'}")
    m.dispose()
    env.dispose()


if __name__ == "__main__":
    main()
