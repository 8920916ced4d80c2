"""MVar.sum: axis forms, result shapes and term order, error texts, and
quicksum of a matrix variable."""
import numpy as np
import pytest
import vivazade as vz

from mlelib import mvar, terms


@pytest.fixture
def x23(model):
    m = model()
    return mvar(m, (2, 3))


def one_terms(vs):
    return [(1.0, v) for v in vs]


def cells(e):
    assert type(e) is vz.MLinExpr and e._is_compact is False
    return [terms(le) for le in e._learr.ravel()]


@pytest.mark.parametrize("axis, shape, members", [
    (None, (), [[0, 1, 2, 3, 4, 5]]),
    (0, (3,), [[0, 3], [1, 4], [2, 5]]),
    (1, (2,), [[0, 1, 2], [3, 4, 5]]),
    (-1, (2,), [[0, 1, 2], [3, 4, 5]]),
    ((0, 1), (), [[0, 1, 2, 3, 4, 5]]),
    ((1, -2), (), [[0, 1, 2, 3, 4, 5]]),
    ((0, 0), (3,), [[0, 3], [1, 4], [2, 5]]),
    ((), (2, 3), [[0], [1], [2], [3], [4], [5]]),
    (np.int64(1), (2,), [[0, 1, 2], [3, 4, 5]]),
])
def test_sum_axis_forms(x23, axis, shape, members):
    x, vs = x23
    e = x.sum() if axis is None else x.sum(axis)
    assert e.shape == shape
    assert cells(e) == [(0.0, one_terms([vs[i] for i in m])) for m in members]
    assert cells(x.sum(axis=axis)) == cells(e)


def test_sum_follows_memory_order_of_a_transposed_variable(x23):
    x, vs = x23
    t = x.T
    order = np.nditer(t._vararr, flags=["refs_ok"], order="K")
    want = [v.item() for v in order]
    assert cells(t.sum()) == [(0.0, one_terms(want))]


@pytest.mark.parametrize("axis, text", [(2, "2"), (-3, "-3"), ((0, 5), "(0, 5)")])
def test_sum_invalid_axis(x23, axis, text):
    x, _ = x23
    with pytest.raises(vz.VelrixError) as info:
        x.sum(axis)
    assert info.value.errno == -1
    assert str(info.value) == "Invalid axis specifications: " + text
    assert isinstance(info.value.__context__, IndexError)


@pytest.mark.parametrize("axis", [[0], 1.0, "0"])
def test_sum_non_integer_axis(x23, axis):
    x, _ = x23
    with pytest.raises(TypeError):
        x.sum(axis=axis)


def test_sum_of_empty_and_zero_dimensional(model):
    m = model()
    e0, _ = mvar(m, (0,))
    assert cells(e0.sum()) == [(0.0, [])]
    e03, _ = mvar(m, (0, 3))
    assert cells(e03.sum(0)) == [(0.0, [])] * 3
    assert e03.sum(1).shape == (0,)
    z, vs = mvar(m, ())
    assert cells(z.sum()) == [(0.0, [(1.0, vs[0])])]
    with pytest.raises(vz.VelrixError, match="^Invalid axis specifications: 0$"):
        z.sum(axis=0)


def test_sum_is_full_and_flat(model, monkeypatch):
    m = model()
    x, vs = mvar(m, (10000,))
    e = x.sum()
    assert e._is_compact is False and e.shape == ()
    le = e._learr.item()
    assert le.size() == 10000 and le.getVar(9999) is vs[9999]
    assert x._vararr.shape == (10000,)


def test_quicksum_of_a_matrix_variable(x23):
    x, vs = x23
    assert cells(vz.quicksum(x)) == cells(x.sum(axis=0))


def test_sum_help_text():
    doc = vz.MVar.sum.__doc__
    assert "sum(axis=None)" in doc and "Sum the elements of the MVar." in doc
    assert "      sum_all = x.sum()  # Sum all variables in this MVar\n" in doc
