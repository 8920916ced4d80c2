"""TempConstr and the comparisons of LinExpr."""
import pytest

import vivazade


class MatrixStandIn:
    """Records the subtraction the matrix rule performs."""

    def __init__(self, tag):
        self.tag = tag

    def __sub__(self, other):
        return ("diff", self.tag, other)

    def __rsub__(self, other):
        return ("rdiff", other, self.tag)

    def item(self):
        return self.tag


class GenStandIn:
    pass


@pytest.fixture
def matrix(vz, monkeypatch):
    for name in ("MVar", "MLinExpr", "MQuadExpr"):
        monkeypatch.setattr(vivazade, name, type(name, (MatrixStandIn,), {}), raising=False)
    monkeypatch.setattr(vivazade, "GenExpr", GenStandIn, raising=False)
    return vivazade


def fields(tc):
    return tc._lhs, tc._sense, tc._rhs


def test_comparisons_store_operands_themselves(vz, xyz):
    x, y, _ = xyz
    e = x + 2 * y
    f = vz.LinExpr(y)
    for tc, sense, rhs in ((e <= 3, "<", 3), (e >= f, ">", f), (e == [1, 2], "=", None),
                           (3 <= e, ">", 3), (3 >= e, "<", 3), (3 == e, "=", 3)):
        assert type(tc) is vz.TempConstr
        assert tc._lhs is e and tc._sense == sense
        if rhs is not None:
            assert tc._rhs is rhs
    assert type((e <= 3)._rhs) is int
    tc = e <= "text"
    assert tc._rhs == "text"
    e += x  # the record holds the expression itself
    assert tc._lhs.size() == 3


def test_none_ne_and_strict_comparisons(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr(x)
    assert (e == None) is False  # noqa: E711
    assert (None == e) is False  # noqa: E711
    for op in (lambda: e != None, lambda: e != 1, lambda: 1 != e):  # noqa: E711
        with pytest.raises(vz.VelrixError) as ei:
            op()
        assert (ei.value.errno, str(ei.value)) == (0, "Inequality constraints not supported")
    for op in (lambda: e < 1, lambda: e > 1, lambda: 1 < e):
        with pytest.raises(NotImplementedError) as ei:
            op()
        assert str(ei.value) == ""


def test_refused_record_operations(vz, xyz):
    x, y, _ = xyz
    with pytest.raises(vz.VelrixError) as ei:
        1 <= x <= 2
    assert (ei.value.errno, str(ei.value)) == (
        0, 'Constraint has no bool value (are you trying "lb <= expr <= ub"?)')
    for op in (lambda: (x <= 1) <= 2, lambda: (x <= 1) >= 2, lambda: 2 >= (x <= 1)):
        with pytest.raises(vz.VelrixError) as ei:
            op()
        assert str(ei.value) == "Constraint comparison not implemented"
    a, b = x <= 1, x <= 1
    assert (a == b) is False and (a == a) is True and a != b
    with pytest.raises(TypeError):
        a < b
    assert isinstance(hash(a), int)


def test_indicator_and_text(vz, xyz):
    x, y, _ = xyz
    cond = x == 1
    impl = x + y <= 3
    ind = cond >> impl
    assert fields(ind) == (cond, "I", impl)
    assert repr(impl) == "<velrix.TempConstr: x + y <= 3>"
    assert str(x >= 2.5) == "<velrix.TempConstr: x >= 2.5>"
    assert repr(ind) == ("<velrix.TempConstr: <velrix.TempConstr: x == 1> == "
                         "<velrix.TempConstr: x + y <= 3>>")
    assert repr(x <= y) == "<velrix.TempConstr: x <= <velrix.Var y>>"


def test_constructor_by_keywords_and_count(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr(x)
    a = vz.TempConstr(lhs=e, sense="<", rhs=2)
    b = vz.TempConstr(e, "<", 2)
    assert fields(a) == fields(b)
    assert set(vars(a)) == {"_lhs", "_sense", "_rhs"}
    with pytest.raises(TypeError):
        vz.TempConstr(e, "<")


def test_matrix_rule(matrix, xyz):
    vz = matrix
    x, _, _ = xyz
    m = vz.MVar("m")
    tc = vz.TempConstr(m, "<", 3)
    assert fields(tc) == (("diff", "m", 3), "<", 0.0) and type(tc._rhs) is float
    tc = x <= m
    lhs, sense, rhs = fields(tc)
    assert lhs[0] == "rdiff" and lhs[2] == "m" and sense == "<" and rhs == 0.0
    assert lhs[1].getVar(0) is x
    g = GenStandIn()
    tc = vz.TempConstr(vz.MVar(x), "=", g)
    assert tc._rhs is g and tc._lhs.size() == 1 and tc._lhs.getVar(0) is x
    ml = vz.MLinExpr("l")
    assert fields(vz.LinExpr(x) >= ml)[0][0] == "rdiff"
