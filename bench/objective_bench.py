"""Objectives and the attribute table on N variables, vivazade next to
PyOptInterface on HiGHS (the peer, installed into the benchmark venv by
hand: pip install pyoptinterface).

    python bench/objective_bench.py [N]        (N defaults to 10**6)

1. setObjective of an N-term LinExpr; PyOptInterface: set_objective of an
   N-term ScalarAffineFunction.
2. setObjective of an N-term QuadExpr (diagonal terms); PyOptInterface:
   set_objective of an N-term ScalarQuadraticFunction.
3. getObjective of a model with N objective terms; PyOptInterface: the N
   coefficients read back with get_objective_coefficient (it has no
   whole-objective read).
4. The same linear objective built from the Python lists of coefficients
   and variables and set, in one step on both sides.
5. printAttr("X", filter) on N variables after a solve (the log off, the
   filter matching one name in ten), vivazade alone.
Each figure is the best of three runs.  Target: ratio at most 1.0.
"""
import sys
import time

import vivazade as vz

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6


def best(fn, runs=3):
    t = []
    for _ in range(runs):
        t0 = time.perf_counter()
        fn()
        t.append(time.perf_counter() - t0)
    return min(t)


def ours():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model("bench", env=env)
    xs = m.addVars(N, lb=1.0, ub=2.0, name="x")
    xs = list(xs.values())
    m.update()
    coeffs = [1.0 + (i % 7) for i in range(N)]
    le = vz.LinExpr(coeffs, xs)
    qe = vz.QuadExpr()
    qe.addTerms(coeffs, xs, xs)
    res = {}
    res["set linear"] = best(lambda: m.setObjective(le))
    res["set quadratic"] = best(lambda: m.setObjective(qe))
    res["build+set lin"] = best(lambda: m.setObjective(vz.LinExpr(coeffs, xs)))
    m.setObjective(le)
    m.update()
    res["get objective"] = best(lambda: m.getObjective())
    m.optimize() if hasattr(type(m), "optimize") else _optimize(m)
    res["printAttr X"] = best(lambda: m.printAttr("X", "x[*1]"))
    m.dispose()
    env.dispose()
    return res


def _optimize(m):
    import ctypes
    import os
    lib = ctypes.CDLL(os.path.join(os.path.dirname(vz.__file__), ".libs", "libvelrix110.so"))
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    lib.VRXoptimize.argtypes = [ctypes.c_void_p]
    assert lib.VRXoptimize(get(m._cmodel, None)) == 0


def peer():
    import pyoptinterface as poi
    from pyoptinterface import highs
    m = highs.Model()
    m.set_model_attribute(poi.ModelAttribute.Silent, True)
    xs = [m.add_variable(lb=1.0, ub=2.0) for _ in range(N)]
    coeffs = [1.0 + (i % 7) for i in range(N)]
    idx = [x.index for x in xs]
    aff = poi.ScalarAffineFunction(coeffs, idx)
    quad = poi.ScalarQuadraticFunction(coeffs, idx, idx)
    res = {}
    res["set linear"] = best(lambda: m.set_objective(aff, poi.ObjectiveSense.Minimize))
    res["set quadratic"] = best(lambda: m.set_objective(quad, poi.ObjectiveSense.Minimize))
    res["build+set lin"] = best(lambda: m.set_objective(
        poi.ScalarAffineFunction(coeffs, [x.index for x in xs]), poi.ObjectiveSense.Minimize))
    m.set_objective(aff, poi.ObjectiveSense.Minimize)
    res["get objective"] = best(lambda: [m.get_objective_coefficient(x) for x in xs])
    return res


def main():
    a = ours()
    try:
        b = peer()
    except ImportError:
        b = {}
    print(f"N = {N}")
    print(f"{'operation':<16}{'vivazade':>12}{'PyOptInterface':>16}{'ratio':>8}")
    for k, v in a.items():
        if k in b:
            print(f"{k:<16}{v * 1e3:>10.1f}ms{b[k] * 1e3:>14.1f}ms{v / b[k]:>8.2f}")
        else:
            print(f"{k:<16}{v * 1e3:>10.1f}ms{'-':>16}{'-':>8}")


if __name__ == "__main__":
    main()
