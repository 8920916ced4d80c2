"""Module code takes its direct path only while a name a user can rebind (a
module global, a member of one of the module's classes) still holds what
start-up made; once rebound, the new object is used, and restoring the name
brings the original behaviour back.

One row per watched name: `rebound(new, seen)` is what the name is bound to
(recording its calls in `seen`), `act(env)` the operation that reads the name,
`uses_new(result, seen)` what shows the new object was used and
`uses_original(result, seen)` what shows the original was used again after
restoring.  Each row rebinds twice, to two different objects, so a check that
remembered the first rebinding cannot pass for the second.
"""
import fractions

import pytest

import vivazade as vz


@pytest.fixture(scope="module")
def env():
    e = vz.Env(empty=True)
    e.setParam("OutputFlag", 0)
    e.start()
    m = vz.Model(env=e)
    x, y = m.addVar(name="x"), m.addVar(name="y")
    m.update()
    yield {"env": e, "m": m, "x": x, "y": y}
    m.dispose()
    e.dispose()


class Stranger:
    """An object of no class of the module."""


def fresh_subclass(base):
    """A new class derived from `base` at each rebinding, noted in `seen`."""
    def make(seen):
        cls = type("My" + base.__name__, (base,), {})
        seen.append(cls)
        return cls
    return make


def subclass_of(name):
    return lambda seen: fresh_subclass(getattr(vz, name))(seen)


def recording(name):
    """A function that records its argument and calls the original."""
    def make(seen):
        original = getattr(vz, name)

        def fn(*args):
            seen.append(args)
            return original(*args)
        return fn
    return make


def recording_member(name):
    def make(seen):
        original = getattr(dict, name)

        def fn(self, *args):
            seen.append(args)
            return original(self, *args)
        return fn
    return make


class QuadStandIn:
    """What the product of two linear operands is handed to as QuadExpr."""

    def __init__(self, e):
        self.e = e

    def _mul(self, other):
        self.other = other


class MatrixStandIn:
    def __rsub__(self, other):
        return ("difference", other)


def tupledict_like(seen):
    class Like(dict):
        def values(self):
            seen.append("values")
            return dict.values(self)
    return Like


def accepted_as_bound(make, kind):
    """act, uses_new and uses_original of a name whose class the module
    requires of an argument: `make(obj)` for an instance of the class bound
    now (a Stranger before), which makes a one-term `kind` once the name is
    bound to that class and is refused otherwise."""
    def act(c, seen):
        try:
            return make(seen[-1]() if seen else Stranger())
        except vz.VelrixError as e:
            return e
    return (act, lambda r, seen: isinstance(r, kind) and r.size() == 1,
            lambda r, seen: isinstance(r, vz.VelrixError))


ROWS = [
    # (owner, name, rebound(seen), act(ctx, seen), uses_new, uses_original)
    pytest.param(
        vz, "TempConstr", subclass_of("TempConstr"),
        lambda c, seen: c["x"] + 2 * c["y"] <= 3,
        lambda r, seen: type(r) is seen[-1],
        lambda r, seen: type(r) is vz.TempConstr and r._rhs == 3,
        id="TempConstr"),
    pytest.param(vz, "Var", fresh_subclass(Stranger),
                 *accepted_as_bound(lambda o: vz.LinExpr([(1.0, o)]), vz.LinExpr), id="Var"),
    pytest.param(
        vz, "_isscalar", recording("_isscalar"),
        lambda c, seen: vz.LinExpr(fractions.Fraction(1, 2)).getConstant(),
        lambda r, seen: r == 0.5 and any(
            a == (fractions.Fraction(1, 2),) for a in seen),
        lambda r, seen: r == 0.5,
        id="_isscalar"),
    pytest.param(
        vz, "QuadExpr", fresh_subclass(QuadStandIn),
        lambda c, seen: vz.LinExpr(c["x"]) * c["y"],
        lambda r, seen: type(r) is seen[-1] and r.other is not None,
        lambda r, seen: type(r) is vz.QuadExpr and r.size() == 1,
        id="QuadExpr"),
    pytest.param(
        vz, "MLinExpr", fresh_subclass(MatrixStandIn),
        lambda c, seen: c["x"] + 2 * c["y"] <= (seen[-1]() if seen else MatrixStandIn()),
        lambda r, seen: r._rhs == 0.0 and r._lhs[0] == "difference",
        lambda r, seen: not isinstance(r._lhs, tuple),
        id="MLinExpr"),
    pytest.param(
        vz, "tupledict", tupledict_like,
        lambda c, seen: _quicksum_of_like(seen),
        lambda r, seen: r == 5.0 and "values" in seen,
        lambda r, seen: r == 5.0,
        id="tupledict in quicksum"),
    pytest.param(vz, "Constr", fresh_subclass(Stranger),
                 *accepted_as_bound(lambda o: vz.Column(1.0, o), vz.Column), id="Constr"),
    pytest.param(
        vz, "_stringtobytes", recording("_stringtobytes"),
        lambda c, seen: c["env"].setParam("LogFile", ""),
        lambda r, seen: ("",) in seen,
        lambda r, seen: True,
        id="_stringtobytes"),
    pytest.param(
        vz.tupledict, "__getitem__", recording_member("__getitem__"),
        lambda c, seen: _selected(),
        lambda r, seen: r == [5.0, 6.0] and ((1, 2),) in seen and ((1, 3),) in seen,
        lambda r, seen: r == [5.0, 6.0],
        id="tupledict.__getitem__"),
    pytest.param(
        vz.tupledict, "__setitem__", recording_member("__setitem__"),
        lambda c, seen: _stored(),
        lambda r, seen: r == {(1, 2): 5.0} and ((1, 2), 5.0) in seen,
        lambda r, seen: r == {(1, 2): 5.0},
        id="tupledict.__setitem__"),
]


_TD = vz.tupledict({(1, 2): 5.0, (1, 3): 6.0, (2, 2): 7.0})


def _selected():
    return _TD.select(1, "*")


def _stored():
    td = vz.tupledict()
    td[1, 2] = 5.0
    return dict(td)


def _quicksum_of_like(seen):
    # a tupledict (or what the name holds) is summed as its values, with a
    # deprecation warning
    d = vz.tupledict({(1,): 5.0})
    with pytest.warns(DeprecationWarning):
        return vz.quicksum(d).getConstant()


@pytest.mark.parametrize("owner, name, rebound, act, uses_new, uses_original", ROWS)
def test_rebinding_is_honoured(env, monkeypatch, owner, name, rebound, act, uses_new,
                               uses_original):
    original = getattr(owner, name, None)  # the matrix classes may be unbound
    seen = []
    # Before: the original is used (and a first run fills any cache).
    for _ in range(2):
        assert uses_original(act(env, []), [])
    for _ in range(2):  # two different replacements in turn
        seen.clear()
        monkeypatch.setattr(owner, name, rebound(seen), raising=False)
        result = act(env, seen)
        assert uses_new(result, seen)
    monkeypatch.undo()
    assert getattr(owner, name, None) is original
    seen.clear()
    assert uses_original(act(env, seen), seen)
    assert seen == []  # the replacement is no longer reached
