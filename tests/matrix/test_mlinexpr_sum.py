"""MLinExpr.sum(axis): the axis forms, term lists concatenated in visiting
order without merging, the full state of self and result, and the errors."""
import numpy as np
import pytest
import vivazade as vz

from mleconst import dense, two_part
from mlelib import full_elements, mvar, terms

M = vz.MLinExpr


def numbered(m, shape):
    """A full expression of `shape` whose element i is (i + 1) v_i + i,
    and its variables."""
    x, vs = mvar(m, shape)
    cells = np.empty(shape, dtype=object)
    for i, idx in enumerate(np.ndindex(*shape)):
        cells[idx] = vz.LinExpr([float(i + 1)], [vs[i]]) + float(i)
    return M(cells), vs


AXES = [(None, ()), (1, (2, 4)), (-1, (2, 3)), ((0, 2), (3,)), ((), (2, 3, 4)),
        (0, (3, 4)), ((0, 0), (3, 4)), ((2, 1, 0), ())]


@pytest.mark.parametrize("axis,shape", AXES)
def test_axis_forms_match_numpy_sums(model, axis, shape):
    e, vs = numbered(model(), (2, 3, 4))
    D, c = dense(e, vs)
    r = e.sum(axis) if axis is not None else e.sum()
    assert r.shape == shape and not r._is_compact
    ax = tuple({a % 3 for a in axis}) if isinstance(axis, tuple) else (
        axis % 3 if axis is not None else None)
    Dt = D.reshape(2, 3, 4, -1)
    want_D = Dt.sum(axis=ax) if ax is not None else Dt.sum(axis=(0, 1, 2))
    D2, c2 = dense(r, vs)
    np.testing.assert_array_equal(D2, want_D.reshape(-1, len(vs)))
    np.testing.assert_array_equal(c2, c.reshape(2, 3, 4).sum(axis=ax).ravel())
    assert not any(a is b for a in full_elements(r) for b in full_elements(e))


def test_terms_in_visiting_order_unmerged(model):
    m = model()
    x, (a, b, c, d) = mvar(m, (4,))
    cells = np.empty((2, 2), dtype=object)
    cells[0, 0] = 2 * a - 1
    cells[0, 1] = 2 * b - 1
    cells[1, 0] = 2 * c + 3 * a - 1
    cells[1, 1] = 2 * d - 1
    e = M(cells)
    assert terms(e.sum().item()) == (-4.0, [(2.0, a), (2.0, b), (2.0, c), (3.0, a), (2.0, d)])
    col = e.sum(axis=0)
    assert terms(full_elements(col)[0]) == (-2.0, [(2.0, a), (2.0, c), (3.0, a)])
    row = e.sum(axis=1)
    assert terms(full_elements(row)[1]) == (-2.0, [(2.0, c), (3.0, a), (2.0, d)])


def test_compact_self_becomes_full(model):
    e, vs, D, c = two_part(model(), (3,))
    r = e.sum()
    assert not e._is_compact and not r._is_compact and r.shape == ()
    np.testing.assert_array_equal(dense(r, vs)[0], D.sum(axis=0)[None, :])
    np.testing.assert_array_equal(dense(e, vs)[0], D)


@pytest.mark.parametrize("shape,axis,text", [((2, 2), 2, "2"), ((2, 2), (0, 5), "(0, 5)"),
                                             ((), 0, "0"), ((3,), -2, "-2")])
def test_invalid_axis(model, shape, axis, text):
    e, vs, D, c = two_part(model(), shape)
    with pytest.raises(vz.VelrixError) as ei:
        e.sum(axis=axis)
    assert ei.value.errno == -1
    assert str(ei.value) == "Invalid axis specifications: " + text
    assert isinstance(ei.value.__context__, IndexError)
    assert not e._is_compact


def test_list_axis_is_a_type_error(model):
    e, vs, D, c = two_part(model(), (3,))
    with pytest.raises(TypeError):
        e.sum([0])


def test_empty_and_zero_d(model):
    e = M._zeros_full((0, 3))
    r = e.sum(axis=0)
    assert r.shape == (3,) and all(terms(le) == (0.0, []) for le in full_elements(r))
    assert e.sum().shape == () and terms(e.sum().item()) == (0.0, [])
    z, vs, D, c = two_part(model(), ())
    s = z.sum()
    assert s.shape == () and not s._is_compact
    assert dense(s, vs)[1].tolist() == c.tolist()
