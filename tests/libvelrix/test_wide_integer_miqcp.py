"""A MIQCP whose integer column lies near 2^31: the outer approximation's
masters hold the column tied to its two whole parts by an equation.
HiGHS's presolve made the column an integer one again through that
equation, bounds and all, and its root then walked the column's values
without reading its clock: the solve never came back, whatever TimeLimit
or terminate said.  Each solve runs in a child under a guard, so that a
solve that does not come back fails the test.

min 0.5x + y + w over x, y free, w integer in [2^31 - 1, 2^31 + 1000],
x + w >= 2^31 - 1 and (x - 9)^2 + (y + 10)^2 <= 4.  The disk holds x in
[7, 11], so the row holds for every w and w's cost puts it at its lower
bound; 0.5x + y is least on the disk at the centre less the radius along
(0.5, 1) / |(0.5, 1)|: x = 9 - 2 / sqrt(5), y = -10 - 4 / sqrt(5), where
0.5x + y = -5.5 - sqrt(5).
"""
import math

import pytest

from solve_text import INTERRUPTED, OPTIMAL
from special_files import run_bounded

M = 2**31 - 1
X, Y = 9 - 2 / math.sqrt(5), -10 - 4 / math.sqrt(5)
OPTIMUM = M - 5.5 - math.sqrt(5)
GUARD = 120.0

MODEL = f"""var -inf inf 0.5
var -inf inf 1
var {M} {2**31 + 1000} 1 I
row > {M} 0:1 2:1
qrow < -177 0:-18 1:20 0:0:1 1:1:1
set OutputFlag 1
"""

_CHILD = """
from solve_text import solve
r = solve({text!r})
print(json.dumps({{"code": r.code, "status": r.get("status"), "objval": r.get("objval"),
                  "objbound": r.get("objbound"), "x": r.get("x")}}))
"""


def solved(extra):
    r = run_bounded(_CHILD.format(text=MODEL + extra), timeout=GUARD)
    assert isinstance(r, dict), r
    assert r["code"] == 0, r
    return r


def holds(x, tol=1e-6):
    return (x[0] + x[2] >= M - tol and (x[0] - 9) ** 2 + (x[1] + 10) ** 2 <= 4 + tol
            and x[2] == round(x[2]) and M <= x[2] <= 2**31 + 1000)


# With and without a time limit; at the default gap an answer may lie
# within 1e-4 of the optimum (w a unit above its bound), at gap 0 it is
# the optimum itself.
@pytest.mark.parametrize("extra, gap", [
    ("set TimeLimit 1\n", 1e-4),
    ("", 1e-4),
    ("set TimeLimit 1\nset MIPGap 0\n", 1e-12),
    ("set MIPGap 0\n", 1e-12),
])
def test_a_miqcp_with_an_integer_column_near_2_31_is_answered(extra, gap):
    r = solved(extra)
    assert r["status"] == OPTIMAL, r
    x = r["x"]
    assert holds(x), x
    assert r["objval"] == pytest.approx(0.5 * x[0] + x[1] + x[2], abs=1e-6)
    assert OPTIMUM - 1e-6 <= r["objval"] <= OPTIMUM + gap * OPTIMUM + 1e-6
    assert r["objbound"] <= OPTIMUM + 1e-6
    if gap < 1e-9:
        assert x[2] == M
        assert (x[0], x[1]) == pytest.approx((X, Y), abs=1e-3)


def test_terminate_stops_the_miqcp():
    r = solved("terminate_on_log Master unbounded\n")
    assert r["status"] == INTERRUPTED, r
