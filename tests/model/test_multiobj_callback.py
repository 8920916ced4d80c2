"""The MULTIOBJ callback of a hierarchy of objectives: one call per finished
level, after it, with the levels finished so far and that level's answer;
none while a level runs and none for a level without an answer.

The levels, over x, y in [0, 6] x [0, 10] with x + y <= 10, worked out by hand:
  1. max 2x + y (abstol 2): 16 at (6, 4), the only point; later levels keep
     2x + y >= 14.
  2. max y (abstol 1): with 2x + y >= 14 and x + y <= 10, y = 6 at (4, 6),
     where the two rows cross; later levels keep y >= 5.
  3. min x + 2y: y = 5 and 2x + y >= 14 give x >= 4.5: (4.5, 5) with x
     continuous, (5, 5) with x integer (x = 4 would need y >= 6)."""
import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback

LEVEL_ANSWERS = {
    VRX.CONTINUOUS: [(6.0, 4.0), (4.0, 6.0), (4.5, 5.0)],
    VRX.INTEGER: [(6.0, 4.0), (4.0, 6.0), (5.0, 5.0)],
}


def hierarchy(levels, vtype):
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVar(ub=6, vtype=vtype, name="x")
    y = m.addVar(ub=10, vtype=vtype, name="y")
    m.addConstr(x + y <= 10)
    objectives = [(2 * x + y, -1.0, 2.0), (y + 0, -1.0, 1.0), (x + 2 * y, 1.0, 0.0)]
    for k, (expr, weight, abstol) in enumerate(objectives[:levels]):
        m.setObjectiveN(expr, k, priority=levels - k, weight=weight, abstol=abstol)
    return m, x, y


def record_multiobj(m, x, y):
    calls = []

    def cb(model, where):
        if where == CB.MULTIOBJ:
            calls.append((model.cbGet(CB.MULTIOBJ_OBJCNT), model.cbGet(CB.MULTIOBJ_SOLCNT),
                          tuple(model.cbGetSolution([x, y]))))

    m.optimize(cb)
    return calls


@pytest.mark.parametrize("vtype", [VRX.CONTINUOUS, VRX.INTEGER], ids=["lp", "mip"])
@pytest.mark.parametrize("levels", [2, 3])
def test_one_call_per_finished_level_with_its_answer(levels, vtype):
    m, x, y = hierarchy(levels, vtype)
    calls = record_multiobj(m, x, y)
    assert m.Status == VRX.OPTIMAL
    assert [c[0] for c in calls] == list(range(1, levels + 1))
    assert [c[1] for c in calls] == list(range(1, levels + 1))
    want = LEVEL_ANSWERS[vtype][:levels]
    for (_, _, got), point in zip(calls, want):
        assert got == pytest.approx(point, abs=1e-6)
    assert (x.X, y.X) == pytest.approx(want[-1], abs=1e-6)


def test_no_call_when_the_first_level_has_no_answer():
    """x + y >= 11 cannot hold beside x + y <= 10: the first level ends the
    solve without a point, and no MULTIOBJ call comes."""
    m, x, y = hierarchy(3, VRX.INTEGER)
    m.addConstr(x + y >= 11)
    calls = record_multiobj(m, x, y)
    assert m.Status in (VRX.INFEASIBLE, VRX.INF_OR_UNBD)
    assert calls == []


def test_a_level_stopped_before_it_starts_reports_the_answer_it_kept():
    """cbStopOneMultiObj(1) at the first call stops level 2 before it runs:
    it keeps level 1's point (6, 4), which its call reports; level 3 then
    runs within 2x + y >= 14 and y >= 4 - 1 (level 2's value at the kept
    point, less its abstol): min x + 2y at y = 3 needs x >= 5.5, and x <= 6
    and x + y <= 10 hold: (5.5, 3)."""
    m, x, y = hierarchy(3, VRX.CONTINUOUS)
    calls = []

    def cb(model, where):
        if where == CB.MULTIOBJ:
            calls.append((model.cbGet(CB.MULTIOBJ_OBJCNT), tuple(model.cbGetSolution([x, y]))))
            if len(calls) == 1:
                model.cbStopOneMultiObj(1)

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    assert [c[0] for c in calls] == [1, 2, 3]
    for (_, got), point in zip(calls, [(6.0, 4.0), (6.0, 4.0), (5.5, 3.0)]):
        assert got == pytest.approx(point, abs=1e-6)
