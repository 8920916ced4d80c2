"""Equality rows with terms of 1e13 to 1e15 hold a point only to within
their size: the right-hand side is the nearest double to a whole point's
activity, and HiGHS, which holds rows to an absolute tolerance, says
INFEASIBLE or fails its own check of the point it found.  The answer check
allows a row 1e-9 of its terms' size; the problem is searched again with its
rows widened by half of that, and its point stands where it holds the rows
themselves.  OPTIMAL needs the widened relaxation's Lagrangian bound: the
widened search's own bound has come from nodes HiGHS declared infeasible.
Each optimum is worked out by hand next to its model, with the rows held to
FeasibilityTol plus 1e-9 of their terms' size."""
from fractions import Fraction

import pytest

from solve_text import OPTIMAL, solve

SUBOPTIMAL = 13


def row_misses(text, x):
    """Per row of the model text, how far x misses it beyond the answer
    check's tolerance (2e-6 plus 1e-9 of its terms' size), in exact
    arithmetic of the doubles."""
    out = []
    for line in text.splitlines():
        if not line.startswith("row "):
            continue
        _, sense, rhs, *terms = line.split()
        parts = [Fraction(float(v)) * Fraction(x[int(j)]) for j, v in (t.split(":") for t in terms)]
        excess = sum(parts) - Fraction(float(rhs))
        excess = {"<": excess, ">": -excess, "=": abs(excess)}[sense]
        allowed = Fraction(2e-6) + Fraction(1e-9) * (sum(abs(p) for p in parts) + abs(Fraction(float(rhs))))
        out.append(max(excess - allowed, 0))
    return out


TABLE = [
    # x1 integer in [-4, 2]: 9e14 x1 = -3.6e15 + 3e-9 x0 is met at x1 = -4
    # only, where it misses by 3e-9 x0 (9e-9 to 2.1e-8, so no point meets it
    # exactly); max 4 x1 = -16.  HiGHS says INFEASIBLE.
    ("no exact point", "sense max\nvar -7 -3 0\nvar -4 2 4 I\nrow = -3.6e15 1:9e14 0:-3e-9\n", -16.0),
    # x2 = (22500000000001 + 2 x1) / 1e13 lies in [1.25, 8.25] for every x1
    # in [-2.5, 3.5]: max 2 x1 = 7.  HiGHS's point fails its own check.
    ("HiGHS's check fails", "sense max\nvar -8 -4 0 I\nvar -2.5 3.5 2\nvar 1.25 8.25 0\n"
                            "row = 22500000000001 2:1e13 1:-2\n", 7.0),
    # x2 = 1.9 + 0.3 x1 by the first row, and 5e13 x2 within 5e4 of
    # 5e13 + 36 - 9 x0 - 0.3 x1 puts x2 within 1e-9 of 1: x1 = -3, x0 = 4,
    # max 5 x2 = 5 (to 5e-9).  HiGHS's point fails its own check.
    ("whole columns beside", "sense max\nvar 0 10 0 I\nvar -5 3 0 I\nvar -4 7 5\n"
                             "row = -1.9 2:-1 1:0.3\nrow = -50000000000036.9 0:-9 2:-5e13 1:0.3\n", 5.0),
    # integer columns only, 1e-9 beside 6.1: 6e13 x0 within 0.3 plus
    # rounding of -2.4e14 puts x0 = -4, then 6.1 x1 = -6.1 (to 1e-8) puts
    # x1 = -1: max -3 x0 + 3 x1 = 9.  HiGHS says INFEASIBLE.
    ("integer columns only", "sense max\nvar -10 -2 -3 I\nvar -1 2 3 I\n"
                             "row = -240000000000000.3 1:0.3 0:6e13\nrow = -6.100000007999999 0:2e-9 1:6.1\n", 9.0),
]


@pytest.mark.parametrize("name, text, optimum", TABLE, ids=[t[0] for t in TABLE])
def test_rows_of_1e14_end_at_their_optimum(name, text, optimum):
    r = solve("set OutputFlag 1\n" + text)
    assert r.status == OPTIMAL, r.log
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert max(row_misses(text, r.x)) == 0
    assert any("rows widened" in line and "Lagrangian bound holds it" in line for line in r.log)


def test_a_widened_search_that_stops_short_is_no_optimum():
    """x3 = -2.75 by the second row (9e13 x3 within 1.2e5 of -2.475e14),
    7e14 (x0 - x1) within 2.5e6 of -4.9e15 puts x0 = -2, x1 = 5, and the
    third row leaves x4 = -4 with x5 = 2 and x2 free in [-2, 3]: min
    x0 - 5 x1 - 5 x2 - x3 + 2 x4 - 2 x5 = -51.25 at x2 = 3.  HiGHS's widened
    search has declared nodes infeasible and closed at -41.25 with x2 = 1;
    the answer is that point, not an optimum, or the optimum itself."""
    text = ("var -2 1 1 I\nvar 0 5 -5 I\nvar -2 3 -5 I\nvar -3.75 -1.75 -1\nvar -10 -1 2 I\nvar -1 4 -2\n"
            "row = -4899999999999998 3:-0.7 0:7e14 1:-7e14\n"
            "row = 247500000000000 0:6.000000000000001e-09 4:2e-09 3:-9e13\n"
            "row = -1509999999999999 0:9e13 3:4e13 2:0.3 5:9e13 1:2e14 4:6e14\n")
    r = solve(text)
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    assert max(row_misses(text, r.x)) == 0
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(-51.25, abs=1e-6)
    else:
        assert r.objval >= -51.25 - 1e-6
