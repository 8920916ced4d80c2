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
- Integer columns at or past 2^31 beside coefficients of 1e8: HiGHS's
  reduced-cost fixing at a root (its own, and in the root reduced-cost
  heuristic's sub-MIPs) walks a column's values in 32-bit integers, and a
  bound there beyond them, the user's or one HiGHS derives on an open
  side, keeps it walking.
"""
import json
import os
import subprocess
import sys

import pytest

from solve_text import INF_OR_UNBD, INFEASIBLE, NOT_SUPPORTED, OPTIMAL, UNBOUNDED, solve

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
                  "objval": r.get("objval"), "objbound": r.get("objbound"), "x": r.get("x")}}))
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


# max 2 x0 + 2 x1 + x3, 2 x0 + 1e8 x2 + 2 x3 = 5, 1e8 x0 + 3e8 x1 +
# 100000001 x2 + 3 x3 <= 10, x0 in [-3e9, 10], x1 in [0, 10], x2 >= 0,
# x3 in [-2^31, 2^31], all integer: the left side of the equation is even,
# so no whole point meets it.  x2's rows bound it for HiGHS, and HiGHS's
# root reduced-cost heuristic's sub-MIP never came back.
EVEN_ROW = """sense max
var -3e9 10 2 I
var 0 10 2 I
var 0 inf 0 I
var -2147483648 2147483648 1 I
row = 5 0:2 2:1e8 3:2
row < 10 0:1e8 1:3e8 2:100000001 3:3
"""

# min x1 + x2 + 2 x3, 3 x0 + x1 + 1e8 x2 - 7 x3 <= -14, x1 - x3 = 14,
# x0 >= 0, x1 free, x2 in [-2^31, 0], x3 <= 0, all integer.  With x1 =
# 14 + x3 the rows leave 3 x0 + 1e8 x2 - 6 x3 <= -28 and the objective
# 14 + x2 + 3 x3: x0 = 0, x2 = -2^31 and x3 the least whole value the row
# allows.  HiGHS bounded x3 near -3.6e16 and its root's reduced-cost fixing
# then walked that range in 32-bit integers (addRootRedcost, at any
# TimeLimit and Presolve).
OPEN_BESIDE_1E8 = """var 0 inf 0 I
var -inf inf 1 I
var -2147483648 0 1 I
var -inf 0 2 I
row < -14 0:3 1:1 2:1e8 3:-7
row = 14 1:1 3:-1
"""


def open_beside_1e8_optimum():
    x2 = -2 ** 31
    x3 = -((-28 - 100000000 * x2) // 6)  # the least whole x3 with -6 x3 <= -28 - 1e8 x2
    return 14 + x2 + 3 * x3


@pytest.mark.parametrize("presolve", [-1, 0])
def test_an_even_row_beside_columns_past_2_31_is_infeasible(presolve):
    r = solve_with_deadline(EVEN_ROW + f"set TimeLimit 5\nset Presolve {presolve}\n")
    assert r["code"] == 0, r["error"]
    assert r["status"] == INFEASIBLE


@pytest.mark.parametrize("presolve", [-1, 0])
def test_open_columns_beside_1e8_return_their_optimum(presolve):
    r = solve_with_deadline(OPEN_BESIDE_1E8 + f"set TimeLimit 5\nset Presolve {presolve}\n")
    assert r["code"] == 0, r["error"]
    best = open_beside_1e8_optimum()
    assert r["status"] == OPTIMAL
    # within the MIP gap of the optimum, and the bound below it
    assert abs(r["objval"] - best) <= 1e-4 * abs(best)
    assert r["objbound"] <= best * (1 - 1e-12)


# An integer column with a bound of its own at 2^58 or beyond: no two whole
# parts within HiGHS's integers hold it, and HiGHS's root never came back
# on it whole.  The solve refuses it and says why.
@pytest.mark.parametrize("bounds", ["-1e18 1e18", "0 3e17", "-inf -2.9e17"])
def test_an_integer_column_at_2_58_is_refused(bounds):
    text = f"var {bounds} 1 I\nvar 0 5 -1 I\nvar 0 5 -1 I\nrow < 3 1:2 2:2\nset Presolve 0\nset TimeLimit 5\n"
    r = solve_with_deadline(text)
    assert r["code"] == NOT_SUPPORTED
    assert "2^58" in r["error"]


# Columns near 2^31 whose bounds HiGHS's walk holds stay whole, and those
# it does not are written as parts: max 2 x + y, x in [0, U], y in 0..5,
# x + 2 y <= U + 3 (x = U, y = 1).
@pytest.mark.parametrize("upper", [2 ** 30 + 1, 2 ** 31 - 2 ** 23, 2 ** 31 - 1, 2 ** 31])
def test_a_column_near_2_31_returns_its_optimum(upper):
    text = (f"sense max\nvar 0 {upper} 2 I\nvar 0 5 1 I\nrow < {upper + 3} 0:1 1:2\n"
            "set MIPGap 0\nset TimeLimit 5\n")
    r = solve_with_deadline(text)
    assert r["code"] == 0, r["error"]
    assert r["status"] == OPTIMAL
    assert r["x"] == [upper, 1] and r["objval"] == 2 * upper + 1
