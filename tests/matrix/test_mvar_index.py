"""Indexing and reshaping: each result is the numpy operation on the same
handles, in an array of its own."""
import numpy as np
import pytest
import vivazade as vz

from mvarlib import handles


@pytest.fixture
def cube(model):
    """An MVar of shape (2, 3, 4) and the int array of its positions."""
    m = model()
    vs = [m.addVar() for _ in range(24)]
    m.update()
    return vz.MVar.fromlist(vs).reshape(2, 3, 4), np.arange(24).reshape(2, 3, 4), vs


MASK = np.arange(24).reshape(2, 3, 4) % 5 == 0

# Each case: the MVar operation and the same numpy operation on the
# positions, which must give the same shape and the same elements.
CASES = [
    ("x[1, 2, 3]", lambda a: a[1, 2, 3]),
    ("x[0]", lambda a: a[0]),
    ("x[:, 1]", lambda a: a[:, 1]),
    ("x[..., None]", lambda a: a[..., None]),
    ("x[::-1, ::2]", lambda a: a[::-1, ::2]),
    ("x[MASK]", lambda a: a[MASK]),
    ("x[[1, 0], :, [3, 1]]", lambda a: a[[1, 0], :, [3, 1]]),
    ("x[0:0]", lambda a: a[0:0]),
    ("x.transpose()", lambda a: a.transpose()),
    ("x.T", lambda a: a.T),
    ("x.reshape(-1)", lambda a: a.reshape(-1)),
    ("x.reshape((4, 6))", lambda a: a.reshape((4, 6))),
    ("x.reshape(6, 4, order='F')", lambda a: a.reshape(6, 4, order="F")),
    ("x.reshape(24)[3:7].reshape(2, 2)", lambda a: a.reshape(24)[3:7].reshape(2, 2)),
    ("x[:1, :, 2:3]._squeeze()", lambda a: a[:1, :, 2:3].squeeze()),
    ("x[:1, :, 2:3]._squeeze(axis=0)", lambda a: a[:1, :, 2:3].squeeze(axis=0)),
    ("x[0].diagonal()", lambda a: a[0].diagonal()),
    ("x[0].diagonal(1)", lambda a: a[0].diagonal(1)),
    ("x[0].diagonal(-2)", lambda a: a[0].diagonal(-2)),
    ("x[0].diagonal(4)", lambda a: a[0].diagonal(4)),
    ("x.diagonal()", lambda a: a.diagonal()),
    ("x.diagonal(0, 1, 2)", lambda a: a.diagonal(0, 1, 2)),
]


@pytest.mark.parametrize("expr, same", CASES, ids=[c[0] for c in CASES])
def test_results_pick_what_numpy_picks(cube, expr, same):
    x, pos, vs = cube
    y = eval(expr, {"x": x, "MASK": MASK})
    want = np.asarray(same(pos))
    assert type(y) is vz.MVar and y.shape == want.shape
    assert handles(y) == [vs[i] for i in want.ravel()]
    assert y._vararr.dtype == object and not np.shares_memory(y._vararr, x._vararr)
    assert y._cmodel is (vs[0]._cmodel if want.size else None)
    assert handles(x) == vs  # the source is untouched


@pytest.mark.parametrize("expr, error", [
    ("x[2]", IndexError),
    ("x[0, 0, 0, 0]", IndexError),
    ("x.reshape(5)", ValueError),
    ("x._squeeze(axis=1)", ValueError),
    ("x[0, 0].diagonal()", ValueError),
    ("x.diagonal(0, 1, 1)", ValueError),
    ("x.transpose(1, 0)", TypeError),
    ("x.reshape(24, 'F')", TypeError),
    ("x.reshape(24, how='F')", TypeError),
    ("x.diagonal(0, 0, 1, 2)", TypeError),
    ("x['a']", IndexError),
])
def test_refusals_pass_numpy_through(cube, expr, error):
    x, _, vs = cube
    with pytest.raises(error):
        eval(expr, {"x": x})
    assert handles(x) == vs


def test_zero_dimensional_results(cube):
    x, _, vs = cube
    z = x[1, 0, 2]
    assert z.shape == () and z.item() is vs[14]
    assert z[()].item() is vs[14]
    with pytest.raises(IndexError):
        z[0]
    assert z.T.item() is vs[14]


def test_slices_keep_the_element_states(model):
    m = model()
    vs = [m.addVar() for _ in range(4)]
    m.update()
    x = vz.MVar.fromlist(vs)
    m.remove(vs[0])
    m.update()
    assert x[1:]._idxarr().tolist() == [0, 1, 2]
    assert x[:2]._idxarr().tolist() == [-2, 0]
    assert "(some removed)" not in repr(x[1:]) and "(some removed)" in repr(x[:2])
