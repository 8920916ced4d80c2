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


@pytest.mark.parametrize("op", [
    lambda e, x: e * 3, lambda e, x: e._mul(3), lambda e, x: e + e, lambda e, x: str(e),
    lambda e, x: e._normalize(), lambda e, x: e.getValue(), lambda e, x: e.add(e, 2),
    lambda e, x: e * x,
])
def test_linear_expression(vz, xyz, op):
    x, y, _ = xyz
    e = vz.LinExpr()
    e.__setstate__([(0.0, [Meddler(), Meddler(), Meddler()], [x, y, x])])
    Meddler.target = e
    try:
        op(e, x)
    except (TypeError, vz.VelrixError):
        pass
    Meddler.target = None
    e.size()


@pytest.mark.parametrize("op", [
    lambda q, x: q * 3, lambda q, x: q._mul(3), lambda q, x: q + q, lambda q, x: str(q),
    lambda q, x: q._normalize(), lambda q, x: q.getValue(), lambda q, x: q.add(q, 2),
    lambda q, x: q / 2, lambda q, x: -q,
])
def test_quadratic_expression(vz, xyz, op):
    x, y, _ = xyz
    q = vz.QuadExpr()
    q.__setstate__([(vz.LinExpr(), [Meddler(), Meddler(), Meddler()], [x, y, x], [y, y, x])])
    Meddler.target = q
    try:
        op(q, x)
    except (TypeError, vz.VelrixError):
        pass
    Meddler.target = None
    q.size()


class Shrinker:
    """A coefficient whose arithmetic removes terms of its expression in place."""

    target = None

    def __mul__(self, other):
        t = Shrinker.target
        if t is not None and t.size() > 0:
            t.remove(0)
        return 2.0

    __rmul__ = __mul__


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
    e.__setstate__([(1.0, [Shrinker(), Shrinker(), Shrinker()], [x, y, z])])
    f = vz.LinExpr([1.0, 1.0], [x, y])
    f.addConstant(1.0)
    Shrinker.target = e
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
    q.__setstate__([(vz.LinExpr(), [Shrinker(), Shrinker(), Shrinker()], [x, y, x], [y, y, x])])
    Shrinker.target = q
    try:
        r = op(q)
    finally:
        Shrinker.target = None
    assert [r.getCoeff(i) for i in range(r.size())] == [2.0] * 3
