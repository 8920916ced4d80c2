import pytest
import vivazade as vz
from vivazade import VRX

INF = VRX.INFINITY


@pytest.fixture
def xy(m):
    return m.addVar(name="x"), m.addVar(name="y")


def row(m, c):
    m.update()
    e = m.getRow(c)
    return [(e.getVar(i).VarName, e.getCoeff(i)) for i in range(e.size())], c.Sense, c.RHS


def test_number_gives_empty_plain_row(m):
    c = m._Model__addConstr(3.0, VRX.LESS_EQUAL, -INF, 5.0, "")
    assert row(m, c) == ([], "<", 2.0)


def test_var_gives_one_term(m, xy):
    c = m._Model__addConstr(xy[0], ">", -INF, 0.0, "c")
    assert row(m, c) == ([("x", 1.0)], ">", 0.0)
    assert c.ConstrName == "c"


def test_constant_moves_to_rhs(m, xy):
    x, y = xy
    c = m._Model__addConstr(x + 2 * y + 2, "<", -INF, 0.0, "")
    assert row(m, c) == ([("x", 1.0), ("y", 2.0)], "<", -2.0)


def test_repeated_variable_merged_by_library(m, xy):
    x, _ = xy
    c = m._Model__addConstr(x + x, "=", -INF, 4.0, "")
    assert row(m, c) == ([("x", 2.0)], "=", 4.0)


def test_range_shifted_by_constant(m, xy):
    x, y = xy
    c = m.addRange(x + y + 3, 1.0, 2.0)
    m.update()
    # a range row with both sides finite: the slack column takes the bounds
    assert m.NumVars == 3
    slack = m.getVars()[2]
    assert (slack.LB, slack.UB) == (-2.0, -1.0)
    assert c.RHS == 0.0 and c.Sense == "="


def test_lower_shifted_to_minus_infinity_gives_plain_row(m, xy):
    x, _ = xy
    c = m._Model__addConstr(x + 6e99, ">", -5e99, 0.0, "")
    assert row(m, c) == ([("x", 1.0)], ">", -6e99)


def test_expression_flattened_in_place_value_kept(m, xy):
    x, y = xy
    e = vz.quicksum([x] * 300) + y
    before = str(e)
    m.addConstr(e <= 1)
    assert str(e) == before


@pytest.mark.parametrize("bad", [None, "abc", [1, 2]])
def test_invalid_expression(m, bad):
    with pytest.raises(vz.VelrixError) as info:
        m._Model__addConstr(bad, "<", -INF, 0.0, "")
    assert (info.value.errno, str(info.value)) == (0, "Invalid argument to Model.addConstr")


def test_variables_not_in_model(m, m0, other):
    x = m.addVar()
    z = other.addVar()
    removed = m.addVar()
    m.update()
    m.remove(removed)
    m.update()
    pending0 = m0.addVar()
    for bad_model, e in [(m, x + z), (m, x + removed), (m0, 1 * pending0)]:
        with pytest.raises(vz.VelrixError) as info:
            bad_model.addConstr(e <= 1)
        assert (info.value.errno, str(info.value)) == (VRX.ERROR_NOT_IN_MODEL,
                                                        "Variable not in model")
    q = x * z
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.addConstr(q <= 1)
    m.update()
    assert (m.NumConstrs, m.NumQConstrs) == (0, 0)


def test_removal_pending_variable_accepted(m, xy):
    x, y = xy
    m.update()
    m.remove(y)
    c = m.addConstr(x + y <= 1)
    assert c._rowno == 0


def test_handle_states(m, m0):
    x = m.addVar()
    c1, c2 = m.addConstr(x <= 1), m.addConstr(x >= 0)
    q = m.addConstr(x * x <= 1)
    assert (c1._rowno, c2._rowno, q._qconstrno) == (0, 1, -1)
    y = m0.addVar()
    m0.update()
    assert m0.addConstr(y <= 1)._rowno == -1


def test_bad_sense_and_name(m, xy):
    x, _ = xy
    with pytest.raises(ValueError):
        m._Model__addConstr(x, ["<="], -INF, 0.0, "")
    with pytest.raises(IndexError):
        m._Model__addConstr(x, "", -INF, 0.0, "")
    with pytest.raises(AttributeError):
        m._Model__addConstr(x, "<", -INF, 0.0, None)
    m.update()
    assert m.NumConstrs == 0
