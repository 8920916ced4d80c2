"""No error is swallowed: where a conversion that fails sends a call down
another road, only the ordinary failures do; a KeyboardInterrupt or a
MemoryError raised inside the user's conversion surfaces unchanged."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX


class Raising:
    """A number-like object whose conversions raise `exc`."""

    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc

    def __index__(self):
        raise self.exc


@pytest.fixture
def parts():
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    b = m.addVar(vtype=VRX.BINARY, name="b")
    X = m.addMVar(3, name="X")
    m.update()
    yield m, x, y, b, X
    m.dispose()
    env.dispose()


def set_attr(obj, name, value):
    setattr(obj, name, value)


def fields_raise(bad):
    """An object whose model field raises what `bad` raises."""
    class Holder:
        @property
        def _cmodel(self):
            raise bad.exc
    return Holder()


SCALAR = {
    "_isscalar": lambda m, x, y, b, X, bad: vz._isscalar(bad),
    "_geterrormsg": lambda m, x, y, b, X, bad: vz._geterrormsg(fields_raise(bad)),
    "Var.LB": lambda m, x, y, b, X, bad: set_attr(x, "LB", bad),
    "Model.setAttr": lambda m, x, y, b, X, bad: m.setAttr("LB", [x], bad),
    "indicator rhs": lambda m, x, y, b, X, bad: m.addGenConstrIndicator(b, True, x, "<", bad),
    "max constant": lambda m, x, y, b, X, bad: m.addGenConstrMax(y, [x, bad]),
}
MATRIX = {
    "MVar power": lambda m, x, y, b, X, bad: X ** bad,
    "MVar.LB": lambda m, x, y, b, X, bad: set_attr(X, "LB", bad),
    "MLinExpr scale": lambda m, x, y, b, X, bad: (X + 0.0) * bad,
}


@pytest.mark.parametrize("exc", [KeyboardInterrupt, MemoryError])
@pytest.mark.parametrize("call", [*SCALAR.values(), *MATRIX.values()],
                         ids=[*SCALAR, *MATRIX])
def test_conversion_errors_propagate(parts, call, exc):
    with pytest.raises(exc):
        call(*parts, Raising(exc))


FALLEN_BACK = {
    "_isscalar": (None, False),
    "_geterrormsg": (None, ""),
    "Var.LB": (AttributeError, "Attribute 'LB' takes double value"),
    "Model.setAttr": (TypeError, "has no len()"),
    "indicator rhs": (vz.VelrixError, "Invalid rhs argument"),
    "max constant": (vz.VelrixError, "Invalid data in vars array"),
    "MVar power": (TypeError, "unsupported operand type"),
    "MVar.LB": (AttributeError, "Use scalar or ndarray to set attribute"),
    "MLinExpr scale": (TypeError, "unsupported operand type"),
}


@pytest.mark.parametrize("name", [*SCALAR, *MATRIX])
def test_ordinary_conversion_errors_take_the_other_road(parts, name):
    call = {**SCALAR, **MATRIX}[name]
    exc, text = FALLEN_BACK[name]
    bad = Raising(ValueError("conversion"))
    if exc is None:
        assert call(*parts, bad) == text
        return
    with pytest.raises(exc, match=text):
        call(*parts, bad)
