"""VarPreStat: what the library's presolve does with each column (0 kept in
the presolved model, 1 removed at a value presolve settled, 2 removed with
its value following from kept columns), worked out by hand for each column."""
import pytest
import vivazade as vz
from vivazade import VRX

KEPT, FIXED, SUBSTITUTED = 0, 1, 2
INF = VRX.INFINITY


def core_and_removed(m, integer_core=False):
    """A core that presolve cannot shrink (three dense rows over x0..x2,
    every column wanted) and columns presolve removes, one per reduction:
      fixed  its bounds are equal                       -> removed at 2
      subst  free, in the equation subst - x0 = 1        -> subst = 1 + x0
      dom    costs in a minimization and only loosens a <= row -> at its lower bound 0
      single only in the singleton row single <= 3, wanted    -> at 3
    """
    vt = VRX.INTEGER if integer_core else VRX.CONTINUOUS
    x = [m.addVar(obj=-1.0, vtype=vt, name=f"x{k}") for k in range(3)]
    fixed = m.addVar(lb=2.0, ub=2.0, name="fixed")
    subst = m.addVar(lb=-INF, obj=0.5, name="subst")
    dom = m.addVar(ub=10.0, obj=1.0, name="dom")
    single = m.addVar(ub=10.0, obj=-1.0, name="single")
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + fixed + dom <= 10)
    m.addConstr(3 * x[0] + x[1] + 2 * x[2] <= 10)
    m.addConstr(2 * x[0] + 3 * x[1] + x[2] + subst <= 10)
    m.addConstr(subst - x[0] == 1)
    m.addConstr(single <= 3)
    return x + [fixed, subst, dom, single]


EXPECTED = [KEPT, KEPT, KEPT, FIXED, SUBSTITUTED, FIXED, FIXED]


def test_each_reduction_gets_its_fate(env):
    m = vz.Model(env=env)
    cols = core_and_removed(m)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.getAttr("VarPreStat", cols) == EXPECTED
    assert [v.VarPreStat for v in cols] == EXPECTED
    # the kept columns are the presolved model's
    assert m.presolve().NumVars == EXPECTED.count(KEPT)


def test_a_mip_core_keeps_its_integer_columns(env):
    m = vz.Model(env=env)
    cols = core_and_removed(m, integer_core=True)
    m.optimize()
    fates = m.getAttr("VarPreStat", cols)
    assert fates[:3] == [KEPT] * 3
    assert fates[3] == FIXED and fates[5] == FIXED and fates[6] == FIXED
    assert m.presolve().NumVars == fates.count(KEPT)


def test_presolve_off_keeps_every_column(env):
    m = vz.Model(env=env)
    m.Params.Presolve = 0
    cols = core_and_removed(m)
    m.optimize()
    assert m.getAttr("VarPreStat", cols) == [KEPT] * len(cols)


def test_an_infeasible_model_is_not_reduced(env):
    """Presolve finds it infeasible and hands the model back as it is."""
    m = vz.Model(env=env)
    x = m.addVar(ub=1.0)
    y = m.addVar(lb=3.0, ub=3.0)
    m.addConstr(x + y <= 2)
    m.optimize()
    assert m.Status in (VRX.INFEASIBLE, VRX.INF_OR_UNBD)
    assert m.getAttr("VarPreStat", [x, y]) == [KEPT, KEPT]


@pytest.mark.parametrize("solve_first", [False, True])
def test_not_available_before_a_solve_or_for_a_quadratic_objective(env, solve_first):
    m = vz.Model(env=env)
    x = m.addVar(ub=4.0)
    m.addConstr(x >= 1)
    m.setObjective(x * x)
    if solve_first:
        m.optimize()
        assert m.ObjVal == pytest.approx(1.0)
    else:
        m.update()
    with pytest.raises(AttributeError):
        x.VarPreStat
