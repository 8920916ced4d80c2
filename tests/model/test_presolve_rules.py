"""The presolve parameters that switch HiGHS's presolve rules (Aggregate,
AggFill, PreDepRow, PreSparsify) and Presolve = 0 act on the presolved
model Model.presolve gives, on VarPreStat and on a solve's own presolve."""

import pytest
import vivazade as vz
from shared_instances import instance, needs_instances
from vivazade import VRX

KEPT, SUBSTITUTED = 0, 2


def dependent(m, vtype=VRX.CONTINUOUS):
    """Row 2 is the sum of rows 0 and 1: presolve drops one of the three
    equations as dependent, and nothing else takes it."""
    x = m.addVars(8, ub=10, vtype=vtype, obj=[1, 2, 3, 4, 5, 6, 7, 8])
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + x[3] == 4)
    m.addConstr(x[4] + x[5] + 2 * x[6] + 5 * x[7] == 4)
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + x[3] + x[4] + x[5] + 2 * x[6] + 5 * x[7] == 8)
    m.addConstr(x[0] + x[4] + x[7] >= 1)
    m.addConstr(x[1] + x[5] + x[2] >= 1)


def sparsifiable(m, vtype=VRX.INTEGER):
    """Rows 1 and 2 hold row 0's terms: subtracting the equation leaves them
    short (HiGHS sparsifies a MIP's rows)."""
    x = m.addVars(6, ub=5, vtype=vtype, obj=[-1, -2, -3, -1, -2, -1])
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + 4 * x[3] == 6)
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + 4 * x[3] + x[4] + x[5] <= 9)
    m.addConstr(x[0] + 2 * x[1] + 3 * x[2] + 4 * x[3] + 2 * x[4] - x[5] <= 8)
    m.addConstr(3 * x[0] + x[1] + x[4] >= 1)


def substitutable(m):
    """s is free and s = x0 + 2 x1 + 3 x2: presolve substitutes it (its
    VarPreStat 2) unless aggregation is off."""
    x = [m.addVar(ub=4, obj=c) for c in (-1, -2, -1)]
    y = [m.addVar(ub=3, obj=c) for c in (-1, -1, -2)]
    s = m.addVar(lb=-VRX.INFINITY, obj=0.5)
    m.addConstr(s == x[0] + 2 * x[1] + 3 * x[2])
    m.addConstr(s + y[0] + y[1] <= 5)
    m.addConstr(2 * s + y[1] + 3 * y[2] <= 9)
    m.addConstr(s - y[0] + y[2] <= 7)
    m.addConstr(x[0] + x[1] + y[0] + y[2] <= 6)
    return s


def sizes(m):
    return m.NumVars, m.NumConstrs, m.NumNZs


def presolved(build, **params):
    m = vz.Model()
    m.Params.OutputFlag = 0
    build(m)
    for name, value in params.items():
        m.setParam(name, value)
    m.update()
    return m, m.presolve()


@pytest.mark.parametrize("build, param", [
    (dependent, "PreDepRow"),
    (sparsifiable, "PreSparsify"),
    (substitutable, "Aggregate"),
])
def test_a_rule_switched_off_changes_the_presolved_model(build, param):
    _, on = presolved(build)
    _, off = presolved(build, **{param: 0})
    assert sizes(off) != sizes(on)
    # more of the model stays without the rule
    assert off.NumVars >= on.NumVars and off.NumConstrs >= on.NumConstrs


@pytest.mark.parametrize("build", [dependent, sparsifiable, substitutable])
def test_presolve_off_gives_the_model_as_it_is(build):
    m, p = presolved(build, Presolve=0)
    assert sizes(p) == sizes(m)
    assert p.getAttr("ObjCon") == 0.0


def test_var_prestat_follows_aggregate():
    for aggregate, fate in ((1, SUBSTITUTED), (0, KEPT)):
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.Aggregate = aggregate
        s = substitutable(m)
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        assert s.VarPreStat == fate


@pytest.mark.parametrize("build, param, rule", [
    (dependent, "PreDepRow", "Dependent equations"),
    (sparsifiable, "PreSparsify", "Sparsify"),
    (substitutable, "Aggregate", "Aggregator"),
])
def test_a_solve_presolves_without_the_rule(tmp_path, build, param, rule):
    """HiGHS's log of the solve names the rules it was told to leave out,
    and the optimum is the one without any presolve."""
    def solve(**params):
        log = tmp_path / f"{len(params)}.log"
        m = vz.Model()
        m.Params.OutputFlag = 1
        m.Params.LogToConsole = 0
        m.Params.LogFile = str(log)
        build(m)
        for name, value in params.items():
            m.setParam(name, value)
        m.optimize()
        return m.ObjVal, log.read_text()
    plain, _ = solve(Presolve=0)
    obj, text = solve(**{param: 0})
    assert "Presolve rules not allowed" in text and rule in text
    assert obj == pytest.approx(plain, abs=1e-6)
    _, default = solve()
    assert "Presolve rules not allowed" not in default


@needs_instances
@pytest.mark.parametrize("params", [{"Aggregate": 0}, {"AggFill": 0}])
def test_aggregation_switches_act_on_25fv47(params):
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.read(instance("25fv47.mps.gz"), env)
    default = sizes(m.presolve())
    for name, value in params.items():
        m.setParam(name, value)
    assert sizes(m.presolve()) != default
    env.dispose()
