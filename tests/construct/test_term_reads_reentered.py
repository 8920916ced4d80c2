"""A variable whose __cindex__ empties the expression being read (user code
run between two term reads): the builders stop with a clear error, or read a
private copy, and never read past the terms the expression still has."""
import pytest
import vivazade as vz


class Clearing(vz.Var):
    """A Var of another class: its index is asked through __cindex__, which
    empties `target` once."""

    target = None

    def __cindex__(self):
        t, Clearing.target = Clearing.target, None
        if t is not None:
            t.clear()
        return super().__cindex__()


CHANGED = (RuntimeError, "expression changed while it was read")


@pytest.mark.parametrize("call, expect", [
    (lambda m, e, b: m.addConstr(e <= 1), CHANGED),
    (lambda m, e, b: m.addConstr(e <= e), CHANGED),
    (lambda m, e, b: m.addRange(e, 0, 1), CHANGED),
    (lambda m, e, b: m.addLConstr(e, "<", 1), (vz.VelrixError, "Invalid argument to Model.addLConstr")),
    (lambda m, e, b: m.setObjective(e), CHANGED),
    (lambda m, e, b: m.setObjectiveN(e, 0), CHANGED),
    # LinExpr(lhs) is read, a copy the user code cannot reach
    (lambda m, e, b: m.addGenConstrIndicator(b, 1, e, "<", 1), None),
], ids=["addConstr", "addConstr-sides", "addRange", "addLConstr", "setObjective",
        "setObjectiveN", "indicator"])
def test_expression_emptied_while_read(m, call, expect):
    xs = [m.addVar(name=f"x{i}") for i in range(3)]
    b = m.addVar(vtype="B", name="b")
    m.update()
    e = vz.LinExpr([1.0, 2.0, 3.0], [Clearing(m._cmodel, x.index) for x in xs])
    Clearing.target = e
    try:
        if expect is None:
            g = call(m, e, b)
        else:
            with pytest.raises(expect[0]) as ei:
                call(m, e, b)
    finally:
        Clearing.target = None
    assert e.size() == 0  # the user code ran
    m.update()
    if expect is None:
        _, _, le, _, _ = m.getGenConstrIndicator(g)
        assert sorted((le.getVar(i).VarName, le.getCoeff(i)) for i in range(le.size())) == [
            ("x0", 1.0), ("x1", 2.0), ("x2", 3.0)]
        return
    err = ei.value
    if isinstance(err, vz.VelrixError):  # addLConstr keeps the cause as context
        err = err.__context__
    assert (type(err), str(err)) == CHANGED
    assert m.NumConstrs == 0
