"""LinExpr in-place updates: add, addConstant, _mul, +=, -=, *=."""
import math

import pytest


def names(terms, e):
    c, ts = terms(e)
    return c, [(k, v._name) for k, v in ts]


def chained(vz, x, n=250):
    c = vz.LinExpr()
    for _ in range(n):
        c = c + x
    return c


def test_add_forms(vz, xyz, terms):
    x, y, _ = xyz
    e = vz.LinExpr()
    e.add(x, 2)
    assert type(e.getCoeff(0)) is float
    f = vz.LinExpr(2, y) + 1
    e.add(f, 3)
    e.add(5, 2)
    e.add(arg1=x)
    assert names(terms, e) == (13.0, [(2.0, "x"), (6.0, "y"), (1.0, "x")])
    assert names(terms, f) == (1.0, [(2.0, "y")])


def test_add_chained_operand_is_left_unchanged(vz, xyz):
    x, y, _ = xyz
    f = chained(vz, y)
    e = vz.LinExpr(x)
    e.add(f, 2)
    assert f._is_nested()
    assert e.size() == 251 and e.getCoeff(250) == 2.0


def test_add_self_doubles(vz, xyz, terms):
    x, y, _ = xyz
    e = vz.LinExpr([1, 2], [x, y]) + 3
    e.add(e)
    assert names(terms, e) == (6.0, [(1.0, "x"), (2.0, "y"), (1.0, "x"), (2.0, "y")])
    e += e
    assert e.size() == 8 and e.getConstant() == 12.0


@pytest.mark.parametrize("call, text", [
    (lambda e, x: e.add(x, math.nan), "Coefficient is Nan or Inf"),
    (lambda e, x: e.add(x, math.inf), "Coefficient is Nan or Inf"),
    (lambda e, x: e.add(math.nan), "Constant is Nan"),
    (lambda e, x: e.addConstant(math.nan), "Constant is Nan"),
    (lambda e, x: e._mul(math.inf), "Multiplier is Nan or Inf"),
    (lambda e, x: e._mul(x), "Invalid argument to LinExpr multiplication"),
    (lambda e, x: e.add(None), "Unsupported type (<class 'NoneType'>) for LinExpr addition argument"),
])
def test_refusals_leave_expression_unchanged(vz, xyz, call, text, terms):
    x, y, _ = xyz
    e = chained(vz, y, 201)
    before = terms(e.copy())
    with pytest.raises(vz.VelrixError) as ei:
        call(e, x)
    assert (ei.value.errno, str(ei.value)) == (10003, text)
    assert terms(e) == before


def test_add_quadexpr_text(vz, xyz):
    if vz.QuadExpr.__module__ != "vivazade":
        pytest.skip("needs the module's own QuadExpr")
    x, _, _ = xyz
    with pytest.raises(vz.VelrixError) as ei:
        vz.LinExpr().add(x * x)
    assert str(ei.value) == ("Unsupported type (<class 'vivazade.QuadExpr'>) for LinExpr "
                             "addition argument")


def test_add_constant_and_mul(vz, xyz, terms):
    x, y, _ = xyz
    e = vz.LinExpr()
    e.addConstant(math.inf)
    assert e.getConstant() == math.inf
    c = chained(vz, x)
    c._mul(1)
    assert c._is_nested()
    c._mul(0)
    assert not c._is_nested()
    assert terms(c) == (0.0, [(0.0, x)] * 250)
    e = vz.LinExpr([1, 2], [x, y])
    e._mul("3")
    assert names(terms, e) == (0.0, [(3.0, "x"), (6.0, "y")])


def test_iadd_var_keeps_identity_and_never_chains(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr()
    ident = e
    for _ in range(250):
        e += x
    assert e is ident and not e._is_nested() and e.size() == 250
    assert e.getCoeff(0) == e.getCoeff(249) == 1.0


def test_iadd_quad_rebinds_and_leaves_linexpr(vz, xyz, StandInQuad):
    x, _, _ = xyz
    e = vz.LinExpr(x)
    old = e
    q = StandInQuad()
    e += q
    assert isinstance(e, StandInQuad) and old.size() == 1


def test_isub_and_imul(vz, xyz, terms, StandInQuad):
    x, y, _ = xyz
    e = vz.LinExpr(x)
    e -= 3
    e -= vz.LinExpr(2, y)
    assert names(terms, e) == (-3.0, [(1.0, "x"), (-2.0, "y")])
    ident = e
    e *= 2
    assert e is ident and names(terms, e) == (-6.0, [(2.0, "x"), (-4.0, "y")])
    e *= "2"
    assert e is ident and e.getConstant() == -12.0
    e *= x
    assert isinstance(e, StandInQuad) and ident.getConstant() == -12.0

def test_imul_fallback_error_propagates(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr(x)
    with pytest.raises(vz.VelrixError, match="Multiplier is Nan or Inf"):
        e *= math.inf
    assert e.getCoeff(0) == 1.0


def test_inplace_methods_return_notimplemented(vz, xyz):
    e = vz.LinExpr()
    assert e.__iadd__(None) is NotImplemented
    assert e.__isub__("abc") is NotImplemented
    assert e.__imul__([1]) is NotImplemented


def test_keyboard_interrupt_is_not_absorbed(vz, xyz):
    x, _, _ = xyz

    class Stop:
        def __float__(self):
            raise KeyboardInterrupt

    e = vz.LinExpr(x)
    with pytest.raises(KeyboardInterrupt):
        e *= Stop()
    with pytest.raises(KeyboardInterrupt):
        x * Stop()
