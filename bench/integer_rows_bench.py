"""The equality-row check's cost on a MIP of 2,000 equality rows with 25
integer terms each, half the columns open above (not a test; highspy comes
from the benchmark's environment, never the project's dependencies):

  ours     vivazade: the model read from an .mps file, optimize() at
           TimeLimit 0 and at a 1 s time limit
  highspy  highspy.Highs(): the same file read, run() at the same limits

Both sides read the one file the generator's model was written to
(tests/libvelrix/integer_row_models.py), in one process, interleaved; the
best of ROUNDS rounds counts.  "decimal" is the model as generated
(two-decimal coefficients everywhere: the check has nothing to enumerate),
"whole_open" gives the open columns whole coefficients (each row's columns
with a small range are enumerated until the check's own bound).  Time
limit 0 shows the check's own cost: HiGHS stops at its first look at the
clock.  At 1 s our solve's time counts from the start of optimize(), the
check included.

    python bench/integer_rows_bench.py [ROUNDS]
"""
import os
import pathlib
import sys
import tempfile
import time

ROUNDS = int(sys.argv[1]) if len(sys.argv) > 1 else 3
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "libvelrix"))


def ours(path, limit):
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.read(path, env)
    m.Params.TimeLimit = limit
    t0 = time.perf_counter()
    m.optimize()
    took = time.perf_counter() - t0
    status = m.Status
    m.dispose()
    env.dispose()
    return took, status


def highs(path, limit):
    import highspy
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    h.readModel(path)
    h.setOptionValue("time_limit", float(limit))
    t0 = time.perf_counter()
    h.run()
    took = time.perf_counter() - t0
    return took, h.modelStatusToString(h.getModelStatus())


def main():
    import vivazade as vz
    from integer_row_models import equality_rows
    print(f"Python {sys.version.split()[0]}, best of {ROUNDS} rounds, load {os.getloadavg()[0]:.1f}")
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("decimal", "whole_open"):
            env = vz.Env(params={"OutputFlag": 0})
            m, _ = equality_rows(whole_open=kind == "whole_open", env=env)
            path = os.path.join(tmp, kind + ".mps")
            m.write(path)
            m.dispose()
            env.dispose()
            for limit in (0, 1):
                best = {"ours": float("inf"), "highspy": float("inf")}
                said = {}
                for _ in range(ROUNDS):
                    for name, side in (("ours", ours), ("highspy", highs)):
                        took, status = side(path, limit)
                        best[name] = min(best[name], took)
                        said[name] = status
                print(f"  {kind:<10} TimeLimit {limit}: ours {best['ours']:8.3f} s ({said['ours']}), "
                      f"highspy {best['highspy']:8.3f} s ({said['highspy']}), "
                      f"ratio {best['ours'] / best['highspy']:6.2f}x")


if __name__ == "__main__":
    main()
