"""LinExpr operators building new objects, with their two-sided dispatch."""
import math
import warnings

import numpy as np
import pytest


@pytest.fixture
def e(vz, xyz):
    x, y, _ = xyz
    r = vz.LinExpr([2, 3], [x, y])
    r.addConstant(1)
    return r


def val(terms, e):
    c, ts = terms(e)
    return c, [(k, v._name) for k, v in ts]


@pytest.mark.parametrize("other, const", [
    (2, 3.0), (2.5, 3.5), (np.float64(2), 3.0), (np.int32(2), 3.0), ("2", 3.0),
    (True, 2.0), (math.inf, math.inf),
])
def test_add_scalar_both_orders(vz, e, other, const, terms):
    for r in (e + other, e.__radd__(other)):
        assert type(r) is vz.LinExpr
        assert val(terms, r) == (const, [(2.0, "x"), (3.0, "y")])
    if not isinstance(other, (str, np.generic)):
        assert val(terms, other + e) == (const, [(2.0, "x"), (3.0, "y")])
    assert val(terms, e) == (1.0, [(2.0, "x"), (3.0, "y")])


def test_one_element_array_follows_the_float_conversion(vz, e, terms):
    a = np.array([2.0])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            float(a)
        except TypeError:
            convertible = False
        else:
            convertible = True
        if convertible:
            assert terms(e.__add__(a))[0] == 3.0
            assert terms(e.__mul__(a))[1][0][0] == 4.0
        else:
            assert e.__add__(a) is NotImplemented
            assert e.__mul__(a) is NotImplemented


def test_add_var_linexpr_and_sum(vz, e, xyz, terms):
    x, y, z = xyz
    r = e + z
    assert val(terms, r) == (1.0, [(2.0, "x"), (3.0, "y"), (1.0, "z")])
    f = vz.LinExpr(4, z) + 2
    assert val(terms, e + f) == (3.0, [(2.0, "x"), (3.0, "y"), (4.0, "z")])
    assert val(terms, sum([e])) == val(terms, e)
    assert val(terms, e - e) == (0.0, [(2.0, "x"), (3.0, "y"), (-2.0, "x"), (-3.0, "y")])
    assert val(terms, 2 - e) == (1.0, [(-2.0, "x"), (-3.0, "y")])
    assert val(terms, e.__rsub__(2)) == (1.0, [(-2.0, "x"), (-3.0, "y")])
    assert val(terms, e - z) == (1.0, [(2.0, "x"), (3.0, "y"), (-1.0, "z")])
    assert val(terms, e - 4) == (-3.0, [(2.0, "x"), (3.0, "y")])


def test_result_of_add_is_independent(vz, e, xyz, terms):
    x, y, z = xyz
    r = e + x
    r += z
    assert e.size() == 2


@pytest.mark.parametrize("other", [None, "abc", [1, 2], np.array([1.0, 2.0]), object()])
def test_refused_operands_raise_type_error(vz, e, other):
    for op in (lambda: e + other, lambda: other + e, lambda: e - other,
               lambda: other - e, lambda: e * other, lambda: other * e):
        with pytest.raises(TypeError):
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                r = op()
                if isinstance(r, np.ndarray):  # numpy's own broadcasting decided
                    raise TypeError
    assert e.__radd__ is not None
    with pytest.raises(TypeError):
        e.__radd__(None)
    assert e.__rsub__(None) is NotImplemented


def test_nan_constant_refused_inf_accepted(vz, e):
    for op in (lambda: e + math.nan, lambda: math.nan + e, lambda: e - math.nan):
        with pytest.raises(vz.VelrixError) as ei:
            op()
        assert (ei.value.errno, str(ei.value)) == (10003, "Constant is Nan")
    assert (e + math.inf).getConstant() == math.inf


def test_quadratic_operand_goes_to_its_reflected_addition(vz, e, StandInQuad):
    q = StandInQuad()
    r = e + q
    assert isinstance(r, StandInQuad) and r.added is e


def test_multiplication_cases(vz, e, xyz, terms, StandInQuad):
    x, y, z = xyz
    assert val(terms, e * 0) == (0.0, [(0.0, "x"), (0.0, "y")])
    assert val(terms, 3 * e) == (3.0, [(6.0, "x"), (9.0, "y")])
    assert val(terms, e * "2") == (2.0, [(4.0, "x"), (6.0, "y")])
    r = vz.LinExpr() * x
    assert type(r) is vz.LinExpr and val(terms, r) == (0.0, [(0.0, "x")])
    assert val(terms, vz.LinExpr(3) * x) == (0.0, [(3.0, "x")])
    assert val(terms, e * vz.LinExpr(2)) == (2.0, [(4.0, "x"), (6.0, "y")])
    q = e * x
    assert isinstance(q, StandInQuad) and q.base is e and q.factor is x
    f = vz.LinExpr(z)
    q = e * f
    assert q.factor is f
    q = e.__rmul__(x)
    assert isinstance(q, StandInQuad)
    q = e ** 2
    assert isinstance(q, StandInQuad) and q.factor is e
    assert val(terms, vz.LinExpr(3) ** 2.0) == (9.0, [])
    with pytest.raises(vz.VelrixError) as ei:
        e * math.inf
    assert str(ei.value) == "Multiplier is Nan or Inf"
    with pytest.raises(vz.VelrixError) as ei:
        vz.LinExpr(2) * math.nan
    assert str(ei.value) == "Constant is Nan"


def test_multiplication_flattens_in_place(vz, xyz, terms):
    x, _, _ = xyz
    c = vz.LinExpr()
    for _ in range(250):
        c = c + x
    assert c._is_nested()
    r = c * 3
    assert not c._is_nested() and c.size() == 250
    assert r.size() == 250 and r.getCoeff(0) == 3.0


@pytest.mark.parametrize("op", [
    lambda e: e ** 3, lambda e: pow(e, 2, 5), lambda e: 2 ** e, lambda e: +e,
    lambda e: abs(e), lambda e: e // 2, lambda e: e % 2, lambda e: e @ e,
    lambda e: float(e), lambda e: int(e), lambda e: 2 / e,
])
def test_missing_operations(vz, e, op):
    with pytest.raises(TypeError):
        op(e)


def test_division_and_negation(vz, e, xyz, terms):
    x, _, _ = xyz
    assert val(terms, e / 4) == (0.25, [(0.5, "x"), (0.75, "y")])
    assert val(terms, e / "2") == (0.5, [(1.0, "x"), (1.5, "y")])
    assert val(terms, -e) == (-1.0, [(-2.0, "x"), (-3.0, "y")])
    assert val(terms, -vz.LinExpr(3)) == (-3.0, [])
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        e / 0
    with pytest.raises(ZeroDivisionError):
        e / -0.0
    for bad in (x, e, None, "a"):
        with pytest.raises(vz.VelrixError) as ei:
            e / bad
        assert (ei.value.errno, str(ei.value)) == (10003, "Divisor must be a constant")
    with pytest.raises(vz.VelrixError, match="Multiplier is Nan or Inf"):
        e / math.nan
    g = e
    g /= 2
    assert g is not e and e.getConstant() == 1.0


def test_subclass_operands(vz, xyz, terms):
    x, y, _ = xyz

    class Sub(vz.LinExpr):
        pass

    s = Sub(x)
    for r in (s + 1, 1 + s, s * 2, 2 * s, s - y, y - s, -s, s / 2):
        assert type(r) is vz.LinExpr


@pytest.mark.parametrize("factor, const, coeffs", [
    (1.0, 1.0, [2.0, 3.0]),
    (2.5, 2.5, [5.0, 7.5]),
    (-0.0, -0.0, [-0.0, -0.0]),
    (-1.0, -1.0, [-2.0, -3.0]),
])
def test_float_factor_gives_an_independent_scaled_copy(vz, e, xyz, terms, factor, const, coeffs):
    x, y, z = xyz
    for r in (e * factor, factor * e):
        assert type(r) is vz.LinExpr and r is not e
        c, ts = terms(r)
        got = [c] + [k for k, _ in ts]
        assert [(v, math.copysign(1, v)) for v in got] == \
            [(v, math.copysign(1, v)) for v in [const] + coeffs]
        assert [v._name for _, v in ts] == ["x", "y"]
        r.addTerms(1.0, z)
        r.addConstant(4)
    assert val(terms, e) == (1.0, [(2.0, "x"), (3.0, "y")])


def test_float_factor_on_a_chained_expression(vz, xyz, terms):
    x, y, _ = xyz
    f = vz.LinExpr(1)
    for _ in range(250):
        f = f + y
    assert f._is_nested()
    assert val(terms, 0.5 * f) == (0.5, [(0.5, "y")] * 250)
