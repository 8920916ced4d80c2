"""Printed forms of LinExpr and the chain dump."""
import math

import pytest


@pytest.mark.parametrize("build, text", [
    (lambda vz, x, y: vz.LinExpr(), "0.0"),
    (lambda vz, x, y: vz.LinExpr(5), "5.0"),
    (lambda vz, x, y: x + 2 * y, "x + 2.0 y"),
    (lambda vz, x, y: 3 + x - y, "3.0 + x + -1.0 y"),
    (lambda vz, x, y: 0.5 * x + 0.5 * x, "0.5 x + 0.5 x"),
    (lambda vz, x, y: vz.LinExpr(-0.0) + x, "x"),
    (lambda vz, x, y: vz.LinExpr([1e-05, 1e16, 0.0001], [x, y, x]),
     "1e-05 x + 1e+16 y + 0.0001 x"),
    (lambda vz, x, y: vz.LinExpr(math.nextafter(1.0, 2.0), x),
     "1.0000000000000002 x"),
    (lambda vz, x, y: vz.LinExpr(-1, x) + 0 * y, "-1.0 x + 0.0 y"),
])
def test_term_text(vz, xyz, build, text):
    x, y, _ = xyz
    e = build(vz, x, y)
    assert str(e) == text
    assert repr(e) == "<velrix.LinExpr: %s>" % text
    assert e._asprettystring() == text
    assert e.__repr__() == repr(e)


def test_nan_constant_prints_first_and_integer_one_is_omitted(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr()
    e.__setstate__([(math.nan, [1], [x])])  # fields as other code may set them
    assert str(e) == "nan + x"


def test_pending_and_removed_variables_print_their_repr(vz, StandInVar, model):
    p = StandInVar("p", -1, model, state="pending")
    r = StandInVar("r", -2, model, state="removed")
    assert str(2 * p + r) == "2.0 <velrix.Var p> + <velrix.Var r>"


def test_chained_expression_prints_flat(vz, xyz):
    x, y, _ = xyz
    e = vz.LinExpr()
    for i in range(201):
        e = e + (x if i < 200 else y)
    assert e._is_nested()
    assert str(e) == " + ".join(["x"] * 200 + ["y"])
    assert not e._is_nested()


def test_dbgprint(vz, xyz, capsys):
    x, _, _ = xyz
    e = vz.LinExpr([1, 2], [x, x])
    e.addConstant(3)
    assert e._dbgprint() is None
    assert capsys.readouterr().out == "<DBGLinExpr len=2 const=3.000000>\n"
    c = vz.LinExpr(1.5)
    for _ in range(200):
        c = c + x
    for _ in range(5):
        c = c + x
    c._dbgprint()
    assert capsys.readouterr().out == (
        "<DBGLinExpr len=5 const=0.000000\n"
        "  |  <DBGLinExpr 200 const=1.500000> >\n")
    assert c._is_nested()
    with pytest.raises(TypeError):
        c._dbgprint(1)
