"""Error texts a new user meets first: each names the real cause."""
import traceback

import pytest
import vivazade as vz


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def pending_x(env):
    m = vz.Model(env=env)
    return m.addVar(obj=1.0).X


def pending_obj(env):
    m = vz.Model(env=env)
    return m.addVar(obj=1.0).Obj


def unsolved_x(env):
    m = vz.Model(env=env)
    v = m.addVar(obj=1.0)
    m.update()
    return v.X


def model_on_int(env):
    return vz.Model(env=42)


def disposed_env():
    e = vz.Env(params={"OutputFlag": 0})
    e.dispose()
    return e


def model_on_disposed_env(env):
    return vz.Model(env=disposed_env())


def closed_models_var(attr):
    def read(env):
        with vz.Model(env=env) as m:
            v = m.addVar(ub=4.0)
            m.optimize()
        return getattr(v, attr)
    return read


def closed_models_var_written(env):
    with vz.Model(env=env) as m:
        v = m.addVar()
        m.update()
    v.UB = 3.0


def vtype(text):
    def add(env):
        return vz.Model(env=env).addVar(vtype=text)
    return add


NO_SOLUTION = "Unable to retrieve attribute 'X': no solution information is available"
FREED = "Model has already been freed"

CASES = [
    ("x-before-update", pending_x, AttributeError, NO_SOLUTION),
    ("x-before-solve", unsolved_x, AttributeError, NO_SOLUTION),
    ("obj-before-update", pending_obj, AttributeError,
     "Unable to retrieve attribute 'Obj' of variable 0: it was added after the last update "
     "(0 at the last update)"),
    ("env-not-an-env", model_on_int, TypeError, "Model() argument 'env' must be an Env, not 'int'"),
    ("env-disposed", model_on_disposed_env, vz.VelrixError, "Env has already been freed"),
    ("closed-model-x", closed_models_var("X"), vz.VelrixError, FREED),
    ("closed-model-lb", closed_models_var("LB"), vz.VelrixError, FREED),
    ("closed-model-write", closed_models_var_written, vz.VelrixError, FREED),
    ("vtype-word", vtype("integer"), vz.VelrixError,
     "Invalid variable type 'integer': its first character 'i' is not one of C, B, I, S, N"),
    ("vtype-letter", vtype("Q"), vz.VelrixError,
     "Invalid variable type 'Q': its first character 'Q' is not one of C, B, I, S, N"),
]


@pytest.mark.parametrize("run, exc, text", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_texts_name_the_cause(env, run, exc, text):
    with pytest.raises(exc) as info:
        run(env)
    assert str(info.value) == text
    shown = "".join(traceback.format_exception(info.value))
    assert "Did you mean" not in shown
    if exc is AttributeError:
        assert info.value.name is None and info.value.obj is None


def test_an_unknown_attribute_keeps_its_name_and_object(env):
    # Only an attribute that exists but has no value yet drops the context
    # the interpreter would build a suggestion from.
    m = vz.Model(env=env)
    v = m.addVar()
    m.update()
    with pytest.raises(AttributeError) as info:
        v.LBB
    assert info.value.name == "LBB" and info.value.obj is v


def test_a_refused_vtype_leaves_the_model_unchanged(env):
    m = vz.Model(env=env)
    with pytest.raises(vz.VelrixError):
        m.addVar(vtype="integer")
    m.update()
    assert m.NumVars == 0 and m.getVars() == []


@pytest.mark.parametrize("make, expected", [
    (lambda env: vz.VelrixError(10003, "Invalid argument"), "VelrixError(10003, 'Invalid argument')"),
    (lambda env: vz.VelrixError(-1, disposed_env()), "VelrixError(-1, 'Failed to create environment')"),
    (lambda env: vz.VelrixError(0, 'say "hi"'), "VelrixError(0, 'say \"hi\"')"),
])
def test_repr_shows_code_and_text(env, make, expected):
    assert repr(make(env)) == expected


def test_repr_of_a_raised_error_shows_the_solver_text(env):
    with pytest.raises(vz.VelrixError) as info:
        vz.Model(env=env).addVar(vtype="integer")
    assert repr(info.value) == ("VelrixError(10003, \"Invalid variable type 'integer': its first "
                                "character 'i' is not one of C, B, I, S, N\")")
    assert info.value.args[0] == 10003  # the arguments stay what they were


def test_repr_of_a_subclass_names_the_subclass():
    class Mine(vz.VelrixError):
        pass
    assert repr(Mine(7, "seven")) == "Mine(7, 'seven')"
