"""MLinExpr copies, constants and values: what a copy shares, the element
passes, getConstant and getValue in both states (values after a solve whose
optimum the bounds fix)."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import full_elements, mvar, terms, value

M = vz.MLinExpr


def fixed_vars(m, vals):
    """Variables fixed by their bounds at `vals`; after optimize() X is vals."""
    vs = [m.addVar(lb=v, ub=v) for v in vals]
    m.update()
    return vs


def compact_two_parts(m):
    x, xv = mvar(m, (3,))
    y, yv = mvar(m, (2,))
    e = M(matmulparts=[(sp.csr_matrix(np.arange(6.0).reshape(2, 3)), x),
                       (sp.csr_matrix(np.eye(2)), y)], b=np.array([1.0, 2.0]))
    return e, xv + yv


def test_copy_compact_merges_and_shares_only_vars(model):
    m = model()
    e, vs = compact_two_parts(m)
    e._add_matmul_part(sp.csr_matrix(np.ones((2, 1))), vz.MVar.fromlist([vs[0]]))
    before = value(e)
    c = e.copy()
    assert len(e._matmulparts) == 1 and len(c._matmulparts) == 1 and c._is_compact
    assert value(e) == before and value(c) == before
    (A, x), (A2, x2) = e._matmulparts[0], c._matmulparts[0]
    assert A2 is not A and not np.shares_memory(A2.data, A.data)
    assert not np.shares_memory(A2.indices, A.indices) and x2 is not x
    assert x2._vararr is not x._vararr
    assert all(a is b for a, b in zip(x2._vararr, x._vararr))
    assert c._const is not e._const and c._matmulparts is not e._matmulparts
    c._const += 2.0
    assert e._const.tolist() == [1.0, 2.0]


def test_copy_without_parts_and_full(model, monkeypatch):
    e = M(matmulparts=[], b=np.array([3.0]))
    c = e.copy()
    assert c._is_compact and c._matmulparts == [] and c._const is not e._const
    m = model()
    x, xv = mvar(m, (2, 2))
    f = M._from_mvar(x)
    g = f.copy()
    assert not g._is_compact and g.shape == (2, 2)
    for a, b in zip(full_elements(f), full_elements(g)):
        assert a is not b and terms(a) == terms(b)
    full_elements(g)[0].addConstant(5.0)
    assert terms(full_elements(f)[0])[0] == 0.0
    monkeypatch.setattr(M, "_keep_compact", 0)
    h, _ = compact_two_parts(m)
    h2 = h.copy()
    assert not h._is_compact and not h2._is_compact


def test_copy_full_of_a_strided_view(model):
    x, xv = mvar(model(), (2, 3))
    f = M._from_mvar(x)
    view = M(f._learr.T)
    c = view.copy()
    assert c.shape == (3, 2)
    assert [terms(le)[1][0][1] for le in full_elements(c)] == [xv[0], xv[3], xv[1], xv[4],
                                                                xv[2], xv[5]]


def test_get_constant(model):
    e = M(matmulparts=[], b=np.array([[1.0, 2.0]]))
    got = e.getConstant()
    got[0, 0] = 99.0
    assert e._const[0, 0] == 1.0 and got.dtype == np.float64
    m = model()
    v = m.addVar()
    le = 2 * v + 3.0
    f = M._from_linexprs([le, 4.0])
    c = f.getConstant()
    assert c.dtype == np.float64 and c.tolist() == [3.0, 4.0]
    for shape in [(), (0,), (2, 0, 3)]:
        for expr in (M.zeros(shape), M._zeros_full(shape)):
            g = expr.getConstant()
            assert g.shape == shape and g.dtype == np.float64 and not g.any()


def test_get_value_after_solve(model):
    m = model()
    vals = [1.0, -2.0, 3.5, 4.0]
    vs = fixed_vars(m, vals)
    # a variable repeated in the vector, and in a second part
    x = vz.MVar.fromlist([vs[0], vs[1], vs[2], vs[0]])
    A = np.array([[1.0, 2.0, 0.0, 3.0], [0.0, -1.0, 4.0, 0.5]])
    e = M(matmulparts=[(sp.csr_matrix(A), x)], b=np.array([10.0, 20.0]))
    e._add_matmul_part(sp.csr_matrix(np.array([[2.0], [0.0]])), vz.MVar.fromlist([vs[3]]))
    m.optimize()
    xval = np.array([vals[0], vals[1], vals[2], vals[0]])
    want = A @ xval + np.array([10.0, 20.0]) + np.array([2.0 * vals[3], 0.0])
    assert np.allclose(e.getValue(), want) and len(e._matmulparts) == 1
    full = e._to_full()
    assert np.allclose(M(full._learr).getValue(), want)
    bad = sp.csr_matrix(np.ones((2, 2)))
    bad.indices[1] = 7            # beyond the two-variable vector
    with pytest.raises(ValueError):
        M(matmulparts=[(bad, vz.MVar.fromlist(vs[:2]))], b=np.zeros(2)).getValue()
    zd = M._from_var(vs[2])
    got = zd.getValue()
    assert got.shape == () and got.dtype == np.float64 and got == 3.5


def test_get_value_needs_a_solution(model):
    m = model()
    x, _ = mvar(m, (2,))
    e = M._from_mvar(x)
    with pytest.raises(vz.VelrixError):
        e.getValue()
    assert M(matmulparts=[], b=np.array([1.0, 2.0])).getValue().tolist() == [1.0, 2.0]
    assert M.zeros((0,)).getValue().shape == (0,)


def test_flatten_and_normalize(model):
    m = model()
    v, w = m.addVar(), m.addVar()
    le = v + w
    for _ in range(3):
        le = le + v          # chained blocks
    f = M._from_linexprs([le, 0 * w + v])
    assert f._flatten() is None
    el = full_elements(f)
    assert el[0].size() == 5
    assert f._normalize() is None
    assert sorted(c for c, _ in terms(full_elements(f)[0])[1]) == [1.0, 4.0]
    assert terms(full_elements(f)[1]) == (0.0, [(1.0, v)])
    e = M.zeros(3)
    assert e._flatten() is None and e._normalize() is None and e._is_compact
    M._zeros_full((2, 0))._normalize()


def test_foreign_cells(model):
    arr = np.empty(2, dtype=object)
    arr[0] = vz.LinExpr()
    for cell in (None, 1.5):
        arr[1] = cell
        e = M(arr)
        for op in (e.getConstant, e.getValue, e.copy, e._flatten, e._normalize):
            with pytest.raises(TypeError):
                op()


def test_help_texts():
    assert "Create a copy of this expression." in M.copy.__doc__
    assert "Return the constant term from this matrix linear expression." in M.getConstant.__doc__
    assert "Compute the value of this expression, using the current solution." in M.getValue.__doc__


def test_clear_compact(model):
    m = model()
    e, vs = compact_two_parts(m)
    parts, cnst = e._matmulparts, e._const
    assert e.clear() is None
    assert e._is_compact and e._matmulparts == [] and e._const is cnst
    assert cnst.tolist() == [0.0, 0.0] and len(parts) == 2   # the old list is left alone
    assert "Reset this expression to all-zero." in M.clear.__doc__


def test_clear_full_in_place(model):
    x, xv = mvar(model(), (2, 2))
    e = M._from_mvar(x)
    arr, els = e._learr, full_elements(e)
    view = M(e._learr[0])          # shares the LinExpr objects
    kept = e.copy()
    e.clear()
    assert e._learr is arr and full_elements(e) == els
    assert all(terms(le) == (0.0, []) for le in els + full_elements(view))
    assert [terms(le)[1] for le in full_elements(kept)] == [[(1.0, v)] for v in xv]
    for shape in [(0,), (2, 0, 3)]:
        for z in (M.zeros(shape), M._zeros_full(shape)):
            assert z.clear() is None and z.shape == shape
