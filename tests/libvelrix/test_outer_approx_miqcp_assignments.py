"""Objectives of MIQCPs whose optimum is an infimum approached along a cone
side that grows without end: with MIPGap 0 the answer comes within 1e-6
relative of the infimum, and the bound stays on its far side (HiGHS's MIP
solver ended such masters "optimal" with its incumbent as the bound, 1e-6
to 1.9e-4 relative short of the infimum).  The incumbent's continuous part
is solved again at its integer assignment, with integer columns lacking a
bound left open where the growing side is one of them.  The models are
cut down from the comparison with an independent solver (seed 55, MIQCP
5663, 12065, 2763, 1747); each infimum is worked out by hand."""
import math

import pytest

from solve_text import OPTIMAL, solve


def _cone(a, b, c):
    """a^2 <= b c within 1e-6 relative to its terms."""
    return a * a - b * c <= 1e-6 * max(1.0, a * a, abs(b * c))


@pytest.mark.parametrize("text, infimum, sense, holds", [
    # min -5 a + t + 6 k over a^2 <= x t, a binary, x >= 0 (no cost),
    # t in [0, 1.37], k integer in [-3, 5]: k = -3, and a = 1 needs t > 0
    # with x = 1 / t: -23 + t, never reached (t = 0 forces a = 0: -18)
    ("set MIPGap 0\nvar 0 1 -5 B\nvar 0 inf 0\nvar 0 1.37 1\nvar -3 5 6 I\nqrow < 0 0:0:1 1:2:-1\n",
     -23.0, 1, lambda x: _cone(x[0], x[1], x[2])),
    # the same with k2 integer >= 0, 2 k2 >= 1, cost 1: k2 = 1 and the
    # infimum -22; with k2 open (1/2) the bound would be -22.5, which no
    # integer point comes near
    ("set MIPGap 0\nvar 0 1 -5 B\nvar 0 inf 0\nvar 0 1.37 1\nvar -3 5 6 I\nvar 0 inf 1 I\n"
     "qrow < 0 0:0:1 1:2:-1\nrow > 1 4:2\n",
     -22.0, 1, lambda x: _cone(x[0], x[1], x[2]) and 2 * x[4] >= 1 - 1e-9),
    # max -7 y + 4.37 w over w^2 <= x y, x integer >= 0, y in [0, 10.25],
    # w binary: w = 1 needs y >= 1 / x, 4.37 - 7 / x approaches 4.37 as the
    # integer side x grows (w = 0: 0)
    ("sense max\nset MIPGap 0\nvar 0 inf 0 I\nvar 0 10.25 -7\nvar 0 1 4.37 B\nqrow < 0 2:2:1 0:1:-1\n",
     4.37, -1, lambda x: _cone(x[2], x[0], x[1])),
    # min 3 (3u - 2v)^2 - 8 v + 0.37 t + 1 over v^2 + u^2 + b^2 <= t s,
    # u <= 6, v in [1.37, 2.62], t in [0, 3], s >= 0, b binary: v = 2.62,
    # u = 2v/3, b = 0, and t > 0 (v > 0) with s = (u^2 + v^2) / t:
    # 1 - 8 * 2.62 + 0.37 t approaches -19.96
    ("set MIPGap 0\nobjcon 1\nvar -inf 6 0\nvar 1.37 2.62 -8\nvar 0 3 0.37\nvar 0 inf 0\nvar 0 1 0 B\n"
     "q 0 0 27\nq 0 1 -36\nq 1 1 12\nqrow < 0 1:1:1 0:0:1 4:4:1 2:3:-1\n",
     -19.96, 1, lambda x: _cone(math.hypot(x[0], x[1], x[4]), x[2], x[3])),
    # min 15 a^2 + 18 a b + 6 b^2 + 9 a w + 6 b w + 1.5 w^2 + 9 a - 2.75 b
    # - 4 w over w^2 + b^2 <= a n, a >= 0, b in [-5, 5], n integer >= 5,
    # w binary: a > 0 unless b = w = 0, and the objective rises with a
    # (its slope at a = 0 is 18 b + 9 w + 9 > 0 near the best b), so
    # a -> 0 as the integer side n grows: w = 1 leaves 6 b^2 + 3.25 b - 2.5,
    # least at b = -3.25/12 (w = 0: -2.75^2/24)
    ("set MIPGap 0\nvar 0 inf 9\nvar -5 5 -2.75\nvar 5 inf 0 I\nvar 0 1 -4 B\n"
     "q 0 0 15\nq 0 3 9\nq 0 1 18\nq 3 3 1.5\nq 1 3 6\nq 1 1 6\nqrow < 0 3:3:1 1:1:1 0:2:-1\n",
     -2.5 - 3.25 ** 2 / 24, 1, lambda x: _cone(math.hypot(x[3], x[1]), x[0], x[2])),
])
def test_an_infimum_along_a_growing_cone_side_is_reached(text, infimum, sense, holds):
    r = solve(text)
    assert r.status == OPTIMAL
    # within 1e-6 relative of the infimum, and not past it
    assert 0.0 <= sense * (r.objval - infimum) <= 1e-6 * abs(infimum)
    # the bound is one: on the far side of the infimum
    assert sense * (r.objbound - infimum) <= 1e-9 * abs(infimum)
    assert holds(r.x)


def test_a_point_within_the_row_tolerance_past_the_polished_one_leaves_the_answer_optimal():
    # min 0.1 x0 + 3 x1 - 9 x2 over -3 x2 - (2 x0 + x2)^2 / 2 + 4 x0 x1
    # + 2 x1 x2 - 2 x1^2 >= -67.31, x0 integer <= 14.25, x1 = 3, x2 >= 0.
    # With s = 2 x0 + x2 the row reads 6 x0 + 3 s - s^2 / 2 >= -49.31, so
    # s <= 3 + sqrt(12 x0 + 107.62) and the objective 18.1 x0 + 9 - 9 s
    # grows with x0 from -8 on (x0 >= -8.97): -144.8 - 18 - 9 sqrt(11.62).
    # The master's point, within the row's tolerance, is better by 5e-6
    # relative than any point holding the row: no reason for SUBOPTIMAL.
    r = solve("set MIPGap 0\nvar -inf 14.25 0.1 I\nvar 3 3 3 I\nvar 0 inf -9\n"
              "qrow > -67.31 2:-3 0:0:-2 0:2:-2 0:1:4 2:2:-0.5 1:2:2 1:1:-2\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-144.8 - 18 - 9 * math.sqrt(11.62), rel=1e-6)
    assert r.x[0] == -8
