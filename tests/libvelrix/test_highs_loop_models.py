"""Models on which HiGHS 1.15.1 searched without end, TimeLimit and
interrupts unheard: each is solved in a child process with a deadline, so
that a solve that never returns fails the test instead of stopping the
suite, and its answer is checked against the optimum worked out by hand.

- An integer column whose bound lies a hair off an integer (here an
  indicator's antecedent with lower bound 1e-9): HiGHS's search with
  presolve off never ends on it.
- A continuous column x >= 0 without an upper bound in an equation with
  binaries (x3 = x0 + x1, the 1-norm of two binaries): HiGHS's MIP presolve
  substitutes the equation's columns over their ranges and loops.
"""
import json
import os
import subprocess
import sys

import pytest

from solve_text import INF_OR_UNBD, OPTIMAL, UNBOUNDED, solve

HERE = os.path.dirname(os.path.abspath(__file__))
DEADLINE = 60  # seconds; each solve takes a few milliseconds

# The antecedent v of v = 1 => (1e6 + 1 + 1e-9) v >= 3 is binary by the
# constraint's meaning; its lower bound 1e-9 lets it be 0.  With v = 1 the
# implied row holds, so v = 0 and the binary y = 1 give the optimum
# 4 v - y = -1.  Column 2 is a free-standing continuous column.
INDICATOR = """
set TimeLimit 2
set Threads 1
set NodeLimit 200
var 1e-9 {ub} 4 {vtype}
var -inf 1 -1 B
var 0 inf 0
gen ind 0 1 > 3 0:1e6 0:1 0:1e-9
"""

# The differential model GENC seed 103 index 48932: x2 = x0 and x1,
# x3 = |x0| + |x1|, x4 = min(x0, x1, x2, -0.1), x5 = max(x0, x2, x4).
# x4 is -0.1 at every binary point; r1 reads -11 x0 - 5 x1 + 4 x2 >= -1,
# which only x0 = x1 = 0 meets, so x5 = 0 and the optimum is 8.1 * -0.1.
GENC_48932 = """
set Threads 1
set TimeLimit 5
var 0 1 -5 B
var 0 1 -8 B
var 0 1 -3 B
var 0 inf 0
var -5.63 11 8.1
var -4 3 -6
row < 1.39 4:-3.9
row > -1 0:-6 2:4 3:-5
gen and 2 0 1
gen norm 3 1 1 0
gen min 4 -0.1 1 2 0
gen max 5 -inf 4 2 0
"""

# The same loop on a plain MIP, the lowered rows of the model above that
# keep it: c2 = c0 and c1 (three rows), c3 = c0 + c1 with c3 continuous in
# [0, inf).  Any c1 = 1 breaks -6 c0 + 4 c2 - 5 c3 >= -1 (c0 = 0: -5;
# c0 = 1: -12), so min -8 c1 is 0.
PLAIN_MIP = """
set Threads 1
set TimeLimit 5
var 0 1 0 B
var 0 1 -8 B
var 0 1 0 B
var 0 inf 0
var 0 1 0 B
row > -1 0:-6 2:4 3:-5
row < 0 0:-1 2:1
row < 0 1:-1 2:1
row > -1 0:-1 1:-1 2:1
row = 0 0:-1 1:-1 3:1
row < 1.1 1:1 4:1.1
"""

# The same with c3 mirrored: c3 in (-inf, 0], c0 + c1 + c3 = 0.
PLAIN_MIP_MIRRORED = (PLAIN_MIP.replace("var 0 inf 0\n", "var -inf 0 0\n")
                      .replace("row > -1 0:-6 2:4 3:-5\n", "row > -1 0:-6 2:4 3:5\n")
                      .replace("row = 0 0:-1 1:-1 3:1\n", "row = 0 0:1 1:1 3:1\n"))

CASES = {
    "indicator_on_continuous": (INDICATOR.format(ub=4, vtype="C"), -1.0),
    "indicator_on_binary": (INDICATOR.format(ub=1, vtype="B"), -1.0),
    "indicator_on_integer": (INDICATOR.format(ub=4, vtype="I"), -1.0),
    "genc_103_48932": (GENC_48932, -0.81),
    "plain_mip_equation": (PLAIN_MIP, 0.0),
    "plain_mip_equation_mirrored": (PLAIN_MIP_MIRRORED, 0.0),
}

_CHILD = """
import json, sys
sys.path.insert(0, {here!r})
from solve_text import solve
r = solve(sys.stdin.read())
print(json.dumps({{"code": r.code, "error": r.get("error"), "status": r.get("status"),
                  "objval": r.get("objval"), "x": r.get("x")}}))
"""


def solve_with_deadline(text):
    child = _CHILD.format(here=HERE)
    try:
        out = subprocess.run([sys.executable, "-c", child], input=text, capture_output=True, text=True,
                             timeout=DEADLINE, check=False)
    except subprocess.TimeoutExpired:
        pytest.fail(f"the solve did not return within {DEADLINE} s")
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout.strip().splitlines()[-1])


@pytest.mark.parametrize("name", sorted(CASES))
def test_solve_returns_the_optimum(name):
    text, optimum = CASES[name]
    r = solve_with_deadline(text)
    assert r["code"] == 0, r["error"]
    assert r["status"] == OPTIMAL
    assert r["objval"] == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("presolve", [0, 1])
def test_indicator_antecedent_near_zero_is_zero(presolve):
    """The antecedent a hair above 0 counts as 0, and the implied row is
    held in the antecedent's binary terms: v = 0 within the bound's
    tolerance, y = 1."""
    r = solve_with_deadline(INDICATOR.format(ub=4, vtype="C") + f"set Presolve {presolve}\n")
    assert r["status"] == OPTIMAL
    v, y, _ = r["x"]
    assert v == pytest.approx(0.0, abs=1e-6) and y == pytest.approx(1.0)


# Models whose open column gets a bound for HiGHS, each with its answer:
# the bound lies beyond every point of the problem.
_MAX_C3 = (PLAIN_MIP.replace("var 0 1 -8 B\n", "var 0 1 0 B\n").replace("var 0 inf 0\n", "var 0 inf 1\n")
           .replace("row > -1 0:-6 2:4 3:-5\n", "") + "sense max\n")
MEANING = {
    # max c3 without the row that held c1 down: c3 = c0 + c1 = 2
    "implied_top_reached": (_MAX_C3, OPTIMAL, 2.0),
    # without the equation nothing bounds c3
    "no_equation_no_bound": (_MAX_C3.replace("row = 0 0:-1 1:-1 3:1\n", ""), (INF_OR_UNBD, UNBOUNDED), None),
    # x0 = (4.5 s + b - 17.33) / 7 with s semi-continuous in {0} or [2.1, 7.47]:
    # s = b = 0 gives the least x0, -17.33 / 7, below what s >= 2.1 allows
    "semi_continuous_zero": ("var -inf inf 1\nvar 2.1 7.47 0 S\nvar 0 1 0 B\nrow = 17.33 0:-7 1:4.5 2:1\n",
                             OPTIMAL, -17.33 / 7),
    # x0 = s + b with s semi-continuous in {0} or [1, inf): x0 runs on
    "capped_semi_continuous": ("sense max\nvar -inf inf 1\nvar 1 inf 0 S\nvar 0 1 0 B\nrow = 0 0:-1 1:1 2:1\n",
                               (INF_OR_UNBD, UNBOUNDED), None),
    # the same with s <= 50 by a row: x0 = 50 + 1
    "semi_continuous_row_bound": ("sense max\nvar -inf inf 1\nvar 1 inf 0 S\nvar 0 1 0 B\n"
                                  "row = 0 0:-1 1:1 2:1\nrow < 50 1:1\n", OPTIMAL, 51.0),
}


@pytest.mark.parametrize("name", sorted(MEANING))
def test_open_column_keeps_its_meaning(name):
    text, status, optimum = MEANING[name]
    r = solve(text)
    assert r.code == 0, r.get("error")
    if optimum is None:
        assert r.status in status
    else:
        assert r.status == status
        assert r.objval == pytest.approx(optimum, abs=1e-6)
