"""The element-by-element matrix products of MLinExpr (the full-state road of
A @ x and x @ A): terms per element, their order, shapes and refusals."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import full_elements, mvar, summed, terms

M = vz.MLinExpr


@pytest.fixture
def no_compact(monkeypatch):
    monkeypatch.setattr(M, "_keep_compact", 0)


def dense_of(A):
    return A.toarray() if sp.issparse(A) else np.asarray(A, dtype=float)


def product_maps(A, X, right):
    """{id(var): coef} per element of A @ X (right) or X @ A, worked out over
    the variable grid X (a 2-D list of Vars) with float arithmetic."""
    D = dense_of(A)
    out = []
    if right:
        for i in range(D.shape[0]):
            for j in range(len(X[0])):
                d = {}
                for k in range(D.shape[1]):
                    if D[i, k]:
                        d[id(X[k][j])] = d.get(id(X[k][j]), 0.0) + D[i, k]
                out.append((0.0, d))
    else:
        for i in range(len(X)):
            for j in range(D.shape[1]):
                d = {}
                for k in range(D.shape[0]):
                    if D[k, j]:
                        d[id(X[i][k])] = d.get(id(X[i][k]), 0.0) + D[k, j]
                out.append((0.0, d))
    return out


A23 = np.array([[1.0, 0.0, 2.0], [3.0, 4.0, 5.0]])


@pytest.mark.parametrize("kind", ["dense", "csr", "coo", "csc"])
@pytest.mark.parametrize("right", [True, False])
def test_products_match_the_dense_product(model, no_compact, kind, right):
    A = A23 if right else A23.T
    A = {"dense": A, "csr": sp.csr_matrix(A), "coo": sp.coo_matrix(A),
         "csc": sp.csc_matrix(A)}[kind]
    x, xv = mvar(model(), (3, 2) if right else (2, 3))
    e = M._from_matmul_right(A, x) if right else M._from_matmul_left(x, A)
    assert not e._is_compact and e.shape == (2, 2)
    X = [list(r) for r in x._vararr]
    assert [summed(le) for le in full_elements(e)] == product_maps(A, X, right)


def test_dense_keeps_zero_coefficients(model):
    x, xv = mvar(model(), (3, 2))
    e = M._from_matmul_right_ndarray(A23, x)
    el = full_elements(e)
    assert all(le.size() == 3 for le in el)
    assert terms(el[0]) == (0.0, [(1.0, xv[0]), (0.0, xv[2]), (2.0, xv[4])])
    f = M._from_matmul_left_ndarray(x.T, A23.T)
    assert terms(full_elements(f)[0]) == (0.0, [(1.0, xv[0]), (0.0, xv[2]), (2.0, xv[4])])


def test_sparse_terms_are_the_stored_entries(model):
    x, xv = mvar(model(), (3, 2))
    assert full_elements(M._from_matmul_right_spmatrix(sp.csr_matrix(A23), x))[0].size() == 2
    stored = sp.csr_matrix((np.array([1.0, 0.0, 2.0]), np.array([0, 1, 2]), np.array([0, 3, 3])),
                           shape=(2, 3))
    assert full_elements(M._from_matmul_right_spmatrix(stored, x))[0].size() == 3


def test_term_order(model):
    x, xv = mvar(model(), (3,))
    # CSR row 0 stores columns 2, 0: kept on the right-hand road
    A = sp.csr_matrix((np.array([5.0, 7.0]), np.array([2, 0]), np.array([0, 2])), shape=(1, 3))
    e = M._from_matmul_right_spmatrix(A, x)
    assert e.shape == (1,) and terms(full_elements(e)[0]) == (0.0, [(5.0, xv[2]), (7.0, xv[0])])
    # CSC column 0 stores rows 2, 0: sorted on the left-hand road
    B = sp.csc_matrix((np.array([5.0, 7.0]), np.array([2, 0]), np.array([0, 2])), shape=(3, 1))
    f = M._from_matmul_left_spmatrix(x, B)
    assert f.shape == (1,) and terms(full_elements(f)[0]) == (0.0, [(7.0, xv[0]), (5.0, xv[2])])
    assert list(B.indices) == [2, 0]   # the caller's matrix is not sorted in place


def test_shapes_of_one_dimensional_operands(model, no_compact):
    m = model()
    x, xv = mvar(m, (4,))
    dot = M._from_matmul_right(np.arange(1.0, 5.0), x)
    assert dot.shape == () and terms(dot.item())[1] == [(float(k + 1), xv[k]) for k in range(4)]
    assert M._from_matmul_right(sp.csr_matrix(np.ones((2, 4))), x).shape == (2,)
    assert M._from_matmul_left(x, sp.csr_matrix(np.ones((4, 3)))).shape == (3,)
    assert M._from_matmul_left(x, np.ones(4)).shape == ()
    assert M._from_matmul_left(x, np.ones((4, 2))).shape == (2,)


def test_zero_inner_dimension(model):
    x, _ = mvar(model(), (0, 2))
    e = M._from_matmul_right_ndarray(np.ones((3, 0)), x)
    assert e.shape == (3, 2) and [terms(le) for le in full_elements(e)] == [(0.0, [])] * 6


def test_full_even_when_compact_would_fit(model, monkeypatch):
    x, _ = mvar(model(), (3,))
    monkeypatch.setattr(M, "_keep_compact", 0)
    assert not M._from_matmul_right(np.ones((2, 3)), x)._is_compact
    monkeypatch.setattr(M, "_keep_compact", 1)
    assert M._from_matmul_right(np.ones((2, 3)), x)._is_compact
    sq, _ = mvar(model(), (3, 2))
    assert not M._from_matmul_right(np.ones((2, 3)), sq)._is_compact


@pytest.mark.parametrize("A", [np.array([[1.0, np.nan]]), sp.csr_matrix(np.array([[1.0, np.inf]]))])
def test_non_finite_coefficient(model, no_compact, A):
    x, _ = mvar(model(), (2, 2))
    with pytest.raises(vz.VelrixError, match="Coefficient is Nan or Inf"):
        M._from_matmul_right(A, x)


def test_malformed_sparse_matrix_is_refused(model):
    x, _ = mvar(model(), (2, 2))
    bad = sp.csr_matrix(np.ones((1, 2)))
    bad.indices[1] = 5            # beyond the variable array's two rows
    with pytest.raises(ValueError):
        M._from_matmul_right_spmatrix(bad, x)


@pytest.mark.parametrize("method, A", [
    ("_from_matmul_right_ndarray", np.ones((2, 3))),
    ("_from_matmul_right_spmatrix", sp.csr_matrix(np.ones((2, 3)))),
    ("_from_matmul_left_ndarray", np.ones((2, 2))),
    ("_from_matmul_left_spmatrix", sp.csr_matrix(np.ones((2, 2)))),
])
def test_variable_array_holding_a_non_var_is_refused(model, method, A):
    _, vs = mvar(model(), (3, 2))
    cells = np.empty((3, 2), dtype=object)
    for i, v in enumerate(vs):
        cells.flat[i] = v
    cells[1, 1] = 1.5
    x = vz.MVar(cells if "right" in method else cells[:2])
    args = (A, x) if "right" in method else (x, A)
    with pytest.raises(vz.VelrixError, match="Second argument should be a list of Var"):
        getattr(M, method)(*args)


def test_dense_inner_extents_must_match(model):
    x, _ = mvar(model(), (3, 2))
    with pytest.raises(vz.VelrixError, match="Linear expression arguments of different length"):
        M._from_matmul_right_ndarray(np.ones((2, 2)), x)
    with pytest.raises(vz.VelrixError, match="Linear expression arguments of different length"):
        M._from_matmul_left_ndarray(x, np.ones((3, 2)))
