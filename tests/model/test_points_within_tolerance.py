"""Models whose only points break a quadratic row by less than
FeasibilityTol (1e-6): such a point is an answer, so the model is never
INFEASIBLE.  The outer approximation cuts again at a point within the
tolerance to settle its objective; those cuts, violated by no more than the
tolerance, may leave the next master with no point at all."""
import pytest
import vivazade as vz
from vivazade import VRX


def cone(eps, hi):
    """x^2 <= t^2 with t = 1 and x in [1 + eps, hi]: the only points within
    the tolerance have x near 1 + eps (x^2 - t^2 = 2 eps + eps^2 there)."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVar(lb=1 + eps, ub=hi, name="x")
    t = m.addVar(lb=1, ub=1, name="t")
    m.addQConstr(x * x <= t * t)
    m.setObjective(x + t)
    return m, (x, t), 2 + eps


def rotated(eps, hi):
    """x2^2 <= x0 x1 with x0 = x1 = 1 and x2 in [1 + eps, hi]."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    x0 = m.addVar(lb=1, ub=1, name="x0")
    x1 = m.addVar(lb=1, ub=1, name="x1")
    x2 = m.addVar(lb=1 + eps, ub=hi, name="x2")
    m.addQConstr(x2 * x2 <= x0 * x1)
    m.setObjective(x0 + x1 + x2)
    return m, (x0, x1, x2), 3 + eps


@pytest.mark.parametrize("build", [cone, rotated])
# the row broken by 2 eps + eps^2: 2e-9 to 8e-7, all within 1e-6 (from
# 2e-7 on, the first cuts, -t <= x <= t and their like, already leave the
# master no point at its own tighter tolerance)
@pytest.mark.parametrize("eps", [1e-9, 1e-8, 1e-7, 4e-7])
@pytest.mark.parametrize("fixed", [True, False])
def test_point_within_tolerance_is_the_answer(build, eps, fixed):
    # every column fixed, or the last free to rise (minimised, it stays at
    # its lower bound 1 + eps): the optimum is the sum at the lower bounds,
    # reached within the tolerances (a column may sit 1e-9 off its bound)
    m, xs, optimum = build(eps, 1 + eps if fixed else 2.0)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(optimum, abs=1e-7)
    for v in xs:
        assert v.LB - 1e-6 <= v.X <= v.UB + 1e-6
    assert m.ConstrVio <= 1e-6


@pytest.mark.parametrize("build", [cone, rotated])
@pytest.mark.parametrize("eps", [1e-5, 1e-4])
@pytest.mark.parametrize("fixed", [True, False])
def test_point_beyond_tolerance_is_infeasible(build, eps, fixed):
    # the row broken by 2e-5 or 2e-4 at the best point: no point within
    # the tolerance exists
    m, _, _ = build(eps, 1 + eps if fixed else 2.0)
    m.optimize()
    assert m.Status == VRX.INFEASIBLE
    assert m.SolCount == 0
