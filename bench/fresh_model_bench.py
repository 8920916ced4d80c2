"""Fresh tiny models, one after another, side by side in one process (not a
test; highspy and PyOptInterface come from the benchmark's environment,
never the project's dependencies):

  ours     vivazade: Model(), addVars(10, ub=1), six addConstr, setObjective,
           optimize(), dispose()
  highspy  highspy.Highs(), addVars, the objective, six addRow, run(), the
           instance dropped
  POI      PyOptInterface's HiGHS model: add_variable x10, six
           add_linear_constraint, set_objective, optimize(), dropped

Each at its default thread count: max sum x_j, 0 <= x_j <= 1, rows
sum_j ((i + j) % 3) x_j <= 5 + i (optimum 6, checked on every side).  One
warm-up model per side, then ROUNDS interleaved rounds of N models per side;
the best round counts.  Thread starts per fresh model after the first: the
library's test hook (a test build), else the threads of the process that
are new when optimize() returns (a lower bound: it misses threads that
start and end within the call).

    python bench/fresh_model_bench.py [N] [ROUNDS]
"""
import ctypes
import os
import pathlib
import sys
import time

N = int(sys.argv[1]) if len(sys.argv) > 1 else 300
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
ROWS = [[(i + j) % 3 for j in range(10)] for i in range(6)]


def ours(mid=None):
    import vivazade as vz
    from vivazade import VRX
    env = vz.Env(params={"OutputFlag": 0})

    def one():
        m = vz.Model(env=env)
        x = m.addVars(10, ub=1.0)
        for i, row in enumerate(ROWS):
            m.addConstr(vz.quicksum(row[j] * x[j] for j in range(10)) <= 5 + i)
        m.setObjective(x.sum(), VRX.MAXIMIZE)
        m.optimize()
        if mid:
            mid()
        obj = m.ObjVal
        m.dispose()
        return obj
    return one


def highspy_side():
    import highspy
    import numpy as np
    inf = highspy.kHighsInf
    idx = np.arange(10, dtype=np.int32)
    rows = [np.array(r, dtype=float) for r in ROWS]

    def one():
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.addVars(10, np.zeros(10), np.ones(10))
        h.changeColsCost(10, idx, -np.ones(10))
        for i, r in enumerate(rows):
            h.addRow(-inf, 5.0 + i, 10, idx, r)
        h.run()
        obj = -h.getInfo().objective_function_value
        del h
        return obj
    return one


def poi_side():
    sys.path.insert(0, str(pathlib.Path(__file__).parent))
    from benchutil import poi_highs
    poi, _ = poi_highs(required=True)
    from pyoptinterface import highs

    def one():
        m = highs.Model()
        m.set_model_attribute(poi.ModelAttribute.Silent, True)
        x = [m.add_variable(lb=0.0, ub=1.0) for _ in range(10)]
        for i, row in enumerate(ROWS):
            e = poi.ExprBuilder()
            for j in range(10):
                if row[j]:
                    e += row[j] * x[j]
            m.add_linear_constraint(e, poi.Leq, 5.0 + i)
        m.set_objective(poi.quicksum(x), poi.ObjectiveSense.Maximize)
        m.optimize()
        obj = m.get_model_attribute(poi.ModelAttribute.ObjectiveValue)
        del m
        return obj
    return one


def thread_starts():
    """Thread starts per model over N models after a first one."""
    import vivazade
    lib = ctypes.CDLL(str(pathlib.Path(vivazade.__file__).parent / ".libs" / "libvelrix110.so"))
    if hasattr(lib, "vrx_pool_threads_test"):
        lib.vrx_pool_threads_test.restype = ctypes.c_long
        one = ours()
        one()
        before = lib.vrx_pool_threads_test()
        for _ in range(N):
            one()
        return (lib.vrx_pool_threads_test() - before) / N, "test hook"
    seen = {}
    one = ours(lambda: seen.update(after=set(os.listdir("/proc/self/task"))))
    one()
    new = 0
    for _ in range(N):
        tids = set(os.listdir("/proc/self/task"))
        one()
        new += len(seen["after"] - tids)
    return new / N, "threads new at the end of optimize"


def main():
    sides = {"ours": ours(), "highspy": highspy_side(), "POI": poi_side()}
    for name, one in sides.items():
        got = one()
        assert abs(got - 6.0) < 1e-6, (name, got)
    best = {name: float("inf") for name in sides}
    for _ in range(ROUNDS):
        for name, one in sides.items():
            t0 = time.perf_counter()
            for _ in range(N):
                one()
            best[name] = min(best[name], time.perf_counter() - t0)
    starts, how = thread_starts()
    print(f"Python {sys.version.split()[0]}, {N} fresh models per round, best of {ROUNDS} rounds, "
          f"load {os.getloadavg()[0]:.1f}")
    for name in sides:
        print(f"  {name:<8} {best[name] * 1e3:9.1f} ms  {best[name] / N * 1e6:8.1f} us/model")
    print(f"  ours / highspy {best['ours'] / best['highspy']:.2f}x (target <= 2), "
          f"ours / POI {best['ours'] / best['POI']:.2f}x (target < 1)")
    print(f"  thread starts per fresh model after the first: {starts:g} ({how})")


if __name__ == "__main__":
    main()
