"""The helpers of the matrix classes: _axis_to_axeslist, _matmul_shape,
_broadcast_shapes and _all_refs_match."""
import numpy as np
import pytest
import vivazade as vz


@pytest.mark.parametrize("axis, ndim, want", [
    (None, 3, [-1, -1, -1]),
    (1, 3, [0, -1, 1]),
    ((0, 2), 3, [-1, 0, -1]),
    (-1, 2, [0, -1]),
    ((), 2, [0, 1]),
    ((1, 1), 3, [0, -1, 1]),
    (None, 0, []),
    (np.int64(0), np.int64(2), [-1, 0]),
    ((-3,), 3, [-1, 0, 1]),
])
def test_axis_maps(axis, ndim, want):
    assert vz._axis_to_axeslist(axis, ndim) == want
    assert vz._axis_to_axeslist(ndim=ndim, axis=axis) == want


@pytest.mark.parametrize("axis, ndim, error", [
    (3, 3, IndexError), (-4, 3, IndexError), ([0, 1], 3, TypeError), (1.0, 3, TypeError),
    (0, 0, IndexError),
])
def test_axis_refusals(axis, ndim, error):
    with pytest.raises(error):
        vz._axis_to_axeslist(axis, ndim)


@pytest.mark.parametrize("left, right, want", [
    ((3,), (3,), ()), ((3,), (3, 4), (4,)), ((2, 3), (3,), (2,)), ((2, 3), (3, 4), (2, 4)),
    ([2, 3], [3, 5], [2, 5]),
])
def test_matmul_shapes(left, right, want):
    for raise_ in (False, True):
        assert vz._matmul_shape(left, right, raise_) == want


@pytest.mark.parametrize("left, right, text", [
    ((2, 3), (4, 5), "Mismatching inner dimensions 3 vs. 4"),
    ((), (), "Left operand has not enough dimensions (0)"),
    ((2, 2, 2), (2,), "Left operand has too many dimensions (3)"),
    ((2,), (), "Right operand has not enough dimensions (0)"),
    ((2,), (2, 2, 2, 2), "Right operand has too many dimensions (4)"),
    ((2, 2, 2), (), "Left operand has too many dimensions (3)"),
])
def test_matmul_refusals(left, right, text):
    assert vz._matmul_shape(left, right) is None
    assert vz._matmul_shape(shape_left=left, shape_right=right, do_raise=0) is None
    with pytest.raises(ValueError) as e:
        vz._matmul_shape(left, right, do_raise=True)
    assert str(e.value) == text
    with pytest.raises(ValueError, match="Unknown format code 'd'"):
        vz._matmul_shape((2, 3.0), (4.0,), True)


@pytest.mark.parametrize("shapes", [
    [(3, 1), (4,)], [3, ()], [(2, 1, 4), (3, 1), (1,)], [(0,), (1,)], [(5, 0), (1, 0)],
    [()], [(1000000, 1000000), (1,)], [(np.int64(2), 1), (3,)], [(2, 3), (2, 3), (2, 3)],
    [(7,)] * 33, [(1000000, 1000000), (np.int64(1),)],
])
def test_broadcast_shapes_agree_with_numpy(shapes):
    want = np.broadcast_shapes(*shapes)
    got = vz._broadcast_shapes(*shapes)
    assert got == want and type(got) is tuple and all(type(n) is int for n in got)


@pytest.mark.parametrize("shapes", [[(2,), (3,)], [(2, 3), (3, 2)], [(-1,)], [(2,), "a"]])
def test_broadcast_refusals_are_numpys(shapes):
    with pytest.raises((ValueError, TypeError)) as mine:
        vz._broadcast_shapes(*shapes)
    with pytest.raises(type(mine.value)) as theirs:
        np.broadcast(*[np.empty(s, dtype=[]) for s in shapes])
    assert str(mine.value) == str(theirs.value)
    with pytest.raises(TypeError):
        vz._broadcast_shapes((2,), shape=(2,))


def test_all_refs_match():
    objs = [object() for _ in range(6)]
    a = np.empty(6, dtype=object)
    a[:] = objs
    a = a.reshape(2, 3)
    def equal_but_distinct():
        return np.array([float(t) for t in "1.5 2.5 3.5".split()], dtype=object)
    cases = [
        (a, a, True), (a, a.copy(), True), (a.T, a.T.copy(), True),
        (a.T.copy(), a.T.copy(order="F"), True),
        (a, a.reshape(3, 2), False), (a[0], a[:1], False),
        (a, a[:, ::-1], False),
        (equal_but_distinct(), equal_but_distinct(), False),
        (np.array(objs[0]), np.array(objs[0]), True),
        (np.empty(0, dtype=object), np.empty(0, dtype=object), True),
        (np.empty((2, 0), dtype=object), np.empty((0, 2), dtype=object), False),
        (np.arange(3), np.arange(3), True),  # small ints are one object each
    ]
    for left, right, want in cases:
        assert vz._all_refs_match(left, right) is want
        assert vz._all_refs_match(right=right, left=left) is want
    with pytest.raises(AttributeError):
        vz._all_refs_match([1], [1])
