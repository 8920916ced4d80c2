"""Element lists and updates inside a callback: with nothing pending an
update is served while the model solves, so getVars() and its kin work in a
callback whether or not the registry was built before the solve; an update
with a pending removal is still refused.

The MIP: max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in
[0, 10]; by enumeration its optimum is (4, 0) with 20."""
import pytest
import vivazade as vz
from vivazade import VRX

from cbmodel import mip  # noqa: F401

CB = VRX.Callback
IN_PROGRESS = 10017


def built_mip(env, sos):
    m = vz.Model(env=env)
    x = m.addVar(vtype=VRX.INTEGER, ub=10.0, obj=5.0, name="x")
    y = m.addVar(vtype=VRX.INTEGER, ub=10.0, obj=4.0, name="y")
    m.addConstr(6 * x + 4 * y <= 24, name="c0")
    m.addConstr(x + 2 * y <= 6, name="c1")
    if sos:
        m.addSOS(VRX.SOS_TYPE1, [x, y], [1.0, 2.0])
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    return m


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0, "Presolve": 0})
    yield e
    e.dispose()


def lists_in_callback(m):
    """Solves m with a callback that reads the element lists at MIPSOL."""
    seen = {"sols": [], "errors": []}

    def cb(model, where):
        if where != CB.MIPSOL:
            return
        try:
            xs = model.getVars()
            seen["sols"].append(model.cbGetSolution(model.getVars()))
            seen["vars"] = xs
            seen["sizes"] = (len(model.getConstrs()), len(model.getSOSs()))
            model.update()  # nothing pending
        except vz.VelrixError as e:
            seen["errors"].append((e.errno, e.message))

    m.optimize(cb)
    return seen


@pytest.mark.parametrize("sos", [False, True])
@pytest.mark.parametrize("how", ["constructed", "read back"])
def test_element_lists_inside_a_callback(env, tmp_path, how, sos):
    m = built_mip(env, sos)
    if how == "read back":  # its registry is first built inside the callback
        path = str(tmp_path / "mip.mps")
        m.write(path)
        m.dispose()
        m = vz.read(path, env=env)
    try:
        seen = lists_in_callback(m)
        assert seen["errors"] == []
        assert seen["sols"] and seen["sols"][-1] == pytest.approx([4.0, 0.0])
        assert seen["sizes"] == (2, int(sos))
        assert m.ObjVal == pytest.approx(20.0)
        assert seen["vars"] == m.getVars() and [v.VarName for v in m.getVars()] == ["x", "y"]
        assert [v.X for v in seen["vars"]] == pytest.approx([4.0, 0.0])
    finally:
        m.dispose()


def test_adopted_model_lists_first_asked_for_in_a_callback(mip):
    seen = lists_in_callback(mip)
    assert seen["errors"] == [] and seen["sols"][-1] == pytest.approx([4.0, 0.0])
    assert seen["vars"] == mip.getVars() and mip.ObjVal == pytest.approx(20.0)


def test_update_with_a_pending_removal_is_refused_in_a_callback(env):
    m = built_mip(env, sos=False)
    x, y = m.getVars()
    refused = []

    def cb(model, where):
        if where == CB.MIPSOL and not refused:
            model.remove(y)  # only marked: the update would send it
            with pytest.raises(vz.VelrixError) as e:
                model.update()
            refused.append((e.value.errno, e.value.message))
            assert model.getVars() == [x, y]  # still in place meanwhile

    m.optimize(cb)
    assert refused == [(IN_PROGRESS, "Optimization in progress")]
    assert m.ObjVal == pytest.approx(20.0)
    m.update()  # the removal goes through once the solve is over
    assert m.getVars() == [x] and m.NumVars == 1
    m.dispose()
