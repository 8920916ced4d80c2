"""A MIQCP answer's status against its bound: OPTIMAL only where ObjBound
meets ObjVal within MIPGap / MIPGapAbs (at least 1e-6 relative).

The model: minimize 4.83 x1 - 1.02 x2 + 4.72 x3 + 3 x4 - 3 with x2 = 2,
x4 >= 2 and x4^2 + x0^2 <= x2^2, so x4 = 2 and x0 = 0; x3^2 <= x2 x0 = 0
gives x3 = 0; then -3 x1 <= 9 + 2 x0 - 2 x3^2 gives x1 >= -3, reached with
x5 = 2 (1.5 x3 + 2.7 x5 + 3 x1 + 1.7 x0 <= -3 reads 5.4 - 9 <= -3).
The optimum is 4.83 (-3) - 2.04 + 6 - 3 = -13.53.  Within FeasibilityTol of
the cone x0 may be about 1e-3, and x3 about -sqrt(2e-3): points that close
to the rows reach below -13.7, so a master's bound there lies that far below
any point that holds the rows more tightly.
"""
import pytest

from solve_text import OPTIMAL, solve

SUBOPTIMAL = 13

MODEL = """
var 0 2.5 0
var -inf 4 4.83
var 2 2 -1.02 I
var -1.5 2.5 4.72
var 2 inf 3
var 2 inf 0
objcon -3
row > 0 3:-1.9
row < 1 4:1.7 3:2.9 0:2 5:-2.9
row < -3 3:1.5 5:2.7 1:3 0:1.7
qrow < 9 0:-2 1:-3 3:3:2
qrow < 0 3:3:1 2:0:-1
qrow < 0 4:4:1 0:0:1 2:2:-1
"""
OPTIMUM = -13.53
TOL = 1e-6  # FeasibilityTol


def rows_at(x):
    """Each row's excess over its side at x (<= 0 where it holds), '>'
    rows turned around."""
    x0, x1, x2, x3, x4, x5 = x
    return [1.9 * x3,
            1.7 * x4 + 2.9 * x3 + 2 * x0 - 2.9 * x5 - 1,
            1.5 * x3 + 2.7 * x5 + 3 * x1 + 1.7 * x0 + 3,
            2 * x3 ** 2 - 2 * x0 - 3 * x1 - 9,
            x3 ** 2 - x2 * x0,
            x4 ** 2 + x0 ** 2 - x2 ** 2]


@pytest.mark.parametrize("params", ["", "set MIPGap 0\n", "set MIPGap 0.05\n", "set MIPGapAbs 0.5\n"])
def test_optimal_only_where_the_bound_meets_the_objective(params):
    r = solve(MODEL + params)
    assert r.code == 0, r.get("error")
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    gap, gap_abs = 1e-4, 1e-10
    for line in params.splitlines():
        name, value = line.split()[1:]
        gap, gap_abs = (float(value), gap_abs) if name == "MIPGap" else (gap, float(value))
    x = r.x
    assert x[2] == 2.0 and x[4] >= 2 - TOL and x[5] >= 2 - TOL
    assert max(rows_at(x)) <= TOL
    objective = 4.83 * x[1] - 1.02 * x[2] + 4.72 * x[3] + 3 * x[4] - 3
    assert r.objval == pytest.approx(objective, abs=1e-9)
    # the bound holds for the problem's optimum
    assert r.objbound <= OPTIMUM + 1e-6
    if r.status == OPTIMAL:
        # the gap asked for
        assert r.objval - r.objbound <= max(gap_abs, gap * abs(r.objval), 1e-6 * abs(r.objval)) + 1e-9
