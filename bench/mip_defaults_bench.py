"""MIP searches at the library's defaults beside HiGHS's own defaults.

Each MIP of the check instances (../shared/instances) that HiGHS solves
with some search (more than 100 LP iterations) is solved through Model at
the default parameters and by highspy at HiGHS's defaults, one after the
other, the two sides interleaved, `repeats` times; the shorter time of each
side counts (the solve alone: reading the file is not timed).  Printed per
model: time, nodes and LP iterations of both sides and the time ratio; then
the geometric mean of the ratios.  The objective values must agree.

highspy is a bench-only tool here (pip install highspy==<the highsbox
version>), never a dependency.  Further arguments set a parameter of the
library's solves (IntFeasTol=1e-6) or, with the prefix highs:, an option of
HiGHS's (highs:mip_allow_restart=0), to see what a setting costs.

    python bench/mip_defaults_bench.py [repeats, default 3] [Param=value ...] [highs:option=value ...]
"""
import math
import os
import sys
import time

import highspy
import vivazade as vz

FOLDER = os.path.join(os.path.dirname(__file__), "..", "..", "shared", "instances")
MODELS = ["bell5", "dcmulti", "flugpl", "gesa2", "gt2", "issue-2173", "issue-2446", "lseu", "p0548",
          "rgn", "sp150x300d", "infeasible-mip0"]
TARGET = 1.05


def number(text):
    return float(text) if any(c in text for c in ".e") else int(text)


def ours(path, env, params):
    m = vz.read(path, env)
    for name, value in params.items():
        m.setParam(name, value)
    t0 = time.perf_counter()
    m.optimize()
    t = time.perf_counter() - t0
    obj = m.ObjVal if m.SolCount > 0 else math.inf
    out = (t, m.NodeCount, m.IterCount, obj)
    m.dispose()
    return out


def reference(path, options):
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    for name, value in options.items():
        h.setOptionValue(name, value)
    h.readModel(path)
    t0 = time.perf_counter()
    h.run()
    t = time.perf_counter() - t0
    info = h.getInfo()
    ok = h.getModelStatus() == highspy.HighsModelStatus.kOptimal
    return (t, info.mip_node_count, info.simplex_iteration_count, info.objective_function_value if ok else math.inf)


def main():
    args = sys.argv[1:]
    repeats = int(args.pop(0)) if args and args[0].isdigit() else 3
    params, options = {}, {}
    for arg in args:
        name, value = arg.split("=", 1)
        if name.startswith("highs:"):
            kind = type(highspy.Highs().getOptionValue(name[6:])[1])
            options[name[6:]] = kind(number(value))
        else:
            params[name] = number(value)
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    best = {}
    for _ in range(repeats):
        for name in MODELS:
            path = os.path.join(FOLDER, name + ".mps.gz")
            for side, run in (("ours", lambda: ours(path, env, params)), ("ref", lambda: reference(path, options))):
                got = run()
                old = best.get((name, side))
                if old is None or got[0] < old[0]:
                    best[name, side] = got
    if params or options:
        print("settings:", params, options)
    print(f"{'model':<16} {'ours s':>8} {'nodes':>7} {'iters':>7} {'HiGHS s':>8} {'nodes':>7} {'iters':>7} {'ratio':>6}")
    logs = []
    for name in MODELS:
        a, b = best[name, "ours"], best[name, "ref"]
        same = a[3] == b[3] or math.isclose(a[3], b[3], rel_tol=1e-6, abs_tol=1e-6)
        ratio = a[0] / b[0]
        logs.append(math.log(ratio))
        print(f"{name:<16} {a[0]:8.3f} {a[1]:7.0f} {a[2]:7.0f} {b[0]:8.3f} {b[1]:7d} {b[2]:7d} {ratio:6.2f}"
              + ("" if same else f"  OBJECTIVES DIFFER {a[3]} {b[3]}"))
    gm = math.exp(sum(logs) / len(logs))
    print(f"geometric mean time ratio {gm:.3f}x (target <= {TARGET}x) {'ok' if gm <= TARGET else 'OVER'}")


if __name__ == "__main__":
    main()
