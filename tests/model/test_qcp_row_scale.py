"""A quadratic row multiplied by a positive constant is the same row: the
solve (the interior-point method, for these continuous models) ends with
the same status at the same optimum whatever the constant.  Written at ten
times its size, sum x_i^2 <= 1 once ended NUMERIC without a point, its
bound already at the optimum.  Each optimum is worked out by hand."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY
SCALES = [1e-4, 1e-2, 1.0, 10.0, 1e3, 1e5]


def ball(m, k):
    """min sum x_i over the unit ball in ten dimensions: x_i = -1/sqrt(10)."""
    x = [m.addVar(lb=-INF) for _ in range(10)]
    m.setObjective(sum(x))
    m.addQConstr(sum(k * xi * xi for xi in x) <= k)
    return -math.sqrt(10)


def ellipsoid(m, k):
    """min x + y + z over x^2 + 4 y^2 + 9 z^2 <= 1: with Lagrange, x_i =
    -c_i / (a_i t), t = sqrt(sum c_i^2 / a_i), optimum -t = -sqrt(1 + 1/4 +
    1/9) = -7/6."""
    x, y, z = (m.addVar(lb=-INF) for _ in range(3))
    m.setObjective(x + y + z)
    m.addQConstr(k * x * x + 4 * k * y * y + 9 * k * z * z <= k)
    return -7 / 6


def cone(m, k):
    """min t with x^2 + y^2 <= t^2, t >= 0, x + 2 y = 5: the distance from
    the origin to the line, 5 / sqrt(5) = sqrt(5)."""
    x, y = m.addVar(lb=-INF), m.addVar(lb=-INF)
    t = m.addVar()
    m.setObjective(t)
    m.addConstr(x + 2 * y == 5)
    m.addQConstr(k * x * x + k * y * y - k * t * t <= 0)
    return math.sqrt(5)


def rotated_cone(m, k):
    """min y + z with x^2 <= y z, y, z >= 0, x = 2: y z >= 4, least sum at
    y = z = 2, so 4."""
    x = m.addVar(lb=2, ub=2)
    y, z = m.addVar(), m.addVar()
    m.setObjective(y + z)
    m.addQConstr(k * x * x - k * y * z <= 0)
    return 4.0


@pytest.mark.parametrize("k", SCALES)
@pytest.mark.parametrize("build", [ball, ellipsoid, cone, rotated_cone])
def test_a_row_times_a_constant_solves_alike(build, k):
    m = vz.Model()
    m.Params.OutputFlag = 0
    best = build(m, k)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(best, rel=1e-6, abs=1e-6)
    # the row holds, relative to its size
    q = m.getQConstrs()[0]
    assert q.QCSlack >= -1e-6 * k * max(1.0, abs(best)) ** 2


def test_a_row_at_large_scale_keeps_the_price_of_the_row_as_written():
    """min x + y + z over k (x^2 + 4 y^2 + 9 z^2) <= k: stationarity
    1 + mu 2 k a_i x_i = 0 gives x_i = -1 / (2 k mu a_i), and the row at
    equality sum 1 / a_i = 4 k^2 mu^2, so mu = (7/6) / (2 k) = 7 / (12 k):
    the price of the row as written shrinks as the row grows (a
    minimization's '<' row has a price <= 0)."""
    for k in (1e-2, 1e3):
        m = vz.Model()
        m.Params.OutputFlag = 0
        ellipsoid(m, k)
        m.Params.QCPDual = 1
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        assert m.getQConstrs()[0].QCPi == pytest.approx(-7 / (12 * k), rel=1e-4)
