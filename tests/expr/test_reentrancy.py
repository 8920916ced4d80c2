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
