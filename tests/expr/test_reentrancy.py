"""User code run inside an operation (a coefficient's arithmetic, a float
conversion, a comparison) that changes the expression being worked on: no
crash, and the operation completes on what it had read."""
import pytest


class Meddler:
    """A coefficient whose arithmetic empties the expression it lives in."""

    target = None

    def _meddle(self):
        if Meddler.target is not None:
            t, Meddler.target = Meddler.target, None
            t.clear()

    def __mul__(self, other):
        self._meddle()
        return 2.0

    __rmul__ = __mul__

    def __add__(self, other):
        self._meddle()
        return 2.0

    __radd__ = __add__

    def __eq__(self, other):
        self._meddle()
        return False

    def __ne__(self, other):
        self._meddle()
        return True

    def __str__(self):
        self._meddle()
        return "m"


class FloatMeddler(Meddler):
    """A Meddler that converts to 2.0.  A QuadExpr keeps its coefficients as
    floats, so such an object reaches its operations as a multiplier (whose
    multiplication runs per term) or is converted when a state is loaded."""

    def __float__(self):
        self._meddle()
        return 2.0


def _in_place(method):
    """An in-place operation, measured on the expression it changed."""
    def op(e, *args):
        assert method(e, *args) is None
        return e
    return op


# Each operation and the number of terms of what it leaves: the terms it read
# before the user code emptied the expression.
LINEAR = [
    (lambda e, x: e * 3, 3), (lambda e, x: e + e, 6), (lambda e, x: e * x, 3),
    (lambda e, x: _in_place(type(e)._mul)(e, 3), 3),
    (lambda e, x: _in_place(type(e)._normalize)(e), 2),
    (lambda e, x: _in_place(type(e).add)(e, e, 2), 6),  # float coefficients: no user code
    # the multiplier is converted before the operand is read: it empties both
    (lambda e, x: _in_place(type(e).add)(e, e, FloatMeddler()), 0),
]
QUADRATIC = [
    (lambda q, x: q * 3, 3), (lambda q, x: q + q, 6), (lambda q, x: q / 2, 3), (lambda q, x: -q, 3),
    (lambda q, x: _in_place(type(q)._mul)(q, 3), 3),
    (lambda q, x: _in_place(type(q)._normalize)(q), 3),
    (lambda q, x: _in_place(type(q).add)(q, q, 2), 6),  # float coefficients: no user code
    (lambda q, x: _in_place(type(q).add)(q, q, FloatMeddler()), 3),
]


def _meddled_linear(vz, x, y):
    e = vz.LinExpr()
    e.__setstate__([(0.0, [FloatMeddler(), FloatMeddler(), FloatMeddler()], [x, y, x])])
    return e


def _meddled_linear_vars(vz, x, y):
    """Coefficients 2.0; the variables' lookups run the user code."""
    return vz.LinExpr([2.0, 2.0, 2.0], [_meddling(x), _meddling(y), _meddling(x)])


def _meddled_quadratic(vz, x, y):
    q = vz.QuadExpr()
    q.__setstate__([(vz.LinExpr(), [FloatMeddler(), FloatMeddler(), FloatMeddler()],
                     [x, y, x], [y, y, x])])
    return q


def _meddling(var):
    """A copy of the stand-in `var` whose name and value lookups meddle."""
    class MeddlingVar(type(var)):
        def _safename(self):
            Meddler()._meddle()
            return super()._safename()

        def __getattr__(self, name):
            Meddler()._meddle()
            return super().__getattr__(name)

    return MeddlingVar(var._name, var._colno, var._cmodel, x=var._x)


def _meddled_quadratic_vars(vz, x, y):
    """Float coefficients 2.0; the variables' lookups run the user code."""
    x, y = _meddling(x), _meddling(y)
    q = vz.QuadExpr()
    q.addTerms([2.0, 2.0, 2.0], [x, y, x], [y, y, x])
    return q


def _term_vars(vz, e):
    """Every variable the terms of a linear or quadratic expression name."""
    if isinstance(e, vz.QuadExpr):
        return [v for i in range(e.size()) for v in (e.getVar1(i), e.getVar2(i))]
    return [e.getVar(i) for i in range(e.size())]


def _run_meddled(e, op, x):
    Meddler.target = e
    try:
        return op(e, x)
    finally:
        Meddler.target = None


@pytest.mark.parametrize("op, terms", LINEAR)
def test_linear_expression(vz, xyz, op, terms):
    x, y, _ = xyz
    result = _run_meddled(_meddled_linear(vz, x, y), op, x)
    assert result.size() == terms
    assert all(v is x or v is y for v in _term_vars(vz, result))


@pytest.mark.parametrize("op, terms", QUADRATIC)
def test_quadratic_expression(vz, xyz, op, terms):
    x, y, _ = xyz
    result = _run_meddled(_meddled_quadratic(vz, x, y), op, x)
    assert result.size() == terms
    assert all(v is x or v is y for v in _term_vars(vz, result))


# The value at x = 2, y = 3 of the three terms read before the expression was
# emptied; a meddling coefficient's product with a variable's value is 2.0.
@pytest.mark.parametrize("make, text, value", [
    (_meddled_linear_vars, "2.0 x + 2.0 y + 2.0 x", 2.0 * 2 + 2.0 * 3 + 2.0 * 2),
    (_meddled_quadratic_vars, "0.0 + [ 2.0 x * y + 2.0 y ^ 2 + 2.0 x ^ 2 ]",
     2.0 * 2 * 3 + 2.0 * 3 * 3 + 2.0 * 2 * 2),
])
def test_printing_and_value_read_the_terms_first(vz, xyz, make, text, value):
    x, y, _ = xyz
    assert _run_meddled(make(vz, x, y), lambda e, x: str(e), x) == text
    e = make(vz, x, y)
    got = _run_meddled(e, lambda e, x: e.getValue(), x)
    assert e.size() == 0 and got == pytest.approx(value)


class Shrinker:
    """A coefficient whose arithmetic removes terms of its expression in place."""

    target = None

    def __mul__(self, other):
        t = Shrinker.target
        if t is not None and t.size() > 0:
            t.remove(0)
        return 2.0

    __rmul__ = __mul__


class FloatShrinker(Shrinker):
    """A Shrinker that converts to 2.0 (expression coefficients are floats)."""

    def __float__(self):
        return 2.0


def _mul_into(vz, a, b):
    r = vz.QuadExpr(a)
    r._mul(b)
    return r


@pytest.mark.parametrize("op", [
    lambda vz, e, f: e * f, lambda vz, e, f: f * e,
    lambda vz, e, f: _mul_into(vz, e, f), lambda vz, e, f: _mul_into(vz, f, e),
])
def test_product_reads_the_factors_as_they_were(vz, xyz, op):
    x, y, z = xyz
    e = vz.LinExpr()
    e.__setstate__([(1.0, [FloatShrinker(), FloatShrinker(), FloatShrinker()], [x, y, z])])
    f = vz.LinExpr([1.0, 1.0], [x, y])
    f.addConstant(1.0)
    Shrinker.target = None  # a product reads its factors' coefficients as floats
    try:
        r = op(vz, e, f)
    finally:
        Shrinker.target = None
    assert r.size() == 6 and r.getLinExpr().size() == 5
    assert [r.getCoeff(i) for i in range(6)] == [2.0] * 6


@pytest.mark.parametrize("op", [lambda q: q * 3, lambda q: (q._mul(3), q)[1]])
def test_scaling_reads_the_terms_as_they_were(vz, xyz, op):
    x, y, _ = xyz
    q = vz.QuadExpr()
    q.__setstate__([(vz.LinExpr(), [FloatShrinker(), FloatShrinker(), FloatShrinker()],
                     [x, y, x], [y, y, x])])
    Shrinker.target = q
    try:
        r = op(q)  # the float coefficients scale without user code
    finally:
        Shrinker.target = None
    assert [r.getCoeff(i) for i in range(r.size())] == [6.0] * 3
