"""Model creation, adoption, disposal and printed forms."""
import gc
import subprocess
import sys
import textwrap

import pytest
import vivazade as vz
from solvermodel import SolverModel, lib


def test_model_without_env_uses_one_default_env():
    m1 = vz.Model()
    m2 = vz.Model("second")
    try:
        assert m1._uenv is m2._uenv is vz.velrix._getdefaultenv()
        assert m1._env is not m1._uenv and m1.Params is m1.params
        assert m1._env._cenv is not None and m1._env._user is False
        assert (m2.ModelName, m2.NumVars) == ("second", 0)
        d = m1.__dict__
        assert list(d)[:6] == ["_cmodel", "_callback", "_Model__updatemode", "_Model__newranges",
                               "_uenv", "_env"]
        assert d["_Model__vars"] == [] and d["_Model__sos"] == []
        assert (d["_Model__livevars"], d["_Model__delvars"]) == (0, False)
        assert (d["_Model__updatemode"], d["_Model__newranges"]) == (-1, 0)
    finally:
        m1.dispose()
        m2.dispose()


def test_model_in_env_by_position(env):
    m = vz.Model("diet", env)
    try:
        assert m._uenv is env
        assert repr(m) == ("<velrix.Model Continuous instance diet: 0 constrs, 0 vars, "
                           "Parameter changes: OutputFlag=0>")
    finally:
        m.dispose()


def test_default_env_forbidden(monkeypatch):
    monkeypatch.setenv("VIVAZADE_ALLOW_DEFAULTENV", "0")
    with pytest.raises(vz.VelrixError, match="VIVAZADE_ALLOW_DEFAULTENV=0"):
        vz.Model()


@pytest.mark.parametrize("name, exc", [(3, AttributeError), ("a\0b", ValueError)])
def test_bad_name_is_refused_before_the_solver(env, name, exc):
    with pytest.raises(exc):
        vz.Model(name, env)


def test_adoption_with_and_without_env(env):
    s = SolverModel(3, 2)
    m = vz.Model("ignored", cmodel=s.capsule)
    try:
        assert m._cmodel is s.capsule and m._uenv is None
        assert m.__dict__["_Model__vars"] is None and "_Model__livevars" not in m.__dict__
        assert repr(m) == "<velrix.Model Continuous instance m: 2 constrs, 3 vars, No parameter changes>"
        # A second owner is refused, and the solver model is freed once only.
        with pytest.raises(vz.VelrixError, match="already belongs to another Model") as e:
            vz.Model(cmodel=s.capsule)
        assert e.value.errno == vz.VRX.ERROR_INVALID_ARGUMENT
    finally:
        m.dispose()
    s2 = SolverModel(1)
    m2 = vz.Model(cmodel=s2.capsule, env=env)
    assert m2._uenv is env
    m2.dispose()
    for sm in (s, s2):
        lib.VRXfreeenv(sm.env)


def test_repr_forms(adopted):
    s, m = adopted
    assert lib.VRXsetstrattr(s.ptr, b"ModelName", b"") == 0
    lib.VRXsetcharattrelement(s.ptr, b"VType", 0, b"I")
    m.update()
    m.Params.TimeLimit = 5
    assert repr(m) == ("<velrix.Model MIP instance Unnamed: 2 constrs, 3 vars, "
                       "Parameter changes: TimeLimit=5.0>")
    m.dispose()
    assert repr(m) == "<velrix.Model empty model>"


def test_dir_lists_fields_members_and_model_attributes(adopted):
    _, m = adopted
    names = dir(m)
    assert names == sorted(set(names))
    assert {"_cmodel", "_Model__vars", "Params", "params", "dispose", "NumVars", "ObjVal"} <= set(names)
    assert "X" not in names


def test_dispose_detaches_registry_handles_and_kills_the_capsule(adopted):
    s, m = adopted
    v = m.getVars()
    m.remove(v[0])
    m.update()
    assert v[0]._colno == -2
    cap = m._cmodel
    env = m._env
    assert m.dispose() is None
    assert m.dispose() is None and m.close() is None
    assert m._cmodel is None and m._uenv is None and m.Params is not None
    assert [(h._cmodel, h._colno) for h in v[1:]] == [(None, -1), (None, -1)]
    assert all(c._cmodel is None and c._rowno == -1 for c in m.__dict__["_Model__constrs"] or [])
    assert env._cenv is None
    # The removed handle keeps the capsule of the freed model, which is dead.
    assert v[0]._cmodel is cap
    with pytest.raises(vz.VelrixError, match="Var was removed from the model"):
        v[0].X
    with pytest.raises(vz.VelrixError, match="Var was removed from the model"):
        v[0].UB = 1
    with pytest.raises(AttributeError):
        v[0].prefetchAttr("X")   # the library's answer for no model
    assert "LB" in dir(v[0])
    assert repr(v[0]) == "<velrix.Var *Removed*>"
    with pytest.raises(vz.VelrixError, match="Invalid Environment") as e:
        m.Params.TimeLimit = 1
    assert e.value.errno == -1
    # A dead capsule cannot be adopted again.
    with pytest.raises(vz.VelrixError):
        vz.Model(cmodel=cap)


def test_freed_model_refuses_every_attribute_access(adopted):
    _, m = adopted
    m.dispose()
    for action in (lambda: m.NumVars, lambda: m.ObjVal, lambda: hasattr(m, "whatever"),
                   lambda: m.getAttr("NumVars"), lambda: m.setAttr("ModelName", "x"),
                   lambda: m.prefetchAttr("X"), lambda: setattr(m, "ModelName", "x"),
                   m.update, m.getVars, lambda: m.getVarByName("x0")):
        with pytest.raises(vz.VelrixError, match="^Model has already been freed$") as e:
            action()
        assert e.value.errno == 0


def test_with_block_and_finalisation(env):
    with vz.Model("w", env) as m:
        assert m.ModelName == "w"
    assert m._cmodel is None
    with pytest.raises(KeyError):
        with vz.Model("w", env) as m2:
            raise KeyError("inside")
    assert m2._cmodel is None
    s = SolverModel(2)
    m3 = vz.Model(cmodel=s.capsule)
    vars_ = m3.getVars()
    del m3
    gc.collect()
    assert all(h._cmodel is None and h._colno == -1 for h in vars_)
    lib.VRXfreeenv(s.env)


def test_failed_init_leaves_a_model_that_disposes_cleanly(env):
    class Broken(vz.Model):
        def update(self):
            raise RuntimeError("update failed")

    with pytest.raises(RuntimeError):
        Broken("b", env)
    m = Broken.__new__(Broken)
    assert m._cmodel is None
    assert m.dispose() is None
    assert repr(m) == "<velrix.Model empty model>"
    half = vz.Model.__new__(vz.Model)
    half._cmodel = None
    assert half.close() is None


MAIN_SCRIPT = textwrap.dedent("""
    import atexit
    def report():
        print("after exit hook:", m._cmodel is None, other._cmodel is None)
    atexit.register(report)
    import warnings
    import vivazade as vz
    m = vz.Model("main")
    other = vz.Model("other")
    vz.setParam("UpdateMode", 0)
    print("UpdateMode:", m.Params.UpdateMode, other.Params.UpdateMode)
    vz.resetParams()
    print("after reset:", m.Params.UpdateMode)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        vz.models()
""")


def test_main_script_models_follow_the_default_env_and_close_at_exit():
    out = subprocess.run([sys.executable, "-c", MAIN_SCRIPT], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    lines = [l for l in out.stdout.splitlines() if not l.startswith("Set parameter")]
    assert "UpdateMode: 0 0" in lines
    assert "after reset: 1" in lines
    assert "Currently loaded models:" in lines
    assert any(l.startswith("m : <velrix.Model Continuous instance main") for l in lines)
    assert "after exit hook: True True" in lines
