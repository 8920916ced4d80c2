"""Indexing and item assignment of MLinExpr: views share element objects,
new arrays and advanced indexes copy; assignment by value kind, checked
whole before any element changes, last write wins, overlapping sources read
their old values."""
import numpy as np
import pytest
import vivazade as vz

from mleconst import dense, two_part
from mlelib import full_elements, mvar, terms, value

M = vz.MLinExpr


def four(m):
    """A full expression of shape (4,) whose element i is (i + 1) v_i + 10 i."""
    x, vs = mvar(m, (4,))
    cells = np.empty(4, dtype=object)
    for i in range(4):
        cells[i] = vz.LinExpr([float(i + 1)], [vs[i]]) + 10.0 * i
    return M(cells), vs


def grid(m):
    x, vs = mvar(m, (2, 3))
    cells = np.empty((2, 3), dtype=object)
    for i, idx in enumerate(np.ndindex(2, 3)):
        cells[idx] = vz.LinExpr([1.0], [vs[i]]) + float(i)
    return M(cells), vs


@pytest.mark.parametrize("index,shape,shared", [
    (0, (), True), (slice(0, 2), (2,), True), (Ellipsis, (4,), True),
    ([0, 1], (2,), False), (np.array([True, False, True, False]), (2,), False),
    (np.array([2]), (1,), False), ((slice(None, None, 2),), (2,), True)])
def test_views_share_and_new_arrays_copy(model, index, shape, shared):
    e, vs = four(model())
    sub = e[index]
    assert isinstance(sub, M) and sub.shape == shape and not sub._is_compact
    mine = {id(le) for le in full_elements(e)}
    theirs = [id(le) for le in full_elements(sub)]
    assert all((i in mine) == shared for i in theirs)
    want = np.arange(4)[index].ravel()
    assert [terms(le) for le in full_elements(sub)] == [terms(full_elements(e)[k]) for k in want]


def test_mixed_fancy_index_always_copies(model):
    e, vs = grid(model())
    sub = e[:, [0, 1]]
    assert sub.shape == (2, 2)
    assert not {id(le) for le in full_elements(sub)} & {id(le) for le in full_elements(e)}


def test_indexing_converts_compact_self(model):
    e, vs, D, c = two_part(model(), (3,))
    before = value(e)
    sub = e[1]
    assert not e._is_compact and value(e) == before
    np.testing.assert_array_equal(dense(sub, vs)[0], D[1:2])


def test_value_kinds(model):
    m = model()
    e, vs = four(m)
    w = m.addVar(name="w")
    m.update()
    e[0] = w
    assert terms(full_elements(e)[0]) == (0.0, [(1.0, w)])
    e[0:2] = 3
    assert [terms(le) for le in full_elements(e)[:2]] == [(3.0, [])] * 2
    e[2:4] = [1, 2]
    assert [terms(le) for le in full_elements(e)[2:]] == [(1.0, []), (2.0, [])]
    x, xv = mvar(m, (2,))
    e[1:3] = x
    assert [terms(le) for le in full_elements(e)[1:3]] == [(0.0, [(1.0, xv[0])]),
                                                           (0.0, [(1.0, xv[1])])]
    e[3] = np.float64(7)
    assert terms(full_elements(e)[3]) == (7.0, [])


def test_linexpr_value_gives_each_target_its_own_lists(model):
    m = model()
    e, vs = four(m)
    le = 2 * vs[3] + 1
    e[:] = le
    assert all(terms(t) == (1.0, [(2.0, vs[3])]) for t in full_elements(e))
    full_elements(e)[0].addTerms(5.0, vs[0])
    assert terms(full_elements(e)[1]) == (1.0, [(2.0, vs[3])])
    assert terms(le) == (1.0, [(2.0, vs[3])])
    assert all(t is not le for t in full_elements(e))


def chained(vs):
    """A LinExpr long enough that `+` keeps its terms in several blocks."""
    le = vz.LinExpr(1.0, vs[0])
    for k in range(250):
        le = le + vz.LinExpr(float(k % 3 + 1), vs[k % 4])
    assert len(le.__reduce__()[2]) > 1
    return le


def test_chained_linexpr_value_gives_each_target_all_its_terms(model):
    e, vs = four(model())
    le = chained(vs)
    want = terms(le)
    e[1:] = le
    assert all(terms(t) == want for t in full_elements(e)[1:])
    full_elements(e)[1].addTerms(5.0, vs[0])
    assert terms(full_elements(e)[2]) == want and terms(le) == want


@pytest.mark.parametrize("source", [1, 3])
def test_linexpr_value_that_is_one_of_the_targets(model, source):
    e, vs = four(model())
    cells = full_elements(e)
    want = terms(cells[source])
    e[1:] = cells[source]
    assert [id(t) for t in full_elements(e)] == [id(c) for c in cells]
    assert [terms(t) for t in cells] == [terms(cells[0])] + [want] * 3
    cells[2].addTerms(5.0, vs[0])
    assert terms(cells[source]) == want


def test_overlapping_source_reads_old_values(model):
    e, vs = four(model())
    old = [terms(le) for le in full_elements(e)]
    e[1:3] = e[0:2]
    assert [terms(le) for le in full_elements(e)] == [old[0], old[0], old[1], old[3]]


def test_reference_match_copies_nothing(model, monkeypatch):
    e, vs = four(model())
    view = e[1:3]
    called = []
    monkeypatch.setattr(M, "copy", lambda self: called.append(1))
    e[1:3] = view
    assert called == []


def test_chained_target_ends_equal_to_source(model):
    m = model()
    e, vs = four(m)
    src = np.empty(1, dtype=object)
    src[0] = vz.LinExpr([1.0], [vs[0]]) + vz.LinExpr([4.0], [vs[1]]) + 2.0
    e[3:4] = M(src)
    assert terms(full_elements(e)[3]) == (2.0, [(1.0, vs[0]), (4.0, vs[1])])


def test_compact_source_keeps_state_and_value(model):
    m = model()
    e, vs = four(m)
    src, svs, D, c = two_part(m, (3,))
    before = value(src)
    e[1:] = src
    assert src._is_compact and value(src) == before
    got = [terms(le)[0] for le in full_elements(e)[1:]]
    assert got == c.tolist()


@pytest.mark.parametrize("index,value_,error", [
    (slice(0, 2), np.ones(3), ValueError),
    (slice(0, 2), "abc", ValueError),
    (0, "abc", ValueError),
    (slice(0, 3), np.array([1.0, 2.0]), ValueError),
    ([0, 1], [[1.0, 2.0], [3.0, 4.0], [5.0, 6.0]], ValueError),
])
def test_failed_assignment_leaves_every_element(model, index, value_, error):
    e, vs = four(model())
    before = [terms(le) for le in full_elements(e)]
    with pytest.raises(error):
        e[index] = value_
    assert [terms(le) for le in full_elements(e)] == before


def test_failed_mvar_and_expression_assignment(model):
    m = model()
    e, vs = four(m)
    before = [terms(le) for le in full_elements(e)]
    x, xv = mvar(m, (3,))
    with pytest.raises(ValueError):
        e[0:2] = x
    with pytest.raises(ValueError):
        e[0:2] = e[0:3]
    assert [terms(le) for le in full_elements(e)] == before


def test_error_texts_of_unassignable_values(model):
    m = model()
    e, vs = four(m)
    with pytest.raises(ValueError) as ei:
        e[0] = "abc"
    assert str(ei.value) == "Cannot assign <class 'str'> to MLinExpr"
    with pytest.raises(ValueError) as ei:
        e[0] = [vs[0], vs[1]]
    assert str(ei.value) == "Cannot assign <class 'list'> to MLinExpr"


class Failing:
    def __init__(self, exc):
        self.exc = exc

    def __float__(self):
        raise self.exc


@pytest.mark.parametrize("exc", [MemoryError, KeyboardInterrupt])
def test_conversion_errors_beyond_exception_propagate(model, exc):
    e, vs = four(model())
    before = [terms(le) for le in full_elements(e)]
    with pytest.raises(exc):
        e[0] = [Failing(exc())]
    with pytest.raises(ValueError, match="Cannot assign <class 'list'> to MLinExpr"):
        e[0] = [Failing(ArithmeticError())]
    assert [terms(le) for le in full_elements(e)] == before


def test_repeated_index_last_write_wins(model):
    e, vs = four(model())
    e[[0, 0]] = 5
    assert terms(full_elements(e)[0]) == (5.0, [])
    e[[1, 1]] = np.array([3.0, 4.0])
    assert terms(full_elements(e)[1]) == (4.0, [])


def test_index_with_ellipsis_for_every_kind(model):
    m = model()
    e, vs = grid(m)
    e[..., 0] = 3
    e[0, ...] = np.array([7.0, 8.0, 9.0])
    x, xv = mvar(m, (2,))
    e[..., 2] = x
    got = [terms(le) for le in full_elements(e)]
    assert got == [(7.0, []), (8.0, []), (0.0, [(1.0, xv[0])]),
                   (3.0, []), (4.0, [(1.0, vs[4])]), (0.0, [(1.0, xv[1])])]


def test_empty_selection_changes_nothing(model):
    m = model()
    e, vs = four(m)
    before = [terms(le) for le in full_elements(e)]
    for v in (vs[0], 2 * vs[0], 3.0, np.ones(0), M._zeros_full((0,)), np.ones(1)):
        e[0:0] = v
    assert [terms(le) for le in full_elements(e)] == before


def test_index_errors_pass_through(model):
    e, vs = four(model())
    with pytest.raises(IndexError):
        e[7]
    with pytest.raises(IndexError):
        e[7] = 1.0


def test_in_place_addition_through_an_index(model):
    m = model()
    e, vs = four(m)
    w = m.addVar(name="w")
    m.update()
    old = [terms(le) for le in full_elements(e)]
    e[1] += w
    e[2:4] -= 2.0
    mask = np.array([True, False, False, True])
    e[mask] += 1.0
    assert value(e[1]) == [(old[1][0], {id(vs[1]): 2.0, id(w): 1.0})]
    assert [summed for summed in value(e)] == [
        (1.0, {id(vs[0]): 1.0}), (10.0, {id(vs[1]): 2.0, id(w): 1.0}),
        (18.0, {id(vs[2]): 3.0}), (29.0, {id(vs[3]): 4.0})]
    t = e[0]
    t += w
    assert value(e)[0] == (1.0, {id(vs[0]): 1.0, id(w): 1.0})


@pytest.mark.parametrize("index", [[0, 1], np.array([True, True, False, False]),
                                   (slice(None), [0, 1])])
def test_copies_stay_independent_under_addition(model, index):
    m = model()
    e = grid(m)[0] if isinstance(index, tuple) else four(m)[0]
    before = value(e)
    t = e[index]
    t += 5.0
    assert value(e) == before
