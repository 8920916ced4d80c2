import math

import pytest
import vivazade as vz
from vivazade import VRX


def test_defaults_and_positions(m):
    x = m.addVar()
    y = m.addVar()
    assert (x._colno, y._colno) == (0, 1)
    assert x._cmodel is m._cmodel
    m.update()
    assert (x.LB, x.UB, x.Obj, x.VType, x.VarName) == (0.0, math.inf, 0.0, "C", "")
    assert m.getVars() == [x, y]


def test_update_mode_0_not_yet_added(m0):
    x, y = m0.addVar(), m0.addVar()
    assert (x._colno, y._colno) == (-1, -1)
    m0.update()
    assert (x._colno, y._colno) == (0, 1)


def test_arguments_by_position_and_keyword(m):
    x = m.addVar(-1, 5, 2.5, "INTEGER", "x1")
    y = m.addVar(lb=-math.inf, vtype=["B"], name=b"y1")
    m.update()
    assert (x.LB, x.UB, x.Obj, x.VType, x.VarName) == (-1.0, 5.0, 2.5, "I", "x1")
    assert (y.LB, y.VType, y.VarName) == (-math.inf, "B", "y1")


@pytest.mark.parametrize("kw, exc, text", [
    (dict(vtype=b"B"), TypeError, "ord() expected string of length 1, but int found"),
    (dict(vtype=""), IndexError, None),
    (dict(vtype=["CC"]), ValueError,
     "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    (dict(vtype=[b"CC"]), TypeError, "ord() expected a character, but string of length 2 found"),
    (dict(name=None), AttributeError, None),
    (dict(lb="1"), TypeError, None),
    (dict(obj=None), TypeError, None),
])
def test_argument_errors_add_nothing(m, kw, exc, text):
    with pytest.raises(exc) as info:
        m.addVar(**kw)
    if text:
        assert str(info.value) == text
    m.update()
    assert m.NumVars == 0 and m.getVars() == []


def test_too_many_arguments(m):
    with pytest.raises(TypeError, match=r"addVar\(\) takes at most 7 positional arguments \(8 given\)"):
        m.addVar(0, 1, 0, "C", "x", None, 5)


def test_column_normalised_in_place(m):
    x = m.addVar()
    c = m.addConstr(x <= 4)
    d = m.addConstr(x >= 0)
    col = vz.Column([1.0, 2.0, 0.0], [c, c, d])
    y = m.addVar(column=col)
    assert col.size() == 1 and col.getCoeff(0) == 3.0
    m.update()
    assert m.getCoeff(c, y) == 3.0
    assert m.getCoeff(d, y) == 0.0


def test_column_with_constraint_not_added(m0):
    x = m0.addVar()
    m0.update()
    c = m0.addConstr(x <= 1)
    with pytest.raises(vz.VelrixError) as info:
        m0.addVar(column=vz.Column(1.0, c))
    assert info.value.errno == VRX.ERROR_NOT_IN_MODEL
    assert str(info.value) == "Constraint not in model"
    m0.update()
    assert m0.NumVars == 1


def test_disposed_model(m):
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m.addVar()


@pytest.mark.parametrize("value", [math.inf, -math.inf, 1e100, math.nan])
def test_library_refuses_unusable_coefficients(m, value):
    x = m.addVar()
    c = m.addConstr(x <= 1)
    with pytest.raises(vz.VelrixError) as info:
        m.addVar(obj=value)
    assert info.value.errno == VRX.ERROR_INVALID_ARGUMENT
    assert "objective coefficient" in str(info.value)
    with pytest.raises(vz.VelrixError) as info:
        m.addConstr(value * x <= 1)
    assert info.value.errno == VRX.ERROR_INVALID_ARGUMENT
    assert "coefficient in constraint" in str(info.value)
    with pytest.raises(vz.VelrixError):
        m.addVar(column=vz.Column([value], [c])) if not math.isnan(value) else m.chgCoeff(c, x, value)
    with pytest.raises(vz.VelrixError):
        m.addQConstr(value * x * x <= 1)
    m.update()
    assert (m.NumVars, m.NumConstrs, m.NumQConstrs) == (1, 1, 0)


@pytest.mark.parametrize("value", [math.inf, -math.inf, 1e100, -2e100])
def test_library_refuses_infinite_objective_through_attributes(m, value):
    x = m.addVar(obj=1.0)
    m.update()
    with pytest.raises((AttributeError, vz.VelrixError), match="infinite objective coefficient"):
        x.Obj = value
    m.update()
    assert x.Obj == 1.0
