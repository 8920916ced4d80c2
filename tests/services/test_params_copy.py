"""Model parameters on the model's own environment, and copies."""
import pytest
import vivazade as vz

from solvelib import solve


def test_getparaminfo_one_match_gives_six_items_and_prints_nothing(model, printed):
    printed.start(model)
    info = model.getParamInfo("TimeLimit")
    assert info[0] == "TimeLimit" and info[1] is float and len(info) == 6
    assert info == model._env._getParamInfo("TimeLimit")[:6]
    assert printed() == []


def test_getparaminfo_several_matches_printed_through_the_splitter(model, printed):
    printed.start(model)
    assert model.getParamInfo("*Limit*") is None
    names = model._env._paramlist("*Limit*")
    text = "Matching parameters:" + str(names)
    lines = printed()
    assert lines[0].startswith("Matching parameters:['")
    assert len(text) > 90 and len(lines) >= 2
    assert " ".join(line.strip() for line in lines) == text


def test_getparaminfo_no_match_prints_one_line(model, printed):
    printed.start(model)
    assert model.getParamInfo("NoSuch*Param") is None
    assert printed() == ["No parameters matching 'NoSuch*Param' found"]


def test_getparaminfo_of_a_non_text_name_is_a_typeerror(model):
    with pytest.raises(TypeError):
        model.getParamInfo(5)


def test_setparam_acts_on_the_model_only(model, env):
    model.setParam("TimeLimit", 12.5)
    assert model.Params.TimeLimit == 12.5
    assert env.getParam("TimeLimit") != 12.5
    model.setParam("TimeLimit", "default")
    assert model.Params.TimeLimit == env.getParam("TimeLimit")


def test_setparam_errors_pass_through(model):
    with pytest.raises(vz.VelrixError) as e:
        model.setParam("NoSuchParam", 1)
    assert str(e.value) == "Unknown parameter 'NoSuchParam'"


def test_resetparams_outside_interactive_mode(model, env, monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    model.setParam("TimeLimit", 3)
    model.setParam("LogFile", "x.log")
    model.resetParams()
    assert model.Params.TimeLimit == env._getParamInfo("TimeLimit")[5]
    assert model.Params.LogFile == ""


def test_resetparams_interactive_default_environment_keeps_log_file(monkeypatch, tmp_path):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(vz.velrix, "_velrix__interactive", True)
    m = vz.Model("d")
    try:
        assert m._uenv is vz.velrix._getdefaultenv(False)
        m.setParam("TimeLimit", 3)
        m.resetParams()
        assert m.Params.LogFile == "velrix.log"
        assert m.Params.TimeLimit == m._env._getParamInfo("TimeLimit")[5]
    finally:
        m.dispose()


def test_resetparams_interactive_own_environment_resets_log_file(monkeypatch, model):
    monkeypatch.setattr(vz.velrix, "_velrix__interactive", True)
    model.resetParams()
    assert model.Params.LogFile == ""


def test_copy_into_own_environment_and_solve(lp, env):
    c = lp.copy()
    try:
        assert type(c) is vz.Model and c is not lp
        assert c._uenv is env
        assert [v.VarName for v in c.getVars()] == ["x", "y"]
        assert all(a is not b for a, b in zip(c.getVars(), lp.getVars()))
        solve(c)
        assert c.ObjVal == pytest.approx(11.0)
        assert lp.SolCount == 0  # the original is untouched
        c.getVars()[0].UB = 0  # max 2y, y <= 2: 4
        solve(c)
        assert c.ObjVal == pytest.approx(4.0)
        solve(lp)
        assert lp.ObjVal == pytest.approx(11.0)
    finally:
        c.dispose()


def test_copy_into_another_environment(lp):
    other = vz.Env(params={"OutputFlag": 0})
    c = lp.copy(env=other)
    try:
        assert c._uenv is other
        solve(c)
        assert c.ObjVal == pytest.approx(11.0)
    finally:
        c.dispose()
        other.dispose()


def test_copy_to_a_disposed_environment_refused(lp):
    other = vz.Env(params={"OutputFlag": 0})
    other.dispose()
    with pytest.raises(vz.VelrixError) as e:
        lp.copy(other)
    assert (e.value.errno, str(e.value)) == (-1, "Environment is in invalid or closed state")


def test_copy_takes_pending_changes(lp):
    lp.addVar(name="late")
    c = lp.copy()
    try:
        assert c.NumVars == 3
    finally:
        c.dispose()
