"""The seventeen operators of Var."""
import math

import pytest


def names(terms, e):
    c, ts = terms(e)
    return c, [(k, v._name) for k, v in ts]


def test_sums_and_differences(vz, xyz, terms):
    x, y, _ = xyz
    assert names(terms, x + y) == (0.0, [(1.0, "x"), (1.0, "y")])
    assert names(terms, x + 2) == names(terms, 2 + x) == (2.0, [(1.0, "x")])
    assert names(terms, x - x) == (0.0, [(1.0, "x"), (-1.0, "x")])
    assert names(terms, 5 - x) == (5.0, [(-1.0, "x")])
    assert names(terms, x - vz.LinExpr(2, y)) == (0.0, [(1.0, "x"), (-2.0, "y")])
    assert names(terms, vz.LinExpr(2, y) - x) == (0.0, [(2.0, "y"), (-1.0, "x")])
    z = x
    z += y
    assert type(z) is vz.LinExpr and type(x).__name__ == "StandInVar"
    z = x
    z -= 1
    assert names(terms, z) == (-1.0, [(1.0, "x")])
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        x + math.nan


def test_products(vz, xyz, terms, StandInQuad):
    x, y, _ = xyz
    for r in (2 * x, x * 2, x * "2", x.__mul__(expr=2), x.__rmul__(2)):
        assert names(terms, r) == (0.0, [(2.0, "x")])
    assert names(terms, x * 0) == (0.0, [(0.0, "x")])
    r = x * math.inf
    assert r.getCoeff(0) == math.inf
    assert math.isnan((x * math.nan).getCoeff(0))
    q = x * y
    assert isinstance(q, StandInQuad) and q.factor is y
    assert q.base.getVar(0) is x
    q = x ** 2
    assert isinstance(q, StandInQuad) and q.factor is x
    assert isinstance(x ** 2.0, StandInQuad)
    assert names(terms, x * vz.LinExpr(3)) == (0.0, [(3.0, "x")])


def test_scaling_in_place_forms(vz, xyz, terms):
    x, _, _ = xyz
    z = x
    z *= 3
    assert names(terms, z) == (0.0, [(3.0, "x")])
    for bad in (math.nan, math.inf):
        z = x
        with pytest.raises(vz.VelrixError, match="Multiplier is Nan or Inf"):
            z *= bad
    assert names(terms, -x) == (0.0, [(-1.0, "x")])
    assert names(terms, x / 4) == (0.0, [(0.25, "x")])
    assert names(terms, x.__div__(4)) == (0.0, [(0.25, "x")])
    assert names(terms, x / math.inf) == (0.0, [(0.0, "x")])
    with pytest.raises(vz.VelrixError, match="Multiplier is Nan or Inf"):
        x / math.nan


@pytest.mark.parametrize("divisor, context", [(0, ZeroDivisionError), (-0.0, ZeroDivisionError),
                                              ("a", ValueError), (None, TypeError)])
def test_division_errors(vz, xyz, divisor, context):
    x, y, _ = xyz
    with pytest.raises(vz.VelrixError) as ei:
        x / divisor
    assert (ei.value.errno, str(ei.value)) == (10003, "Divisor must be a constant")
    assert isinstance(ei.value.__context__, context)
    with pytest.raises(vz.VelrixError, match="Divisor must be a constant"):
        x / y


def test_refused_operands(vz, xyz):
    x, _, _ = xyz
    for op in (lambda: x + None, lambda: None + x, lambda: x - [1], lambda: [1] - x,
               lambda: x * None, lambda: x ** 3, lambda: x ** 1, lambda: pow(x, 2, 5),
               lambda: x < 1, lambda: x > 1, lambda: +x, lambda: abs(x), lambda: float(x),
               lambda: x // 2, lambda: x % 2, lambda: 2 / x, lambda: 2 ** x, lambda: x >> 1):
        with pytest.raises(TypeError):
            op()
    assert x.__add__(None) is NotImplemented
    assert x.__iadd__(None) is NotImplemented
    assert x.__pow__(3) is NotImplemented
    assert bool(x) is True
    with pytest.raises(TypeError):
        x.__add__(1, 2)
    with pytest.raises(TypeError):
        x.__le__(other=1)


def test_comparisons(vz, xyz):
    x, y, _ = xyz
    assert (x == None) is False and (x != None) is True  # noqa: E711
    with pytest.raises(vz.VelrixError) as ei:
        x != 1
    assert (ei.value.errno, str(ei.value)) == (0, "Inequality constraints not supported")
    tc = x <= 1
    assert tc._lhs.getVar(0) is x and tc._lhs.size() == 1 and tc._sense == "<" and tc._rhs == 1
    tc = 1 <= x
    assert tc._sense == ">" and tc._rhs == 1 and tc._lhs.getVar(0) is x
    tc = x == y
    assert tc._sense == "=" and tc._rhs is y
    tc = x.__ge__(rhs=3)
    assert tc._sense == ">"
    e = vz.LinExpr(y)
    with pytest.raises(NotImplementedError):
        x < e  # reaches e > x


def test_hash_kept_and_membership(vz, xyz):
    x, y, _ = xyz
    assert hash(x) == hash(x._colno)
    assert x in [x, y]
    with pytest.raises(vz.VelrixError):
        y in [x, y]
    assert {x: 1}[x] == 1


def test_keywords_of_methods(vz, xyz, terms):
    x, y, _ = xyz
    assert names(terms, x.__add__(expr=y))[1] == [(1.0, "x"), (1.0, "y")]
    assert names(terms, x.__truediv__(constant=2))[1] == [(0.5, "x")]
    assert isinstance(x.__pow__(exponent=2), vz.QuadExpr)
    assert names(terms, x.__rsub__(expr=3)) == (3.0, [(-1.0, "x")])
    assert names(terms, x.__neg__())[1] == [(-1.0, "x")]


def test_subclass_of_var(vz, StandInVar, model, terms):
    class Sub(StandInVar):
        pass

    s = Sub("s", 7, model)
    assert names(terms, 2 * s + 1) == (1.0, [(2.0, "s")])
    assert (s <= 2)._sense == "<"


class IntSub(int):
    """An int subclass: the operators' general path for integers."""


@pytest.mark.parametrize("c", [3, -7, 0, 2 ** 53 + 1, -(2 ** 63)])
def test_exact_int_factor_matches_the_general_path(vz, xyz, terms, c):
    x, _, _ = xyz
    for r in (x * c, c * x, x * IntSub(c), IntSub(c) * x):
        assert type(r) is vz.LinExpr and names(terms, r) == (0.0, [(float(c), "x")])
        assert type(terms(r)[1][0][0]) is float


def test_int_too_large_for_a_float(vz, xyz):
    x, _, _ = xyz
    for r in (lambda: x * 10 ** 400, lambda: 10 ** 400 * x):
        with pytest.raises(OverflowError, match="int too large to convert to float"):
            r()
