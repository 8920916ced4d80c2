"""General constraints: stored exactly as given, read back in two passes,
invalid arguments refused."""
from ctypes import byref, c_char, c_char_p, c_double, c_int

import pytest

from storelib import (INDEX_OUT_OF_RANGE, INF, INVALID_ARGUMENT, NOT_IN_MODEL, add_vars, dbls,
                      errmsg, geti, ints, lib, new_model)


@pytest.fixture
def model(env):
    m = new_model(env)
    add_vars(m, 4)
    assert lib.VRXupdatemodel(m) == 0
    yield m
    lib.VRXfreemodel(m)


def read_operands(m, kind, i, with_num):
    get = getattr(lib, f"VRXgetgenconstr{kind}")
    res, n, num = c_int(), c_int(), c_double()
    extra = [byref(num)] if with_num else []
    assert get(m, i, byref(res), byref(n), None, *extra) == 0, errmsg(m)
    ops = ints(*[-9] * (n.value + 1))  # one spare entry must stay untouched
    assert get(m, i, None, None, ops, *([None] if with_num else [])) == 0
    assert ops[n.value] == -9
    return (res.value, ops[: n.value]) + ((num.value,) if with_num else ())


@pytest.mark.parametrize("kind,num", [
    ("Max", -INF), ("Max", 2.5), ("Min", INF), ("Min", -3.0), ("Norm", 0.0),
    ("Norm", 1.0), ("Norm", 2.0), ("Norm", INF), ("And", None), ("Or", None),
])
def test_operand_kinds_round_trip(model, kind, num):
    add = getattr(lib, f"VRXaddgenconstr{kind}")
    ops = [2, 1, 2, 0]  # order and repeats are kept
    args = [model, b"g", 3, len(ops), ints(*ops)] + ([num] if num is not None else [])
    assert add(*args) == 0
    assert lib.VRXupdatemodel(model) == 0
    expected = (3, ops) + ((num,) if num is not None else ())
    assert read_operands(model, kind, 0, num is not None) == expected
    t = c_int()
    assert lib.VRXgetintattrelement(model, b"GenConstrType", 0, byref(t)) == 0
    assert t.value == {"Max": 0, "Min": 1, "And": 3, "Or": 4, "Norm": 5}[kind]


# The type codes the module's constants use: one constraint of each kind, added
# in an order unlike the codes, each read back with its code.
TYPE_CODES = [
    (16, lambda m: lib.VRXaddgenconstrTan(m, None, 0, 1, None)),
    (6, lambda m: lib.VRXaddgenconstrIndicator(m, None, 0, 1, 1, ints(1), dbls(1.0), b"<", 1.0)),
    (5, lambda m: lib.VRXaddgenconstrNorm(m, None, 0, 1, ints(1), 2.0)),
    (0, lambda m: lib.VRXaddgenconstrMax(m, None, 0, 1, ints(1), 0.0)),
    (1, lambda m: lib.VRXaddgenconstrMin(m, None, 0, 1, ints(1), 0.0)),
    (2, lambda m: lib.VRXaddgenconstrAbs(m, None, 0, 1)),
    (3, lambda m: lib.VRXaddgenconstrAnd(m, None, 0, 1, ints(1))),
    (4, lambda m: lib.VRXaddgenconstrOr(m, None, 0, 1, ints(1))),
    (7, lambda m: lib.VRXaddgenconstrPWL(m, None, 0, 1, 2, dbls(0, 1), dbls(0, 1))),
    (8, lambda m: lib.VRXaddgenconstrPoly(m, None, 0, 1, 2, dbls(1, 0), None)),
    (9, lambda m: lib.VRXaddgenconstrExp(m, None, 0, 1, None)),
    (10, lambda m: lib.VRXaddgenconstrExpA(m, None, 0, 1, None, 2.0)),
    (11, lambda m: lib.VRXaddgenconstrLog(m, None, 0, 1, None)),
    (12, lambda m: lib.VRXaddgenconstrLogA(m, None, 0, 1, None, 2.0)),
    (13, lambda m: lib.VRXaddgenconstrPow(m, None, 0, 1, None, 2.0)),
    (14, lambda m: lib.VRXaddgenconstrSin(m, None, 0, 1, None)),
    (15, lambda m: lib.VRXaddgenconstrCos(m, None, 0, 1, None)),
    (17, lambda m: lib.VRXaddgenconstrLogistic(m, None, 0, 1, None)),
]


def test_type_codes_of_every_kind(model):
    for _, add in TYPE_CODES:
        assert add(model) == 0, errmsg(model)
    assert lib.VRXupdatemodel(model) == 0
    n = len(TYPE_CODES)
    codes = ints(*[-1] * n)
    assert lib.VRXgetintattrlist(model, b"GenConstrType", n, ints(*range(n)), codes) == 0
    assert codes[:] == [code for code, _ in TYPE_CODES]


def test_abs_round_trip(model):
    assert lib.VRXaddgenconstrAbs(model, None, 2, 0) == 0
    assert lib.VRXupdatemodel(model) == 0
    r, a = c_int(), c_int()
    assert lib.VRXgetgenconstrAbs(model, 0, byref(r), byref(a)) == 0
    assert (r.value, a.value) == (2, 0)


def test_indicator_round_trip(model):
    assert lib.VRXaddgenconstrIndicator(model, b"ind", 0, 0, 3, ints(2, 1, 2),
                                        dbls(1.5, 0.0, -2.0), b">", -INF) == 0
    assert lib.VRXupdatemodel(model) == 0
    b, v, n, s, rhs = c_int(), c_int(), c_int(), c_char(), c_double()
    assert lib.VRXgetgenconstrIndicator(model, 0, byref(b), byref(v), byref(n), None, None,
                                        byref(s), byref(rhs)) == 0
    ind, val = ints(*[0] * n.value), dbls(*[0] * n.value)
    assert lib.VRXgetgenconstrIndicator(model, 0, None, None, None, ind, val, None, None) == 0
    assert (b.value, v.value, s.value, rhs.value) == (0, 0, b">", -INF)
    assert (ind[:], val[:]) == ([2, 1, 2], [1.5, 0.0, -2.0])  # kept as given


def test_pwl_and_poly_round_trip(model):
    assert lib.VRXaddgenconstrPWL(model, b"p", 0, 1, 4, dbls(0, 1, 1, 3), dbls(0, 2, 3, 1)) == 0
    assert lib.VRXaddgenconstrPoly(model, b"q", 1, 2, 4, dbls(2, 1.5, 0, 1), b"") == 0
    assert lib.VRXupdatemodel(model) == 0
    x, y, n = c_int(), c_int(), c_int()
    assert lib.VRXgetgenconstrPWL(model, 0, byref(x), byref(y), byref(n), None, None) == 0
    xs, ys = dbls(*[0] * n.value), dbls(*[0] * n.value)
    assert lib.VRXgetgenconstrPWL(model, 0, byref(x), byref(y), byref(n), xs, ys) == 0
    assert (x.value, y.value, xs[:], ys[:]) == (0, 1, [0, 1, 1, 3], [0, 2, 3, 1])
    assert lib.VRXgetgenconstrPoly(model, 1, byref(x), byref(y), byref(n), None) == 0
    p = dbls(*[0] * n.value)
    assert lib.VRXgetgenconstrPoly(model, 1, byref(x), byref(y), byref(n), p) == 0
    assert (x.value, y.value, p[:]) == (1, 2, [2.0, 1.5, 0.0, 1.0])


@pytest.mark.parametrize("kind,a", [
    ("Exp", None), ("Log", None), ("Sin", None), ("Cos", None), ("Tan", None),
    ("Logistic", None), ("ExpA", 3.0), ("LogA", 10.0), ("Pow", -0.5),
])
def test_function_kinds_round_trip(model, kind, a):
    add = getattr(lib, f"VRXaddgenconstr{kind}")
    extra = [a] if a is not None else []
    assert add(model, b"f", 3, 1, b"FuncPieces=7 funcpieceerror=0.01", *extra) == 0
    assert lib.VRXupdatemodel(model) == 0
    x, y, av = c_int(), c_int(), c_double()
    get = getattr(lib, f"VRXgetgenconstr{kind}")
    assert get(model, 0, byref(x), byref(y), *([byref(av)] if a is not None else [])) == 0
    assert (x.value, y.value) == (3, 1)
    if a is not None:
        assert av.value == a
    pieces, err = c_int(), c_double()
    assert lib.VRXgetintattrelement(model, b"FuncPieces", 0, byref(pieces)) == 0
    assert lib.VRXgetdblattrelement(model, b"FuncPieceError", 0, byref(err)) == 0
    assert (pieces.value, err.value) == (7, 0.01)


@pytest.mark.parametrize("call", [
    lambda m: lib.VRXaddgenconstrNorm(m, None, 0, 1, ints(1), 3.0),
    lambda m: lib.VRXaddgenconstrNorm(m, None, 0, 1, ints(1), -1.0),
    lambda m: lib.VRXaddgenconstrIndicator(m, None, 0, 2, 1, ints(1), dbls(1.0), b"<", 1.0),
    lambda m: lib.VRXaddgenconstrIndicator(m, None, 0, 1, 1, ints(1), dbls(1.0), b"!", 1.0),
    lambda m: lib.VRXaddgenconstrIndicator(m, None, 0, 1, 1, ints(1), dbls(float("nan")), b"<", 1.0),
    lambda m: lib.VRXaddgenconstrPWL(m, None, 0, 1, 1, dbls(0.0), dbls(0.0)),
    lambda m: lib.VRXaddgenconstrPWL(m, None, 0, 1, 2, dbls(1.0, 0.0), dbls(0.0, 0.0)),
    lambda m: lib.VRXaddgenconstrExpA(m, None, 0, 1, b"", 0.0),
    lambda m: lib.VRXaddgenconstrLogA(m, None, 0, 1, b"", -2.0),
    lambda m: lib.VRXaddgenconstrLogA(m, None, 0, 1, b"", 1.0),
    lambda m: lib.VRXaddgenconstrMax(m, None, 0, 1, ints(1), float("nan")),
    lambda m: lib.VRXaddgenconstrExp(m, None, 0, 1, b"FuncPieces"),           # no value
    lambda m: lib.VRXaddgenconstrExp(m, None, 0, 1, b"FuncPieces=abc"),
    lambda m: lib.VRXaddgenconstrExp(m, None, 0, 1, b"/etc/passwd=1"),        # not a key
    lambda m: lib.VRXaddgenconstrExp(m, None, 0, 1, b"$(rm -rf x)"),
])
def test_invalid_arguments_are_refused(model, call):
    assert call(model) == INVALID_ARGUMENT
    assert errmsg(model)
    assert lib.VRXupdatemodel(model) == 0 and geti(model, "NumGenConstrs") == 0


def test_bad_variables_and_wrong_kind_reads(model):
    assert lib.VRXaddgenconstrMax(model, None, 4, 1, ints(0), 0.0) == INDEX_OUT_OF_RANGE
    assert lib.VRXaddgenconstrAnd(model, None, 0, 2, ints(1, -1)) == INDEX_OUT_OF_RANGE
    assert lib.VRXaddgenconstrAbs(model, None, 0, 1) == 0
    r = c_int()
    assert lib.VRXgetgenconstrAbs(model, 0, byref(r), None) == INDEX_OUT_OF_RANGE  # pending
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXgetgenconstrMax(model, 0, byref(r), None, None, None) == INVALID_ARGUMENT
    assert "ABS" in errmsg(model)


def test_future_variables_and_deletion(model):
    add_vars(model, 1)  # position 4, usable at once
    assert lib.VRXaddgenconstrOr(model, b"o", 4, 2, ints(4, 0)) == 0
    assert lib.VRXaddgenconstrAnd(model, b"a", 0, 1, ints(1)) == 0
    assert lib.VRXdelgenconstrs(model, 1, ints(0)) == 0  # also by its future position
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "NumGenConstrs") == 1
    assert read_operands(model, "And", 0, False) == (0, [1])
    p = c_char_p()
    assert lib.VRXgetstrattrelement(model, b"GenConstrName", 0, byref(p)) == 0 and p.value == b"a"


# Deleting a variable: a constraint that names it as a key variable (resultant,
# indicator, x or y) can no longer be read, so no reader hands out a position
# that is not one; a constraint that had it among its operands reads without it.
# The constraints use x0..x3; the variable deleted is x1 in each case.
KEYED = [
    (lambda m: lib.VRXaddgenconstrMax(m, None, 1, 2, ints(0, 2), 0.0),
     lambda m, *p: lib.VRXgetgenconstrMax(m, 0, *p, None, None, None)),
    (lambda m: lib.VRXaddgenconstrAbs(m, None, 0, 1),
     lambda m, *p: lib.VRXgetgenconstrAbs(m, 0, *p, None)),
    (lambda m: lib.VRXaddgenconstrIndicator(m, None, 1, 1, 1, ints(0), dbls(1.0), b"<", 1.0),
     lambda m, *p: lib.VRXgetgenconstrIndicator(m, 0, *p, None, None, None, None, None,
                                                None)),
    (lambda m: lib.VRXaddgenconstrPWL(m, None, 1, 2, 2, dbls(0, 1), dbls(0, 1)),
     lambda m, *p: lib.VRXgetgenconstrPWL(m, 0, *p, None, None, None, None)),
    (lambda m: lib.VRXaddgenconstrPoly(m, None, 0, 1, 1, dbls(1), None),
     lambda m, *p: lib.VRXgetgenconstrPoly(m, 0, *p, None, None, None)),
    (lambda m: lib.VRXaddgenconstrPow(m, None, 2, 1, None, 2.0),
     lambda m, *p: lib.VRXgetgenconstrPow(m, 0, *p, None, None)),
    (lambda m: lib.VRXaddgenconstrLogistic(m, None, 1, 3, None),
     lambda m, *p: lib.VRXgetgenconstrLogistic(m, 0, *p, None)),
]


@pytest.mark.parametrize("add,read", KEYED)
def test_deleting_a_key_variable_makes_the_constraint_unreadable(model, add, read):
    assert add(model) == 0
    assert lib.VRXupdatemodel(model) == 0
    first = c_int()
    assert read(model, byref(first)) == 0
    assert lib.VRXdelvars(model, 1, ints(1)) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "NumGenConstrs") == 1
    assert read(model, byref(first)) == NOT_IN_MODEL
    assert "deleted" in errmsg(model)


@pytest.mark.parametrize("kind,num", [("Max", 1.0), ("Min", 1.0), ("Norm", 2.0),
                                      ("And", None), ("Or", None)])
def test_deleting_an_operand_keeps_the_constraint_readable(model, kind, num):
    add = getattr(lib, f"VRXaddgenconstr{kind}")
    assert add(model, None, 3, 3, ints(0, 1, 2), *([num] if num is not None else [])) == 0
    assert lib.VRXdelvars(model, 1, ints(1)) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert read_operands(model, kind, 0, num is not None) == (
        (2, [0, 1]) + ((num,) if num is not None else ()))
