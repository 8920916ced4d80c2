"""CallbackClass(model, function): the state object of a callback run."""
import pytest

import vivazade
from vivazade import VRX, CallbackClass, VelrixError


class FakeModel:
    """Stands in for the module's Model: answers getAttr("NumVars")."""

    def __init__(self, numvars=3, error=None):
        self.numvars, self.error, self.queries = numvars, error, []

    def getAttr(self, attrname, objs=None):
        self.queries.append(attrname)
        if self.error:
            raise self.error
        return self.numvars


class SubModel(FakeModel):
    pass


@pytest.fixture
def model_class(monkeypatch):
    """Binds FakeModel as the module's Model, as the model core will."""
    monkeypatch.setattr(vivazade, "Model", FakeModel, raising=False)
    return FakeModel


def test_vrx_callback_holds_only_the_function_field():
    assert vars(VRX.Callback) == {"_CallbackClass__cbfunc": None}
    for field in ("_n", "_where", "_cbdata", "_sol", "_noderel", "_setsol"):
        with pytest.raises(AttributeError):
            getattr(VRX.Callback, field)


def test_without_a_model_class_nothing_is_read(monkeypatch):
    monkeypatch.delattr(vivazade, "Model", raising=False)
    model = FakeModel()
    state = CallbackClass(model, print)
    assert vars(state) == {"_CallbackClass__cbfunc": print}
    assert model.queries == []


@pytest.mark.parametrize("model_type", [FakeModel, SubModel])
def test_model_gives_number_of_variables(model_class, model_type):
    model = model_type(numvars=3)
    state = CallbackClass(model=model, function=len)
    assert vars(state) == {"_CallbackClass__cbfunc": len, "_n": 3}
    assert model.queries == ["NumVars"]


def test_other_objects_are_not_models(model_class):
    state = CallbackClass(object(), None)
    assert vars(state) == {"_CallbackClass__cbfunc": None}


def test_model_class_is_looked_up_at_each_call(monkeypatch, model_class):
    model = FakeModel(numvars=5)
    assert CallbackClass(model, None)._n == 5
    monkeypatch.setattr(vivazade, "Model", SubModel)
    assert not hasattr(CallbackClass(model, None), "_n")


def test_error_reading_the_model_passes_out(model_class):
    error = VelrixError(0, "Model has already been freed")
    with pytest.raises(VelrixError) as info:
        CallbackClass(FakeModel(error=error), None)
    assert info.value is error


@pytest.mark.parametrize("args, kwargs", [
    ((), {}),
    ((None,), {}),
    ((None, None, None), {}),
    ((None,), {"func": None}),
    ((None, None), {"model": None}),
])
def test_wrong_arguments_raise_type_error(args, kwargs):
    with pytest.raises(TypeError):
        CallbackClass(*args, **kwargs)


def test_class_members_in_body_order():
    members = list(vars(CallbackClass))
    assert members[:2] == ["__module__", "__doc__"]
    codes = [k for k in members if k.isupper()]
    assert members[2:2 + len(codes)] == codes
    assert members.index("__init__") == 2 + len(codes)
    assert CallbackClass.__init__.__doc__ is None
