"""MLinExpr + and - with their reflected and in-place forms: every operand
kind in both states of self, with _keep_compact at 1 and 0, checked against
the element values worked out by numpy over plain Python values."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mleval import Val, obj_array, same, vals
from mlelib import full_elements, mvar, terms, value

M = vz.MLinExpr


def make(vs, shape, full=False, seed=0):
    """An expression of `shape` over the Vars vs with small integer
    coefficients: compact when asked and allowed, full otherwise."""
    rng = np.random.default_rng(seed)
    n = int(np.prod(shape, dtype=int))
    A = sp.csr_matrix(rng.integers(-3, 4, (n, len(vs))).astype(float))
    b = rng.integers(-5, 6, n).astype(float)
    x = vz.MVar.fromlist(vs)
    e = M(matmulparts=[(A, x)] if n else [], b=b)
    if full or not M._allows_compact(tuple(shape)):
        return M(e._to_full()._learr.reshape(shape))
    return M(matmulparts=[(A, x)] if n else [], b=b.reshape(shape))


def operand(kind, m, vs, shape):
    """An operand of `kind` and (for arrays and expressions) `shape`."""
    n = int(np.prod(shape, dtype=int))
    if kind == "mle":
        return make(vs[:2], shape, seed=5)
    if kind == "mle_full":
        return make(vs[:2], shape, full=True, seed=6)
    if kind == "mvar":
        x, _ = mvar(m, shape)
        return x
    if kind == "ndarray":
        return np.arange(1, n + 1, dtype=float).reshape(shape) * 1.5
    if kind == "intarray":
        return np.arange(n, dtype=np.int32).reshape(shape)
    if kind == "sparse":
        return sp.csr_matrix(np.arange(n, dtype=float).reshape(shape) - 1.0)
    if kind == "var":
        return vs[3]
    if kind == "linexpr":
        return vz.LinExpr([2.0, -1.0, 2.0], [vs[0], vs[3], vs[0]]) + 4.0
    return {"int": 3, "float": -2.5, "npfloat": np.float64(0.25), "bool": True}[kind]


@pytest.fixture(params=[1, 0], ids=["keep_compact", "no_compact"])
def keep(request, monkeypatch):
    monkeypatch.setattr(M, "_keep_compact", request.param)
    return request.param


@pytest.fixture
def vs(model):
    m = model()
    vs = [m.addVar(name=f"x{i}") for i in range(4)]
    m.update()
    return m, vs


# (shape of self, kind of other, shape of other)
CASES = [
    ((3,), "mle", (3,)), ((3,), "mle", ()), ((3,), "mle", (1, 3)), ((3, 1), "mle", (1, 3)),
    ((), "mle", ()), ((3,), "mle_full", (3,)), ((3,), "mle_full", (2, 3)),
    ((3,), "mvar", (3,)), ((2, 3), "mvar", (3,)), ((3,), "mvar", ()),
    ((3,), "ndarray", (3,)), ((3,), "ndarray", (2, 3)), ((3,), "ndarray", (1,)),
    ((3,), "ndarray", ()), ((2, 3), "intarray", (2, 1)), ((3,), "sparse", (1, 3)),
    ((2, 3), "sparse", (2, 3)), ((3,), "var", None), ((2, 3), "var", None),
    ((3,), "linexpr", None), ((), "linexpr", None), ((3,), "int", None),
    ((2, 3), "float", None), ((3,), "npfloat", None), ((0,), "var", None),
    ((0,), "ndarray", (0,)), ((2, 0, 3), "mle", ()),
]


def ids(case):
    return f"{case[0]}+{case[1]}{case[2] if case[2] is not None else ''}"


@pytest.mark.parametrize("full", [False, True], ids=["compact", "full"])
@pytest.mark.parametrize("case", CASES, ids=[ids(c) for c in CASES])
def test_add_sub_and_reflected(vs, keep, full, case):
    m, v = vs
    shape, kind, oshape = case
    e = make(v, shape, full=full)
    other = operand(kind, m, v, oshape if oshape is not None else ())
    before, other_before = vals(e), vals(other)
    sums = {
        "e + o": (lambda: e + other, before + other_before),
        "e - o": (lambda: e - other, before + -1.0 * other_before),
        "o + e": (lambda: other + e, other_before + before),
        "o - e": (lambda: other - e, other_before + -1.0 * before),
    }
    for what, (op, want) in sums.items():
        r = op()
        assert type(r) is M, what
        assert r is not e and r is not other
        same(r, want)
        same(e, before)  # operands keep their values
        if isinstance(other, M):
            same(other, other_before)
        compact_result = (e._is_compact and keep == 1 and M._allows_compact(r.shape)
                          and not (isinstance(other, M) and not other._is_compact))
        if what == "e + o":
            assert r._is_compact == compact_result, what
    if not full and keep == 0:
        assert not e._is_compact  # the full path converted self in place


@pytest.mark.parametrize("full", [False, True], ids=["compact", "full"])
@pytest.mark.parametrize("case", [c for c in CASES
                                  if c[2] is None or np.broadcast_shapes(c[0], c[2]) == c[0]],
                         ids=ids)
def test_in_place_add_and_sub(vs, keep, full, case):
    m, v = vs
    shape, kind, oshape = case
    for sign in (1.0, -1.0):
        e = make(v, shape, full=full)
        other = operand(kind, m, v, oshape if oshape is not None else ())
        want = vals(e) + sign * vals(other)
        cells = None if e._is_compact else [id(le) for le in full_elements(e)]
        target = e
        if sign > 0:
            target += other
        else:
            target -= other
        assert target is e
        same(e, want)
        if cells is not None:  # the full state changes its LinExpr objects in place
            assert [id(le) for le in full_elements(e)] == cells
        if e._is_compact:
            assert e._learr is None and isinstance(e._const, np.ndarray)


def test_compact_sum_with_a_zero_d_operand_repeats_its_row(vs):
    m, v = vs
    e = make(v[:2], (3,))
    s = make(v[2:], ())
    r = e + s
    assert r._is_compact and r.shape == (3,) and len(r._matmulparts) == 1
    A, x = r._matmulparts[0]
    assert isinstance(A, sp.csr_matrix) and A.dtype == np.float64
    assert list(x._vararr) == v[:4]  # self's columns first
    row = s._matmulparts[0][0].toarray()
    assert np.array_equal(A.toarray()[:, 2:], np.repeat(row, 3, axis=0))
    assert np.array_equal(A.toarray()[:, :2], e._matmulparts[0][0].toarray())
    same(r, vals(e) + vals(s))
    for operand in (e, s):  # only the Var handles are shared
        (P, y), = operand._matmulparts
        assert not np.shares_memory(A.data, P.data) and x._vararr is not y._vararr
        assert not np.shares_memory(r._const, operand._const)


def test_compact_sum_merges_parts_of_both_operands_in_place(vs):
    m, v = vs
    e = M.zeros(2)
    for k in range(3):
        e._add_matmul_part(sp.csr_matrix(np.full((2, 1), k + 1.0)), vz.MVar.fromlist([v[k]]))
    f = M(matmulparts=[], b=np.array([1.0, 2.0]))
    want = vals(e) + vals(f)
    r = e + f
    assert len(r._matmulparts) == 1 and len(e._matmulparts) == 1
    same(r, want)
    same(e, vals(e))


@pytest.mark.parametrize("left, right, compact", [
    ((3, 1), (1, 3), False), ((1, 3), (3,), True), ((), (), True), ((1, 1), (3,), True),
    ((1, 3), (2, 1), False),
])
def test_compact_sum_result_state_follows_the_broadcast_shape(vs, left, right, compact):
    m, v = vs
    e, f = make(v[:2], left), make(v[2:], right)
    r = e + f
    assert r._is_compact is compact and r.shape == np.broadcast_shapes(left, right)
    assert e._is_compact and f._is_compact
    same(r, vals(e) + vals(f))


def test_x_minus_x_keeps_both_terms(vs):
    m, v = vs
    x = vz.MVar.fromlist(v[:3])
    for e in (M._from_mvar(x), M._from_mvar(x, force_full=True)):
        r = e - e
        same(r, obj_array([Val()] * 3, (3,)))
        if r._is_compact:
            A, _ = r._matmulparts[0]
            assert A.nnz == 6
        else:
            assert all(le.size() == 2 for le in full_elements(r))


def test_in_place_refusals_leave_self_unchanged(vs):
    m, v = vs
    for full in (False, True):
        e = make(v, (3,), full=full)
        before = vals(e)
        for bad in (np.ones(4), np.ones((2, 3)), make(v, (2, 3)), np.ones(3, dtype=complex)):
            with pytest.raises((ValueError, TypeError)):
                e += bad
            same(e, before)
    e = make(v, (1,))
    with pytest.raises(ValueError):
        e += make(v, (3,))
    assert e.shape == (1,) and len(e._matmulparts) == 1


@pytest.mark.parametrize("bad", ["text", [1.0, 2.0], object(), None])
@pytest.mark.parametrize("full", [False, True])
def test_unsupported_operands_raise_type_error(vs, keep, bad, full):
    m, v = vs
    e = make(v, (2,), full=full)
    for op in (lambda: e + bad, lambda: bad + e, lambda: e - bad):
        with pytest.raises(TypeError):
            op()
    with pytest.raises(TypeError):
        e += bad
    assert e._is_compact == (not full and keep == 1)


def test_in_place_full_into_compact_converts_self(vs):
    m, v = vs
    e = make(v[:2], (3,))
    f = make(v[2:], (3,), full=True)
    want = vals(e) + vals(f)
    e += f
    assert not e._is_compact and e._matmulparts is None and e._const is None
    same(e, want)


def test_in_place_zero_d_operand_is_replicated(vs):
    m, v = vs
    e, s = make(v[:2], (4,)), make(v[2:], ())
    want = vals(e) + vals(s)
    e += s
    assert e._is_compact and len(e._matmulparts) == 2
    assert e._matmulparts[1][0].shape == (4, 2)
    same(e, want)
    f = make(v[2:], (4,))
    e += f
    (P, y), (Q, z) = f._matmulparts[0], e._matmulparts[2]
    assert not np.shares_memory(P.data, Q.data) and y is not z and y._vararr is not z._vararr
    assert list(z._vararr) == list(y._vararr)


def test_in_place_linexpr_without_terms_and_with_repeats(vs):
    m, v = vs
    e = make(v[:2], (3,))
    parts = len(e._matmulparts)
    e += vz.LinExpr(2.5)
    assert len(e._matmulparts) == parts
    e += vz.LinExpr([1.0, 2.0], [v[3], v[3]])
    A, x = e._matmulparts[-1]
    assert list(x._vararr) == [v[3], v[3]] and np.array_equal(A.toarray(), [[1, 2]] * 3)


def test_compact_in_place_add_refuses_an_uninitialised_linexpr(vs):
    m, v = vs
    e = make(v[:2], (3,))
    before = value(e)
    with pytest.raises(TypeError, match="LinExpr object is not initialized"):
        e._iadd_compact_linexpr(vz.LinExpr.__new__(vz.LinExpr))
    assert e._is_compact and value(e) == before


@pytest.mark.parametrize("kind", ["var", "linexpr", "mle", "mvar"])
def test_adding_to_an_empty_expression_adds_no_part(vs, kind):
    m, v = vs
    e = M.zeros(0)
    e += operand(kind, m, v, (0,) if kind in ("mle", "mvar") else ())
    assert e._is_compact and e._matmulparts == [] and e.shape == (0,)


@pytest.mark.parametrize("zero", [0.0, 0, -0.0, False])
def test_full_add_of_zero_is_untouched_and_nan_is_added(vs, zero):
    m, v = vs
    e = make(v, (2, 3))
    before = [(id(le), terms(le)) for le in full_elements(e)]
    assert e._iadd_full_scalar(zero) is e
    assert [(id(le), terms(le)) for le in full_elements(e)] == before
    e._iadd_full_scalar(float("nan"))
    assert all(np.isnan(le.getConstant()) for le in full_elements(e))
    with pytest.raises(TypeError):
        e._iadd_full_scalar("3")


def test_full_add_row_and_column_broadcasts(vs):
    m, v = vs
    e = make(v, (2, 3))
    want = vals(e) + np.array([1.0, 2.0, 3.0]) + np.array([[10.0], [20.0]])
    e += np.array([1.0, 2.0, 3.0])
    e += np.array([[10], [20]])
    same(e, want)


def test_full_in_place_self_addition_doubles(vs):
    m, v = vs
    e = make(v, (2, 3))
    want = 2.0 * vals(e)
    sizes = [le.size() for le in full_elements(e)]
    e += e
    same(e, want)
    assert [le.size() for le in full_elements(e)] == [2 * s for s in sizes]


def test_full_in_place_add_of_its_own_cells_held_by_another_array_doubles(vs):
    """Another array of the very same LinExpr objects shares no memory with
    self, so no snapshot is taken: every cell is extended by itself."""
    m, v = vs
    e = make(v, (2, 3), full=True)
    want = 2.0 * vals(e)
    sizes = [le.size() for le in full_elements(e)]
    e += M(obj_array(full_elements(e), (2, 3)))
    same(e, want)
    assert [le.size() for le in full_elements(e)] == [2 * s for s in sizes]


def test_full_in_place_add_of_an_overlapping_view_reads_old_values(vs):
    """e += reversed view of e: every cell receives the value the other cell
    had before the addition, not one already changed by it."""
    m, v = vs
    e = make(v, (4,), full=True)
    rev = M(e._learr[::-1])
    old = vals(e)
    e += rev
    same(e, old + old[::-1])
    e = make(v, (4,), full=True)
    old = vals(e)
    tail, head = M(e._learr[1:]), M(e._learr[:-1])
    tail += head
    want = old.copy()
    want[1:] = old[1:] + old[:-1]
    same(e, want)


def test_full_add_of_a_chained_cell_and_of_a_shared_cell(vs):
    m, v = vs
    chained = vz.LinExpr(1.0, v[0])
    for k in range(250):  # long enough to chain term blocks
        chained = chained + vz.LinExpr(1.0, v[k % 4])
    other = M(obj_array([chained], ()))
    e = make(v, (2,), full=True)
    want = vals(e) + vals(other)
    e += other
    same(e, want)
    le = vz.LinExpr(1.0, v[0])
    twice = M(obj_array([le, le], (2,)))
    twice += np.array([1.0, 2.0])
    assert le.getConstant() == 3.0


def test_foreign_cell_is_refused(vs):
    m, v = vs
    e = make(v, (2,), full=True)
    bad = obj_array([vz.LinExpr(), None], (2,))
    with pytest.raises(TypeError):
        e += M(bad)
    with pytest.raises(TypeError):
        M(bad) + 1.0


def test_full_zero_d_sum_stays_an_expression(vs):
    m, v = vs
    e, f = make(v, (), full=True), make(v, (), full=True, seed=3)
    r = e + f
    assert type(r) is M and r.shape == () and not r._is_compact
    same(r, vals(e) + vals(f))


def test_zero_size_full_expression_accepts_broadcastable_operands(vs):
    m, v = vs
    e = make(v, (2, 0, 3))
    for other in (1.0, np.ones(3), np.ones((0, 3)), make(v, ())):
        e += other
        assert e.shape == (2, 0, 3)
