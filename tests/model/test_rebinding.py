"""Every name the handles and the model take a direct path for while it is
the one defined at start-up: rebound once, the new one is used; put back,
the original behaviour returns."""
import pytest
import vivazade as vz


@pytest.fixture
def model(env):
    m = vz.Model(env=env)
    x = m.addVar(lb=1.0, ub=3.0, name="x")
    m.addConstr(x >= 2.0, name="c")
    m.update()
    yield m
    m.dispose()


def _var_class(m, calls):
    base = vz.Var

    class Seen(base):
        def __init__(self, cmodel, colno):
            calls.append(colno)
            super().__init__(cmodel, colno)

    def use():
        return type(m.addVar())

    return (vz, "Var", Seen), use, lambda got: got is Seen and calls


def _getattr_global(m, calls):
    def fake(obj, attrname):
        calls.append(attrname)
        return 42.0

    return (vz, "_getattr", fake), lambda: m.getVars()[0].LB, lambda got: got == 42.0


def _handle_getattr(m, calls):
    def fake(self, attrname):
        calls.append(attrname)
        return -1.0

    return (vz.Var, "getAttr", fake), lambda: m.getVars()[0].UB, lambda got: got == -1.0


def _field_descriptor(m, calls):
    # A class member of the index field's name: the update must go through
    # it instead of the instance's own storage.
    def get(h):
        calls.append(h)
        return h.__dict__["_colno"]

    def put(h, value):
        h.__dict__["_colno"] = value

    def use():
        v = m.addVar()
        m.update()
        m.remove(v)
        m.update()
        return m.NumVars

    return (vz.Var, "_colno", property(get, put)), use, lambda got: got == 1 and calls


def _owns_member(m, calls):
    def owns(self, obj):
        calls.append(obj)
        return True

    def use():
        return m.getAttr("LB", m.getVars())

    return (vz.Model, "_owns", owns), use, lambda got: got == [1.0] and calls


def _getvars_member(m, calls):
    def getvars(self):
        calls.append(self)
        return []

    return (vz.Model, "getVars", getvars), lambda: m.getAttr("LB"), lambda got: got == [] and calls


@pytest.mark.parametrize("case", [_var_class, _getattr_global, _handle_getattr,
                                  _field_descriptor, _owns_member, _getvars_member])
def test_a_rebound_name_is_used_and_the_original_comes_back(model, case, monkeypatch):
    calls = []
    (owner, name, replacement), use, rebound_used = case(model, calls)
    before = use()
    monkeypatch.setattr(owner, name, replacement, raising=False)
    assert rebound_used(use())
    monkeypatch.undo()
    calls.clear()
    again = use()
    assert not calls
    assert again == before
