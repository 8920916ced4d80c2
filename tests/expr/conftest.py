"""Stand-ins for the classes the expression code looks up in the module
namespace (Var, QuadExpr, matrix classes), bound for the duration of a test."""
import pytest

import vivazade


class FakeModel:
    """A model capsule stand-in: the expression code only compares identity."""


class StandInVar:
    """The fields and methods of a variable handle that expressions use."""

    def __init__(self, name, colno, model=None, x=None, state="placed"):
        self._cmodel = model
        self._colno = colno
        self._name = name
        self._x = x
        self._state = state

    def _safename(self):
        if self._state == "pending":
            return ("*Awaiting Model Update*", True, False)
        if self._state == "removed":
            return ("*Removed*", False, True)
        return (self._name, False, False)

    def sameAs(self, other):
        return isinstance(other, StandInVar) and (
            self._cmodel is other._cmodel and self._colno == other._colno)

    def __repr__(self):
        return "<velrix.Var %s>" % self._name

    def __hash__(self):
        return hash(self._colno)

    def __getattr__(self, name):
        if name.lower() == "x":
            if self._x is None:
                raise AttributeError("Unable to retrieve attribute 'X'")
            return self._x
        raise AttributeError(name)


class StandInQuad:
    """Records how LinExpr hands a product to the quadratic type."""

    def __init__(self, arg=None):
        self.base = arg
        self.factor = None

    def _mul(self, other):
        self.factor = other

    def __radd__(self, other):
        q = StandInQuad(self.base)
        q.added = other
        return q

    __add__ = __radd__

    def __iadd__(self, other):
        self.items = getattr(self, "items", []) + [other]
        return self


_installed = set()


@pytest.fixture
def vz(monkeypatch):
    monkeypatch.setattr(vivazade, "Var", StandInVar, raising=False)
    if StandInVar not in _installed:
        vivazade._install_var_operators(StandInVar)
        _installed.add(StandInVar)
    return vivazade


@pytest.fixture
def model():
    return FakeModel()


@pytest.fixture
def xyz(vz, model):
    return (StandInVar("x", 0, model, x=2.0), StandInVar("y", 1, model, x=3.0),
            StandInVar("z", 2, model, x=5.0))


def read_terms(e):
    """(constant, [(coef, var), ...]) of an expression, read through its API."""
    n = e.size()
    return e.getConstant(), [(e.getCoeff(i), e.getVar(i)) for i in range(n)]


@pytest.fixture
def terms():
    return read_terms


@pytest.fixture(name="StandInVar")
def standin_var_class(vz):
    return StandInVar


@pytest.fixture(name="FakeModel")
def fake_model_class():
    return FakeModel


@pytest.fixture(name="StandInQuad")
def standin_quad_class(vz, monkeypatch):
    """Binds the recording stand-in as QuadExpr: the linear code looks the
    class up at each call."""
    monkeypatch.setattr(vivazade, "QuadExpr", StandInQuad)
    return StandInQuad


class PVar:
    """A picklable handle stand-in for the pickling tests (module level, so
    pickle finds it)."""

    def __init__(self, j):
        self._cmodel = None
        self._colno = j

    def __hash__(self):
        return hash(self._colno)


@pytest.fixture
def pvar(vz, monkeypatch):
    monkeypatch.setattr(vivazade, "Var", PVar)
    if not getattr(PVar, "_ops", False):
        vivazade._install_var_operators(PVar)
        PVar._ops = True
    return PVar
