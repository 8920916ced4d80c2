import warnings

import pytest
import vivazade as vz
from vivazade import VRX


@pytest.fixture
def xy(m):
    return m.addVar(name="x"), m.addVar(name="y")


def names(m):
    m.update()
    return [c.ConstrName for c in m.getConstrs()]


def test_naming_rules(m, xy):
    x, y = xy
    m.addConstr(x + y <= 1, "pos")
    m.addConstr(x + y <= 1, "pos2", name="kw")
    m.addConstr(x + y <= 1, name="kw2")
    m.addConstr(x + y <= 1)
    assert names(m) == ["pos", "pos2", "kw2", ""]


def test_rhs_never_read_for_tempconstr(m, xy):
    x, _ = xy
    c = m.addConstr(x <= 1, None, 5)
    m.update()
    assert c.RHS == 1.0


@pytest.mark.parametrize("rhs, text", [
    ((1, 2), "Range constraint requires a list [lb,ub]"),
    ([1, 2, 3], "Range constraint requires two values"),
    ([1, "a"], "Range constraint requires numeric values"),
])
def test_range_errors(m, xy, rhs, text):
    x, y = xy
    tc = vz.TempConstr(x + y, "=", rhs)
    with pytest.raises(vz.VelrixError) as info:
        m.addConstr(tc)
    assert (info.value.errno, str(info.value)) == (VRX.ERROR_INVALID_ARGUMENT, text)


def test_range_through_addrange(m, xy):
    x, y = xy
    c = m.addConstr(x + y == [1, 2], "ignored")
    m.update()
    assert c.ConstrName == ""
    assert m.NumVars == 3 and (m.getVars()[2].LB, m.getVars()[2].UB) == (1.0, 2.0)


@pytest.mark.parametrize("lower, upper, counted", [
    (1, 2, True), (-1e30, 1e30, True), (float("-inf"), 5, False), (-1e25, 5, False),
    (0, 1e25, False),
])
def test_range_slack_count(m, xy, lower, upper, counted):
    x, _ = xy
    m.addRange(x, lower, upper)
    m.update()
    assert m.NumVars == 2 + counted
    assert len(m.getVars()) == m.NumVars


def test_range_refused_counts_nothing(m, other, xy):
    x, _ = xy
    z = other.addVar()
    with pytest.raises(vz.VelrixError):
        m.addRange(x + z, 0, 1)
    m.update()
    assert m.NumVars == 2 and len(m.getVars()) == 2


def test_quadratic_range(m, xy):
    x, y = xy
    with pytest.raises(vz.VelrixError) as info:
        m.addRange(x * x, 0, 1)
    assert (info.value.errno, str(info.value)) == (VRX.ERROR_INVALID_ARGUMENT,
                                                    "Quadratic range constraints are not supported")
    q = m.addRange(x * x + 1, 2, float("inf"))
    m.update()
    assert m.NumVars == 2 and m.NumQConstrs == 1
    assert (q.QCSense, q.QCRHS) == (">", 1.0)


def test_bool_forms(m):
    t = m.addConstr(True, "t")
    f = m.addConstr(1 > 2)
    lt = m.addConstr(True, "<")
    m.update()
    assert [(c.ConstrName, c.Sense, c.RHS) for c in (t, f, lt)] == [
        ("t", "<", 0.0), ("", "<", -1.0), ("<", "<", 0.0)]
    for args, kw in [((True, "<", 1), {}), ((True, "<"), {"name": "n"})]:
        with pytest.raises(vz.VelrixError) as info:
            m.addConstr(*args, **kw)
        assert (info.value.errno, str(info.value)) == (0, "Invalid argument to Model.addConstr")


def test_none_lhs(m):
    with pytest.raises(vz.VelrixError) as info:
        m.addConstr(None)
    assert (info.value.errno, str(info.value)) == (
        VRX.ERROR_INVALID_ARGUMENT, "Invalid None value for lhs when calling Model.addConstr")
    with pytest.raises(vz.VelrixError, match="Model.addQConstr"):
        m.addQConstr(None)


def test_explicit_form_warns(m, xy):
    x, y = xy
    with pytest.warns(DeprecationWarning, match="Deprecated, pass a TempConstr or use Model.addLConstr"):
        c = m.addConstr(x + y, "<", 1)
    m.update()
    assert (c.Sense, c.RHS) == ("<", 1.0)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            m.addConstr(x + y, "<", 1)
        with pytest.raises(TypeError):
            m.addConstr(x + y, "<")
    m.update()
    assert m.NumConstrs == 1


@pytest.mark.parametrize("lhs", [lambda x, y: x + 1, lambda x, y: x, lambda x, y: x * y])
def test_expression_without_comparison_says_so(m, xy, lhs):
    with pytest.raises(TypeError) as info:
        m.addConstr(lhs(*xy))
    assert any("no comparison (<=, >=, ==)" in note for note in info.value.__notes__)
    m.update()
    assert m.NumConstrs == 0 and m.NumQConstrs == 0


def test_genexpr_and_indicator_refusals(m, xy):
    x, y = xy
    tc_left = (x + y == 1) >> (y <= 3)
    with pytest.raises(vz.VelrixError, match="Indicator constraints can only be triggered"):
        m.addConstr(tc_left)
    with pytest.raises(vz.VelrixError, match="Indicator constraints can only be triggered"):
        m.addConstr((x >= 1) >> (y <= 3))


def test_addqconstr_forms(m, xy):
    x, y = xy
    q = m.addQConstr(x * x + y * y <= 1, "q")
    c = m.addQConstr(x + y <= 1)
    t = m.addQConstr(True, "ignored")
    e = m.addQConstr(x * x, "<", 1)
    assert q._qconstrno == -1 and isinstance(c, vz.Constr) and isinstance(e, vz.QConstr)
    m.update()
    assert q.QCName == "q" and t.ConstrName == "" and (e.QCSense, e.QCRHS) == ("<", 1.0)


@pytest.mark.parametrize("args, kw", [
    ((None,), {}), ((1.0,), {"sense": "<"}), ((), {}),
])
def test_addlconstr_failures_replaced(m, xy, args, kw):
    if not args and not kw:
        with pytest.raises(TypeError):
            m.addLConstr()
        return
    with pytest.raises(vz.VelrixError) as info:
        m.addLConstr(*args, **kw)
    assert (info.value.errno, str(info.value)) == (0, "Invalid argument to Model.addLConstr")
    assert info.value.__context__ is not None


def test_addlconstr_forms(m, xy):
    x, y = xy
    a = m.addLConstr(x + 2 * y + 1, ">", y + 3, "a")
    b = m.addLConstr(x <= 4, "b")
    c = m.addLConstr(True)
    d = m.addLConstr(2, "=", 2)
    with pytest.raises(vz.VelrixError) as info:
        m.addLConstr(x <= 4, "b", name="n")
    assert str(info.value.__context__) == "Invalid sense or name to Model.addLConstr"
    m.update()
    e = m.getRow(a)
    assert [(e.getVar(i).VarName, e.getCoeff(i)) for i in range(e.size())] == [("x", 1.0), ("y", 1.0)]
    assert (a.Sense, a.RHS, b.ConstrName, b.RHS, c.RHS, d.Sense, d.RHS) == (
        ">", 2.0, "b", 4.0, 0.0, "=", 0.0)


@pytest.mark.parametrize("expr_const, lower, upper", [
    (0.0, 0.0, 9.9995e24),   # just below the range limit, yet unbounded for the library
    (0.0, -9.9995e24, 0.0),
    (5e21, 0.0, 1e30),       # a large constant moves the clamped side inward
    (-5e21, -1e30, 0.0),
])
def test_range_slack_count_matches_the_library(m, xy, expr_const, lower, upper):
    x, _ = xy
    m.addRange(x + expr_const, lower, upper)
    m.update()  # the registry must hold exactly the columns the library added
    assert len(m.getVars()) == m.NumVars
