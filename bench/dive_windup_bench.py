"""Wall time of MIP solves whose search dives without end, against TimeLimit,
with the library's dive watch (solve/highs/dive_watch.hpp) and without it
(the test build's vrx_dive_watch_test).  Each solve runs in a child process
of its own; the figure is the wall time of the solve in it, and "watch"
says whether the watch stopped the watched run (else HiGHS's own limit did:
a dive too shallow at the limit, as on a slow or loaded machine).

    python bench/dive_windup_bench.py [time limits, default 1 2 5 10]

Needs the test build (VIVAZADE_TESTING) for the unwatched runs.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TESTS = os.path.join(HERE, "..", "tests", "libvelrix")

sys.path.insert(0, TESTS)
from test_dive_windup import EVEN_ROW, GCD_THREE, PWL_LATTICE, STOPPED  # noqa: E402  (the models, each worked out there)

# tools/wide_integer_fuzz.py --kind chained, seed 3, model 5, at IntFeasTol
# 1e-9 (it has points: the search does not find them at that tolerance and
# dives without end).  Its wind-up costs about 2.4e-9 s a step, ten times
# the others', on nodes no costlier.
CHAINED = ("var 0 100000 -4.5 I\nvar -100000 100000 9.2 I\nvar 0 1e+09 7.2 I\nvar -100000 100000 -4.6 I\n"
           "var 0 1e+09 2.1 I\nvar 0 1.551 -7.1\nvar -1e+06 1e+06 -1.8\nvar -1e+09 1e+09 0\nvar -1e+09 1e+09 0\n"
           "row = 62 1:2.3 2:2.87 3:-10 4:-5 5:1 7:3\nrow = 5 0:-6.95 2:-1.213 6:0.25 8:3\n"
           "row < 97.79 0:1.441 1:-2.813 4:4.685\nrow > 234.89 0:1.569 1:2.398 2:-3.002 4:3.099 5:0.417 6:1.144\n"
           "row = 0 7:1 3:-2\nrow = 0 8:1 3:-3\nset IntFeasTol 1e-9\n")

MODELS = {"even-row": EVEN_ROW, "pwl-lattice": PWL_LATTICE, "gcd-three": GCD_THREE, "chained": CHAINED}

CHILD = """
import json, sys, time
sys.path.insert(0, {tests!r})
from solve_text import solve
from vrxlib import lib
lib.vrx_dive_watch_test({off})
text = sys.stdin.read()
t = time.monotonic()
r = solve(text)
print(json.dumps({{"wall": time.monotonic() - t, "status": r.get("status"), "nodes": r.get("nodecount"),
                  "watch": any(line.startswith({stopped!r}) for line in r.log)}}))
"""


def run(text, limit, off):
    child = CHILD.format(tests=TESTS, off=1 if off else 0, stopped=STOPPED)
    full = text + f"set OutputFlag 1\nset Presolve 0\nset Threads 1\nset TimeLimit {limit}\n"
    out = subprocess.run([sys.executable, "-c", child], input=full, capture_output=True, text=True, check=True)
    return json.loads(out.stdout.strip().splitlines()[-1])


def main():
    limits = [float(a) for a in sys.argv[1:]] or [1.0, 2.0, 5.0, 10.0]
    print(f"{'model':<12} {'TimeLimit':>9} {'unwatched s':>12} {'watched s':>10} {'status':>6} {'nodes':>7} "
          f"{'watch':>5}")
    for name, text in MODELS.items():
        for limit in limits:
            before = run(text, limit, True)
            after = run(text, limit, False)
            print(f"{name:<12} {limit:>9g} {before['wall']:>12.2f} {after['wall']:>10.2f} "
                  f"{after['status']:>6} {after['nodes']:>7.0f} {'yes' if after['watch'] else 'no':>5}", flush=True)


if __name__ == "__main__":
    main()
