"""Piecewise-linear objective terms through the solve engine."""
import pytest

from solve_text import INVALID_PIECEWISE_OBJ, NOT_SUPPORTED, OPTIMAL, solve

# f(x) = |x - 2| by breakpoints (0,2), (2,0), (4,2); beyond them slope -1 / +1.
ABS = "pwl 0 0:2 2:0 4:2\n"
# concave g(x): (0,0), (1,2), (3,3), slopes 2 then 1/2
CONCAVE = "pwl 0 0:0 1:2 3:3\n"
# h(x) with a jump at 1: (0,0), (1,1), (1,3), (2,4)
JUMP = "pwl 0 0:0 1:1 1:3 2:4\n"


@pytest.mark.parametrize("text, objval, x0", [
    # convex f, minimized
    ("var 0 inf 0\n" + ABS, 0.0, 2.0),                    # at the kink
    ("var 0 inf 0\n" + ABS + "row > 3 0:1\n", 1.0, 3.0),  # on a segment
    ("var 0 inf 0\n" + ABS + "row > 6 0:1\n", 4.0, 6.0),  # past the last point: 2 + (6 - 4)
    ("var -inf inf 0\n" + ABS + "row < -1 0:1\n", 3.0, -1.0),  # before the first: 2 + 1
    # concave g minimized is not convex: on x >= 0.5 the true minimum is
    # g(0.5) = 1; the chord from (0,0) to (3,3) would wrongly give 0.5
    ("var 0 3 0\n" + CONCAVE + "row > 0.5 0:1\n", 1.0, 0.5),
    # finite bounds beyond the breakpoints extend the end slopes:
    # x in [-1, 5]: g(-1) = -2 is the minimum
    ("var -1 5 0\n" + CONCAVE, -2.0, -1.0),
    # ... and with x >= 4: g(4) = 3 + 0.5 = 3.5
    ("var -1 5 0\n" + CONCAVE + "row > 4 0:1\n", 3.5, 4.0),
    # the jump: h(1.5) = 3.5 (the chord from (1,1) to (2,4) would give 2.5)
    ("var 0 2 0\n" + JUMP + "row > 1.5 0:1\n", 3.5, 1.5),
    # maximizing a concave term is the convex case: max g on [0, 3] is 3 at 3
    ("sense max\nvar 0 inf 0\n" + CONCAVE + "row < 3 0:1\n", 3.0, 3.0),
    # maximizing f = |x - 2| is not convex: on [1, 3.5] the best end is 3.5
    ("sense max\nvar 1 3.5 0\n" + ABS, 1.5, 3.5),
    # the term replaces the column's linear coefficient (100 here)
    ("var 1 5 100\n" + ABS, 0.0, 2.0),
    # an integer column: f(x) = |x - 2.4| by (0, 2.4), (2.4, 0), (5, 2.6) -> x = 2
    ("var 0 5 0 I\npwl 0 0:2.4 2.4:0 5:2.6\n", 0.4, 2.0),
])
def test_piecewise_optimum(text, objval, x0):
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(objval, abs=1e-7)
    if x0 is not None:
        assert r.x[0] == pytest.approx(x0, abs=1e-7)
    assert len(r.x) == 1


# Curves are given to the solve by the points that shape them: repeated
# points, points on their neighbours' line and end points on a ray go, a
# line is a linear cost, a flat ray is a row's slack.  Each optimum by hand.
@pytest.mark.parametrize("text, objval, x", [
    # f(x) = 2x + 1 through three points: min at 0, max at 10
    ("var 0 10 0\npwl 0 1:3 2:5 4:9\n", 1.0, [0.0]),
    ("sense max\nvar 0 10 0\npwl 0 1:3 2:5 4:9\n", 21.0, [10.0]),
    # -7 everywhere, by one point given twice, on a column free below
    ("var -inf 11 0\npwl 0 3:-7 3:-7\n", -7.0, None),
    # f(x) = 6 - x on a semi-continuous column in {0} or [2, 5]; f(0) = 6
    ("var 2 5 0 S\npwl 0 2:4 5:1\n", 1.0, [5.0]),
    ("sense max\nvar 2 5 0 S\npwl 0 2:4 5:1\n", 6.0, [0.0]),
    # max f(x) - y, f = 2 left of 1, then slope -2; x <= -5, x + y >= -3:
    # y >= 2, x = -5 on the flat ray: 2 - 2 = 0
    ("sense max\nvar -inf inf 0\nvar 0 inf -1\npwl 0 0:2 1:2 3:-2\nrow < -5 0:1\nrow > -3 0:1 1:1\n",
     0.0, [-5.0, 2.0]),
    # min f(x) + y, f through (0, 5), (2, 1), (4, 1), 1 right of 2;
    # x - y <= 3, x >= 6: y >= 3 at x = 6 on the flat ray: 1 + 3 = 4
    ("var -inf inf 0\nvar 0 inf 1\npwl 0 0:5 2:1 4:1\nrow < 3 0:1 1:-1\nrow > 6 0:1\n", 4.0, [6.0, 3.0]),
    # a repeated point in a non-convex curve: g through (0, 0), (1, 2),
    # (1, 2), (3, 3), min over x >= 0.5 is g(0.5) = 1
    ("var 0 3 0\npwl 0 0:0 1:2 1:2 3:3\nrow > 0.5 0:1\n", 1.0, [0.5]),
])
def test_curves_by_the_points_that_shape_them(text, objval, x):
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(objval, abs=1e-7)
    if x is not None:
        assert r.x == pytest.approx(x, abs=1e-7)


def test_convex_term_stays_continuous():
    # Convex terms need no binaries: the model remains an LP with duals.
    r = solve("var 0 inf 0\n" + ABS + "row > 3 0:1\n")
    assert not r.ismip and r.pi == pytest.approx([1.0])  # slope of f at 3


def test_non_convex_term_on_unbounded_column_is_refused():
    r = solve("var 0 inf 0\n" + CONCAVE)
    assert r.code == NOT_SUPPORTED
    assert "column 0" in r.error and "not convex" in r.error and "finite bounds" in r.error


@pytest.mark.parametrize("pwl", [
    "pwl 0 1:0 0:1",       # x decreasing
    "pwl 0",               # no breakpoint
    "pwl 0 0:0\npwl 0 1:1",  # two terms for one column
])
def test_invalid_terms(pwl):
    assert solve(f"var 0 1 0\n{pwl}\n").code == INVALID_PIECEWISE_OBJ


# A term whose end slope is 0 on a column in no row, through points on one
# line: HiGHS's presolve merged lambda weights with the column as duplicate
# columns, and its postsolve printed "HighsPostsolveStack::DuplicateColumn::
# undo ..." on standard output, whatever the output parameters said.  max f
# through (2, 1), (3, 1), (4, 1), (6, -1) with x <= 10: f = 1 on all of x <= 4.
FLAT_END = "sense max\nvar -inf 10 0\npwl 0 2:1 3:1 4:1 6:-1\n"

# The same line came from weights on a repeated point and from a flat ray on
# a column in no row.  max x1 + f(x0) + g(x2), x1 <= -1.99 in [-4, -3],
# x0 <= 11, x2 <= 1 integer; f = -7 through (3, -7), (5, -7), (7.25, -7);
# g through (-5, 4), (8, 51.19), (8, 51.19), slope 3.63: x1 = -3, x2 = 1,
# -3 - 7 + 4 + 6 * 3.63 = 15.78.
REPEATED_POINT = ("sense max\nvar -inf 11 0\nvar -4 -3 1\nvar -inf 1 0 I\nrow < -1.99 1:1\n"
                  "pwl 0 3:-7 5:-7 7.25:-7\npwl 2 -5:4 8:51.19 8:51.19\n")

_CHILD = """
import json, sys
sys.path.insert(0, {here!r})
from solve_text import solve
r = solve(sys.stdin.read())
sys.stdout.flush()
print(json.dumps({{"code": r.code, "status": r.get("status"), "objval": r.get("objval"), "x": r.get("x")}}))
"""


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("text, objval, point", [
    (FLAT_END, 1.0, lambda x: x[0] <= 4.0 + 1e-7),
    (REPEATED_POINT, 15.78, lambda x: x[1:] == pytest.approx([-3.0, 1.0], abs=1e-7)),
], ids=["flat end", "repeated point"])
def test_a_term_with_duplicate_weights_is_solved_in_silence(text, objval, point, presolve):
    import json
    import os
    import subprocess
    import sys
    child = _CHILD.format(here=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", child], input=text + f"set Presolve {presolve}\n",
                         capture_output=True, text=True, timeout=120, check=False)
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert len(lines) == 1, out.stdout  # nothing but the answer
    r = json.loads(lines[0])
    assert r["code"] == 0 and r["status"] == OPTIMAL
    assert r["objval"] == pytest.approx(objval, abs=1e-7)
    assert point(r["x"])
