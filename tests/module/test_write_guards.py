"""Assignment rules of the constant namespaces: the attribute, parameter and
status namespaces refuse every write through an instance; VRX, the error and
callback namespaces and all the classes accept writes."""
import pytest

from vivazade import VRX, VelrixError

GUARDED = [
    (VRX.Attr, "X", "Modifying Velrix attribute constant not allowed"),
    (VRX.Param, "TimeLimit", "Modifying Velrix parameter constant not allowed"),
    (VRX.Status, "OPTIMAL", "Modifying Velrix status constant not allowed"),
]

WRITES = {
    "statement": lambda obj, name, value: exec(f"obj.{name} = value",
                                               {"obj": obj, "value": value}),
    "setattr": setattr,
    "direct call": lambda obj, name, value: obj.__setattr__(name, value),
    "keywords": lambda obj, name, value: type(obj).__setattr__(
        self=obj, name=name, value=value),
}


@pytest.mark.parametrize("write", WRITES.values(), ids=WRITES.keys())
@pytest.mark.parametrize("obj, constant, message", GUARDED)
@pytest.mark.parametrize("target", ["constant", "new name"])
def test_guarded_namespace_refuses_any_write(obj, constant, message, write, target):
    before = getattr(obj, constant)
    name = constant if target == "constant" else "NotAConstant"
    with pytest.raises(VelrixError) as info:
        write(obj, name, 1)
    err = info.value
    assert err.errno == 0
    assert err.args == (0, message)
    assert str(err) == message
    assert getattr(obj, constant) == before
    assert vars(obj) == {}


@pytest.mark.parametrize("obj, constant, message", GUARDED)
def test_guard_checks_its_arguments(obj, constant, message):
    with pytest.raises(TypeError):
        obj.__setattr__(constant)
    with pytest.raises(TypeError):
        obj.__setattr__(constant, 1, other=2)


@pytest.mark.parametrize("obj, constant", [
    (VRX.Attr, "X"), (VRX.Param, "Threads"), (VRX.Status, "OPTIMAL"),
    (VRX.Error, "NETWORK"), (VRX.Callback, "MIPSOL"),
])
def test_delete_through_instance_keeps_constant(obj, constant):
    before = getattr(obj, constant)
    with pytest.raises(AttributeError):
        delattr(obj, constant)
    assert getattr(obj, constant) == before


@pytest.mark.parametrize("obj, constant, args", [
    (VRX.Attr, "X", ()), (VRX.Param, "Threads", ()), (VRX.Status, "OPTIMAL", ()),
    (VRX.Error, "NETWORK", ()), (VRX.Callback, "MIPSOL", (None, None)),
])
def test_class_level_assignment_is_seen_by_instances(monkeypatch, obj, constant, args):
    cls = type(obj)
    monkeypatch.setattr(cls, constant, "Y")
    assert getattr(obj, constant) == "Y"
    assert getattr(cls(*args), constant) == "Y"


@pytest.fixture
def instance_writes():
    """Removes what a test stores on the shared unguarded namespace objects."""
    yield
    for obj in (VRX.Error, VRX.Callback):
        for name in [k for k in vars(obj) if not k.startswith("_")]:
            delattr(obj, name)


@pytest.mark.parametrize("obj, name, vrx_name, value", [
    (VRX.Error, "NETWORK", "ERROR_NETWORK", 10022),
    (VRX.Callback, "MIPSOL", None, 4),
])
def test_unguarded_namespace_stores_on_the_instance(instance_writes, obj, name,
                                                    vrx_name, value):
    setattr(obj, name, 0)
    assert getattr(obj, name) == 0
    assert getattr(type(obj), name) == value
    if vrx_name:
        assert getattr(VRX, vrx_name) == value


def test_vrx_itself_is_unguarded(monkeypatch):
    monkeypatch.setattr(VRX, "OPTIMAL", 99)
    assert VRX.OPTIMAL == 99
    assert VRX.Status.OPTIMAL == 2
    monkeypatch.setattr(VRX, "Status", None)
    assert VRX.status.OPTIMAL == 2
