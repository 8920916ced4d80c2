import ctypes
import pickle

import pytest

import vivazade
from vivazade import VelrixError

_capsule_new = ctypes.pythonapi.PyCapsule_New
_capsule_new.restype = ctypes.py_object
_capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


def capsule(address, name=None):
    return _capsule_new(address, name, None)


class Holder:
    """Stands in for a module class whose instances carry solver handles."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


@pytest.fixture
def bound_as(monkeypatch):
    """Binds Holder under a module class name for the duration of a test."""

    def bind(name):
        monkeypatch.setattr(vivazade, name, Holder, raising=False)

    return bind


def test_text_argument_gives_message_errno_and_args():
    e = VelrixError(10003, "Divisor must be a constant")
    assert e.errno == 10003
    assert e.message == "Divisor must be a constant"
    assert str(e) == "Divisor must be a constant"
    assert e.args == (10003, "Divisor must be a constant")
    assert repr(e) == "VelrixError(10003, 'Divisor must be a constant')"
    assert "errno" in e.__dict__ and "_message" in e.__dict__


def test_keywords_and_pickling_use_both_arguments():
    e = VelrixError(errno=-1, argument="Invalid Environment")
    assert (e.errno, str(e)) == (-1, "Invalid Environment")
    assert e.args == ()  # only positional arguments are kept in args
    p = pickle.loads(pickle.dumps(VelrixError(5, "five")))
    assert (p.errno, p.message, p.args) == (5, "five", (5, "five"))


def test_str_subclass_is_the_message_itself():
    class Text(str):
        pass

    t = Text("custom")
    assert VelrixError(1, t).message is t


@pytest.mark.parametrize(
    "cls_name, message",
    [("Env", "Failed to create environment"), ("Batch", "Failed to create batch request")],
)
def test_environment_holder_without_handle(bound_as, cls_name, message):
    bound_as(cls_name)
    assert str(VelrixError(10001, Holder(_cenv=None))) == message


def test_environment_holder_reads_solver_text_for_unknown_handle(bound_as):
    bound_as("Env")
    e = VelrixError(10001, Holder(_cenv=capsule(0x1234)))
    assert e.message == "Invalid environment"


@pytest.mark.parametrize(
    "cls_name",
    ["Model", "Var", "Constr", "SOS", "QConstr", "MVar", "MConstr", "MQConstr",
     "GenConstr", "MGenConstr"],
)
def test_model_holders_read_model_error_text(bound_as, cls_name):
    bound_as(cls_name)
    assert VelrixError(1, Holder(_cmodel=None)).message == "No model (null pointer)"
    assert VelrixError(1, Holder(_cmodel=capsule(0x10))).message == "Invalid model"


def test_holder_with_bad_handle_fails_construction(bound_as):
    bound_as("Model")
    with pytest.raises(ValueError):
        VelrixError(1, Holder(_cmodel=capsule(0x10, b"named")))
    with pytest.raises(ValueError):
        VelrixError(1, Holder(_cmodel=42))
    with pytest.raises(AttributeError):
        VelrixError(1, Holder())


def test_subclass_of_bound_class_counts(bound_as):
    bound_as("Env")

    class Sub(Holder):
        pass

    assert VelrixError(1, Sub(_cenv=None)).message == "Failed to create environment"


@pytest.mark.parametrize("argument", [None, 42, 2.5, ("a", 1), object()])
def test_other_arguments_give_their_printed_form(argument):
    e = VelrixError(7, argument)
    assert e.message == str(argument)
    assert str(e) == str(argument)


def test_message_property_set_and_no_delete():
    e = VelrixError(1, "old")
    e.message = "new"
    assert str(e) == "new" and e._message == "new"
    e._set_message("direct")
    assert e._get_message() == "direct"
    with pytest.raises(AttributeError):
        del e.message
    e.message = 12
    with pytest.raises(TypeError):
        str(e)


def test_class_shape():
    assert VelrixError.__bases__ == (Exception,)
    assert type(VelrixError) is type
    assert VelrixError.__module__ == "vivazade"
    assert VelrixError.__qualname__ == "VelrixError"
    assert VelrixError.__doc__ == "Velrix exception class"
    prop = VelrixError.__dict__["message"]
    assert prop.fget is VelrixError._get_message
    assert prop.fset is VelrixError._set_message
    assert prop.fdel is None
    assert [k for k in VelrixError.__dict__ if not k.startswith("__") or k in
            ("__init__", "__str__")] == [
        "__init__", "_get_message", "_set_message", "message", "__str__"]


@pytest.mark.parametrize(
    "call, text",
    [
        (lambda: VelrixError(1), "__init__() takes exactly 3 positional arguments (2 given)"),
        (lambda: VelrixError(1, "a", "b"),
         "__init__() takes exactly 3 positional arguments (4 given)"),
        (lambda: VelrixError(1, "a", code=3), "__init__() got an unexpected keyword argument 'code'"),
        (lambda: VelrixError(1, "a", errno=3),
         "__init__() got multiple values for keyword argument 'errno'"),
    ],
)
def test_argument_errors(call, text):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == text


def test_raised_and_caught_as_exception():
    with pytest.raises(Exception) as info:
        raise VelrixError(10005, "Unable to retrieve attribute")
    assert isinstance(info.value, VelrixError)
    assert info.value.errno == 10005
