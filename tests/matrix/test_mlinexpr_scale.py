"""MLinExpr scaling and division in place (`*=`, `/=`) and `/`: the compact
path keeps one merged part and scales it by rows, the full path scales every
element; every multiplier is checked whole before anything changes."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleconst import dense, full_of, two_part
from mlelib import mvar, value

M = vz.MLinExpr
SHAPES = [(3,), (1, 3), (3, 1), ()]


def multipliers(shape):
    """(multiplier, per-element factor in C order) pairs that broadcast to
    `shape` without changing it."""
    n = int(np.prod(shape, dtype=int))
    d = np.arange(1.0, n + 1.0) * np.where(np.arange(n) % 2, -0.5, 2.0)
    out = [(2.5, np.full(n, 2.5)), (np.float32(-3), np.full(n, -3.0)),
           (np.array(0.5), np.full(n, 0.5)), (d.reshape(shape), d),
           (sp.csr_matrix(d.reshape(1, -1)), d) if len(shape) == 2 and shape[0] == 1 else
           (np.ones(shape, dtype=int) * 3, np.full(n, 3.0))]
    return out


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_scaling_multiplies_constants_and_rows(model, shape, state):
    for k, (mult, factor) in enumerate(multipliers(shape)):
        e, vs, D, c = two_part(model(), shape, seed=k)
        if state == "full":
            e._convert_to_full()
        same = e
        e *= mult
        assert e is same and e.shape == shape
        assert e._is_compact == (state == "compact")
        if state == "compact":
            assert len(e._matmulparts) == 1
        D2, c2 = dense(e, vs)
        np.testing.assert_array_equal(D2, factor[:, None] * D)
        np.testing.assert_array_equal(c2, factor * c)


@pytest.mark.parametrize("one", [1.0, 1, True])
def test_scalar_one_returns_before_any_work(model, one):
    e, vs, D, c = two_part(model(), (3,))
    parts = list(e._matmulparts)
    e *= one
    assert len(e._matmulparts) == 2 and all(p is q for p, q in zip(e._matmulparts, parts))


def test_zero_multiplier_keeps_stored_entries(model):
    e, vs, D, c = two_part(model(), (3,))
    e *= 0.0
    (A, x), = e._matmulparts
    assert A.nnz == np.count_nonzero(D) and np.all(A.data == 0.0)
    assert np.all(e._const == 0.0)


# Multipliers whose shape would broadcast self, or whose dtype does not cast
# to float64.
REFUSED = [(np.ones((1, 3)), ValueError), (np.ones((3, 1)), ValueError),
           (np.ones(2), ValueError), (np.array([1j, 2, 3]), TypeError),
           (np.array([1.0, "a", 2.0], dtype=object), TypeError)]


@pytest.mark.parametrize("bad,error", REFUSED)
@pytest.mark.parametrize("state", ["compact", "full"])
def test_refused_multiplier_leaves_self_unchanged(model, bad, error, state):
    e, vs, D, c = two_part(model(), (3,))
    if state == "full":
        e._convert_to_full()
    before = value(e)
    with pytest.raises(error):
        e *= bad
    assert value(e) == before


NONFINITE = [
    ("compact", float("nan"), "Multiplier is infinite or NaN"),
    ("compact", np.array([1.0, np.inf, 2.0]), "Multiplier is infinite or NaN"),
    ("compact", sp.csr_matrix(np.array([[1.0, np.nan, 2.0]])), "Multiplier is infinite or NaN"),
    ("full", float("inf"), "Multiplier is Nan or Inf"),
    ("full", np.array([2.0, 3.0, np.nan]), "Multiplier is Nan or Inf"),
    ("full", sp.csr_matrix(np.array([[2.0, 3.0, np.inf]])), "Multiplier is Nan or Inf"),
]


@pytest.mark.parametrize("state,mult,text", NONFINITE)
def test_non_finite_multiplier_is_refused_with_nothing_scaled(model, state, mult, text):
    e, vs, D, c = two_part(model(), (1, 3))
    if state == "full":
        e._convert_to_full()
    before = value(e)
    with pytest.raises(vz.VelrixError) as ei:
        e *= mult
    assert (ei.value.errno, str(ei.value)) == (vz.VRX.ERROR_INVALID_ARGUMENT, text)
    assert value(e) == before


def test_empty_full_expression_accepts_any_broadcastable_multiplier():
    e = M._zeros_full((0, 3))
    for mult in [float("nan"), np.ones(3), sp.csr_matrix((1, 3))]:
        e *= mult
        assert e.shape == (0, 3)


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")
def test_row_scaling_reads_64_bit_row_pointers_and_numpy_matrix(model):
    m = model()
    x, xv = mvar(m, (3,))
    A = sp.csr_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 0.0, 3.0], [4.0, 0.0, 5.0]]))
    A.indptr = A.indptr.astype(np.int64)
    A.indices = A.indices.astype(np.int64)
    row = M(matmulparts=[(A, x)], b=np.array([[1.0, 2.0, 3.0]]))
    row *= np.matrix([[2.0, -1.0, 0.5]])
    D, c = dense(row, xv)
    np.testing.assert_array_equal(D, np.array([[2.0, 4.0, 0.0], [0.0, 0.0, -3.0],
                                               [2.0, 0.0, 2.5]]))
    np.testing.assert_array_equal(c, [2.0, -2.0, 1.5])
    flat = M(matmulparts=[(A.copy(), x)], b=np.array([1.0, 2.0, 3.0]))
    before = value(flat)
    with pytest.raises(ValueError):
        flat *= np.matrix([[2.0, -1.0, 0.5]])
    assert value(flat) == before


def test_other_operands_fall_back(model):
    m = model()
    e, vs, D, c = two_part(m, (3,))
    x, xv = mvar(m, (3,))
    assert e.__imul__("abc") is NotImplemented and e.__imul__([1, 2, 3]) is NotImplemented
    assert e.__imul__(x) is NotImplemented and e.__itruediv__(x) is NotImplemented
    assert e.__truediv__(x) is NotImplemented
    with pytest.raises(TypeError):
        e / x


def test_text_multiplier_depends_on_the_path(model):
    e, vs, D, c = two_part(model(), (3,))
    e *= "2"
    np.testing.assert_array_equal(dense(e, vs)[1], 2 * c)
    f = full_of(e)
    with pytest.raises(TypeError):
        f *= "2"
    g = f / "2"
    np.testing.assert_array_equal(dense(g, vs)[1], c)


@pytest.mark.parametrize("state", ["compact", "full"])
def test_division(model, state):
    e, vs, D, c = two_part(model(), (1, 3))
    if state == "full":
        e._convert_to_full()
    q = e / 4
    assert q is not e
    np.testing.assert_array_equal(dense(q, vs)[0], D / 4)
    d = np.array([2.0, -4.0, 0.5])
    r = e / d
    np.testing.assert_array_equal(dense(r, vs)[0], D / d[:, None])
    np.testing.assert_array_equal(dense(e, vs)[0], D)
    z = e / float("inf")
    np.testing.assert_array_equal(dense(z, vs)[1], 0.0 * c)
    same = e
    e /= 4
    assert e is same
    np.testing.assert_array_equal(dense(e, vs)[0], D / 4)
    before = value(e)
    for zero in [0, -0.0]:
        with pytest.raises(ZeroDivisionError, match="float division by zero"):
            e /= zero
    with pytest.raises(vz.VelrixError):
        e /= np.array([1.0, 0.0, 2.0])
    with pytest.raises(vz.VelrixError):
        e /= sp.csr_matrix(np.array([[1.0, 0.0, 2.0]]))
    assert value(e) == before
