"""TimeLimit kept where HiGHS's search would branch without end.

The model (8 columns, two PWL constraints): min 7 x0 - 9 x1 + 3 with
x0, x4 binary, x1 integer in [5, 9], x2, x3, x5 free integers and
  r3: 4.5 x0 + 6 x1 - x2 - x3 - 1.1 x4 + 4 x5 = 26.5.
Ten times r3 reads 45 x0 - 11 x4 = 265 modulo 10 over the other columns,
which only x0 = 1, x4 = 0 meet.  Then r2 (8 - x1 <= 6) leaves x1 = 9, and
x5 = -5, x2 = -2, x3 = 14 meet the rest (x6 = f(0), x7 = g(x6) inside
their bounds): the optimum is 7 - 81 + 3 = -71.  Below x0 = 0 every
relaxation has a point, so HiGHS's search (presolve off) branched on the
free columns without end and, at its time limit, spent as long again
putting that dive's nodes back in its queue: 29 s at TimeLimit 20.
"""
import json
import os
import subprocess
import sys

import pytest

from solve_text import OPTIMAL

HERE = os.path.dirname(os.path.abspath(__file__))
# The models end at their optimum long before this; how long a stopped
# search takes past its limit is measured in bench/dive_windup_bench.py.
TIME_LIMIT = 2.0

ENDLESS = """
set Presolve 0
set MIPGap 0
set Threads 1
objcon 3
var 0 1 7 B
var 5 9 -9 I
var -inf inf 0 I
var -inf inf 0 I
var 0 1 0 B
var -inf inf 0 I
var -7.63 6 0
var -5.5 10 0
row < 4 3:-2
row < 22 0:7 3:-1.75 4:9 5:-1.5
row < 6 0:8 1:-1 4:1
row = 26.5 0:4.5 1:6 2:-1 3:-1 4:-1.1 5:4
row > 4 2:-2 4:-7
row < -32.63 0:8 4:4 5:9
gen pwl 4 6 -5:7 -1.63:-1 4:-2
gen pwl 6 7 0.1:1 4:-7
"""

# min -8.63 x2 + 5 x4 - 6 (x5 = 2) with x0, x3 free integers, x4 >= 5
# integer and -3 x0 + 4 x3 - 6.1 x4 = -61.1: ten times it reads 61 x4 = 611
# modulo 10, so x4 is 1 modulo 10 and at least 11.  x2 = 1, x4 = 11, x0 = 2,
# x3 = 3 meet every row (x1 <= -7.52 by r3): 55 - 8.63 - 6 = 40.37.
LATTICE = """
set Presolve 0
set MIPGap 0
set Threads 1
var -inf inf 0 I
var -10 -2 0
var 0 1 -8.63 B
var -inf inf 0 I
var 5 inf 5 I
var 2 2 -3 I
var -inf inf 0
var -inf inf 0
row = -67.1 0:-3 3:4 4:-6.1 5:-3
row > -18.2 0:-3.1 3:-4
row < -54 2:-7 3:6 4:-7
row < -65.22 1:9 2:-0.5 3:1
gen pwl 1 6 -3.63:0.37 -1:-0.5 -1:-9.1769 2:2.8231
gen pwl 5 7 4.5:0 5:5
"""

CASES = {
    "forced_binaries": (ENDLESS, -71.0),
    "open_column_on_a_lattice": (LATTICE, 40.37),
    # 2 x + b = 5 with x a free integer leaves b odd: max b is 9, not cut
    # off by narrowing b to the values the row allows (nor is x, whose
    # values the row leaves every integer)
    # 10 x - 4 y = 2 with y a free integer leaves x odd: max x <= 100 is 99
    "upper_side_kept": ("sense max\nset Presolve 0\nvar -inf 100 1 I\nvar -inf inf 0 I\nrow = 2 0:10 1:-4\n", 99.0),
    "range_kept": ("sense max\nset Presolve 0\nvar -inf inf 0 I\nvar 0 9 1 I\nrow = 5 0:2 1:1\n", 9.0),
}

_CHILD = """
import json, sys
sys.path.insert(0, {here!r})
from solve_text import solve
r = solve(sys.stdin.read())
print(json.dumps({{"status": r.get("status"), "objval": r.get("objval"), "x": r.get("x")}}))
"""


@pytest.mark.parametrize("name", sorted(CASES))
def test_solve_ends_within_the_time_limit_with_the_optimum(name):
    text, optimum = CASES[name]
    child = _CHILD.format(here=HERE)
    out = subprocess.run([sys.executable, "-c", child], input=text + f"set TimeLimit {TIME_LIMIT}\n",
                         capture_output=True, text=True, timeout=60, check=False)
    assert out.returncode == 0, out.stderr
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["status"] == OPTIMAL
    assert r["objval"] == pytest.approx(optimum, abs=1e-6)
