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


# Models whose solve reached HiGHS's postsolve of merged duplicate columns,
# which printed "HighsPostsolveStack::DuplicateColumn::undo ..." on file
# descriptor 1 whatever the output parameters said.
# FLAT_END: a term whose end slope is 0 on a column in no row, through points
# on one line: the solve's own presolve merged lambda weights with the
# column.  max f through (2, 1), (3, 1), (4, 1), (6, -1) with x <= 10: f = 1
# on all of x <= 4.
FLAT_END = "sense max\nvar -inf 10 0\npwl 0 2:1 3:1 4:1 6:-1\n"
# PARALLEL_INTEGER: x0 in [-3, 0] with a term through (-1, 2), (-1, -1),
# (0, 5) (a jump; its first slope 6 runs on to (-3, -10)), x1 <= 4 free
# below, x2 a free integer, x1 + x0 + 1.3 x2 = -6: the MIP search's root LP,
# which HiGHS presolves on an instance of its own, merged x1 with x2 (relaxed
# there, and parallel to x1).  The minimum is f(-3) = -10, x1 + 1.3 x2 = -3
# holding for any integer x2.
PARALLEL_INTEGER = ("var -3 0 0\nvar -inf 4 0\nvar -inf inf 0 I\npwl 0 -1:2 -1:-1 0:5\n"
                    "row = -6 1:1 0:1 2:1.3\n")
# OPEN_BELOW: an LP without curves; x0 <= 1 open below and x1 >= 0 are
# duplicates in both rows (2 x0 + 2 x1 + 2 x2 = 3, -x0 - x1 + 2 x2 >= 3),
# which HiGHS's presolve merged; the merged column ended nonbasic at zero.
# With s = x0 + x1: x2 = 1.5 - s, s <= 0, and 2 s + 6 x2 = 9 - 4 s is least, 9,
# at s = 0.
OPEN_BELOW = ("var -inf 1 2\nvar 0 inf 2\nvar -3 inf 6\nrow = 3 0:2 1:2 2:2\n"
              "row > 3 0:-1 1:-1 2:2\n")

# The child points its file descriptor 1 at a file around the solve (HiGHS
# prints with C's stdio, past Python's sys.stdout) and reports the answer on
# its standard error.
_CHILD = """
import json, os, sys, tempfile
sys.path.insert(0, {here!r})
from solve_text import solve
text = sys.stdin.read()
sys.stdout.flush()
with tempfile.TemporaryFile() as sink:
    saved = os.dup(1)
    os.dup2(sink.fileno(), 1)
    try:
        r = solve(text)
    finally:
        os.dup2(saved, 1)
        os.close(saved)
    sink.seek(0)
    written = sink.read().decode(errors="replace")
print(json.dumps({{"written": written, "code": r.code, "status": r.get("status"),
                  "objval": r.get("objval"), "x": r.get("x")}}), file=sys.stderr)
"""


def _flat_end_point(x):
    return x[0] <= 4.0 + 1e-7


def _open_below_point(x):
    return (x[0] <= 1.0 + 1e-7 and x[1] >= -1e-7 and x[0] + x[1] == pytest.approx(0.0, abs=1e-7)
            and x[2] == pytest.approx(1.5, abs=1e-7))


def _parallel_integer_point(x):
    x2 = x[2]
    return (x[0] == pytest.approx(-3.0, abs=1e-7) and x[1] <= 4.0 + 1e-7 and abs(x2 - round(x2)) <= 1e-6
            and x[1] + x[0] + 1.3 * x2 == pytest.approx(-6.0, abs=1e-6))


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("text, objval, point", [
    (FLAT_END, 1.0, _flat_end_point),
    (PARALLEL_INTEGER, -10.0, _parallel_integer_point),
    (OPEN_BELOW, 9.0, _open_below_point),
], ids=["flat end", "parallel integer column", "duplicate column open below"])
def test_a_solve_with_output_off_writes_nothing_on_descriptor_one(text, objval, point, presolve):
    import json
    import os
    import subprocess
    import sys
    child = _CHILD.format(here=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", child], input=text + f"set OutputFlag 0\nset Presolve {presolve}\n",
                         capture_output=True, text=True, timeout=120, check=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout == ""
    r = json.loads(out.stderr.splitlines()[-1])
    assert r["written"] == ""
    assert r["code"] == 0 and r["status"] == OPTIMAL
    assert r["objval"] == pytest.approx(objval, abs=1e-7)
    assert point(r["x"])
