"""PStart and DStart: without a basis set, an LP's simplex starts from the
point they give (LPWarmStart 1 or 2), and never where LPWarmStart is 0.
Answers are checked against the optimum of the same LP worked out apart."""
import pytest
import vivazade as vz
from exact_twin import base
from resolve_models import big_lp

OPTIMAL = 2


def solved_point(env):
    """The optimal point and row duals of the 1,000-row LP."""
    m = big_lp(vz.Model(env=env))
    m.optimize()
    return m.ObjVal, m.IterCount, [v.X for v in m.getVars()], [c.Pi for c in m.getConstrs()]


@pytest.mark.parametrize("with_duals", [False, True])
@pytest.mark.parametrize("warm_start", [1, 2])
def test_an_optimal_point_given_starts_the_simplex_there(env, warm_start, with_duals):
    obj, cold_iterations, x, pi = solved_point(env)
    m = big_lp(vz.Model(env=env))
    m.Params.LPWarmStart = warm_start
    m.setAttr("PStart", m.getVars(), x)
    if with_duals:
        m.setAttr("DStart", m.getConstrs(), pi)
    m.optimize()
    assert m.Status == OPTIMAL
    assert m.ObjVal == pytest.approx(obj, rel=1e-9)
    assert m.IterCount * 10 < cold_iterations


def test_no_point_is_used_with_lp_warm_start_0(env):
    obj, cold_iterations, x, _ = solved_point(env)
    m = big_lp(vz.Model(env=env))
    m.Params.LPWarmStart = 0
    m.setAttr("PStart", m.getVars(), x)
    m.optimize()
    assert m.ObjVal == pytest.approx(obj, rel=1e-9)
    assert m.IterCount == cold_iterations


# Points to start from in the LP of test_resolve_shapes (max 3a + 2b + 4c,
# optimum worked out by enumerating its vertices there): interior, at a
# vertex that is not optimal, outside the bounds and rows, partly given.
POINTS = {
    "interior": [1.0, 1.0, 1.0],
    "a poor vertex": [0.0, 0.0, 0.0],
    "infeasible": [4.0, 4.0, 4.0],
    "one column given": [None, 2.0, None],
}


@pytest.mark.parametrize("point", list(POINTS))
def test_any_point_given_still_ends_at_the_true_optimum(env, point):
    t = base(env)
    for (v, *_), value in zip(t.cols, POINTS[point]):
        if value is not None:
            v.PStart = value
    t.check()


def halve_largest(m, x):
    j = max(range(len(x)), key=lambda k: x[k])
    m.getVars()[j].UB = x[j] / 2


def test_a_point_given_before_a_resolve_takes_the_place_of_the_kept_basis(env):
    """After a bound change, a re-solve from the kept basis needs iterations;
    with PStart at the changed problem's optimum it needs fewer, and ends at
    the same optimum."""
    _, _, x, _ = solved_point(env)
    changed = big_lp(vz.Model(env=env))
    halve_largest(changed, x)
    changed.optimize()
    target = [v.X for v in changed.getVars()]
    warm = big_lp(vz.Model(env=env))
    warm.optimize()
    halve_largest(warm, x)
    warm.optimize()
    assert warm.IterCount > 0
    m = big_lp(vz.Model(env=env))
    m.optimize()
    halve_largest(m, x)
    m.setAttr("PStart", m.getVars(), target)
    m.optimize()
    assert m.Status == OPTIMAL
    assert m.ObjVal == pytest.approx(changed.ObjVal, rel=1e-9)
    assert m.IterCount < warm.IterCount
