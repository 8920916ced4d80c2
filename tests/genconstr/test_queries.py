"""The queries: which handles they read (placed, removal pending) and which
they refuse (not yet added, removed, disposed, another model's), and that
they hand back the registry's own handles."""
import pytest
import vivazade as vz
from vivazade import VRX

from gclib import vars_of

NOT_IN_MODEL = (VRX.ERROR_NOT_IN_MODEL, "general constraint not in model")


def refused(fn):
    with pytest.raises(vz.VelrixError) as e:
        fn()
    return (e.value.errno, str(e.value))


def test_index_states(m):
    x, y, z = vars_of(m)[:3]
    g = m.addGenConstrMax(z, [x, y], 1.0)
    assert refused(lambda: m.getGenConstrMax(g)) == NOT_IN_MODEL
    m.update()
    assert m.getGenConstrMax(g) == (z, [x, y], 1.0)
    m.remove(g)
    assert m.getGenConstrMax(g) == (z, [x, y], 1.0)  # removal pending: still there
    m.update()
    assert refused(lambda: m.getGenConstrMax(g)) == NOT_IN_MODEL


def test_handles_are_the_registry_objects(m):
    x, y, z = vars_of(m)[:3]
    g = m.addGenConstrNorm(z, [y, x], 0)
    m.update()
    res, ops, which = m.getGenConstrNorm(g)
    assert res is m.getVars()[2] and ops[0] is m.getVars()[1] and ops[1] is m.getVars()[0]
    assert which == 0.0


def test_another_models_handle_is_refused(m, other):
    x, y, z = vars_of(m)[:3]
    mine = m.addGenConstrAbs(z, x)
    o = other.getVars()[0]
    theirs = other.addGenConstrAbs(o, o)
    m.update()
    other.update()
    assert refused(lambda: m.getGenConstrAbs(theirs)) == NOT_IN_MODEL
    assert m.getGenConstrAbs(mine) == (z, x)


def test_disposed_model_handles_are_refused(m):
    x, y, z = vars_of(m)[:3]
    g = m.addGenConstrAbs(z, x)
    m.update()
    m.dispose()
    assert refused(lambda: m.getGenConstrAbs(g)) == NOT_IN_MODEL


def test_wrong_kind_relays_the_library_code(m):
    x, y, z = vars_of(m)[:3]
    g = m.addGenConstrAbs(z, x)
    m.update()
    with pytest.raises(vz.VelrixError) as e:
        m.getGenConstrMax(g)
    assert e.value.errno == VRX.ERROR_INVALID_ARGUMENT


def test_indicator_values(m):
    x, y, z, b, c = vars_of(m)
    g = m.addGenConstrIndicator(b, True, 3, ">", 5)
    m.update()
    binvar, binval, expr, sense, rhs = m.getGenConstrIndicator(g)
    assert binvar is b and binval == 1 and type(binval) is int
    assert type(expr) is vz.LinExpr and expr.size() == 0 and expr.getConstant() == 0.0
    assert (sense, rhs) == (">", 2.0)


def test_query_help_texts():
    doc = vz.Model.getGenConstrIndicator.__doc__
    assert doc.startswith("ROUTINE:\n  getGenConstrIndicator(genconstr)\n\nPURPOSE:\n"
                          "  Obtain all data associated with a general constraint of type INDICATOR.\n")
