"""The conic method's ordering and quasi-definite factorization on their
own (vrx_conic_ldl_test): solves checked against SuperLU (scipy), the dynamic
regularisation where a pivot is zero, and the ordering's fill on patterns
whose good orderings are known."""
import ctypes

import numpy as np
import pytest
import scipy.sparse as sp
from scipy.sparse.linalg import spsolve
from vrxlib import NO_HOOKS, TEST_HOOKS, lib

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)

_D = ctypes.POINTER(ctypes.c_double)
_I = ctypes.POINTER(ctypes.c_int)
_L = ctypes.POINTER(ctypes.c_longlong)


AUTO, UP_LOOKING, SUPERNODAL = 0, 1, 2


def factor_solve(K, sign, rhs, static_reg=1e-8, method=AUTO):
    """Orders, factors (by the method given) and solves K x = rhs: (status,
    x, perm, nnz(L), regularised pivots, refined)."""
    n = K.shape[0]
    T = sp.triu(sp.coo_matrix(K))
    # every diagonal entry present, zero ones too
    U = sp.coo_matrix((np.r_[T.data, np.zeros(n)], (np.r_[T.row, np.arange(n)], np.r_[T.col, np.arange(n)])),
                      shape=(n, n)).tocsc()
    U.sum_duplicates()
    U.sort_indices()
    fn = lib.vrx_conic_ldl_test
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_int, _L, _I, _D, _I, ctypes.c_double, ctypes.c_int, _D, _D, _I, _D]
    start = np.ascontiguousarray(U.indptr, dtype=np.int64)
    index = np.ascontiguousarray(U.indices, dtype=np.int32)
    value = np.ascontiguousarray(U.data, dtype=float)
    sg = np.ascontiguousarray(sign, dtype=np.int32)
    b = np.ascontiguousarray(rhs, dtype=float)
    x, perm, info = np.zeros(n), np.zeros(n, dtype=np.int32), np.zeros(4)
    st = fn(n, start.ctypes.data_as(_L), index.ctypes.data_as(_I), value.ctypes.data_as(_D),
            sg.ctypes.data_as(_I), static_reg, method, b.ctypes.data_as(_D), x.ctypes.data_as(_D),
            perm.ctypes.data_as(_I), info.ctypes.data_as(_D))
    return st, x, perm, int(info[0]), int(info[1]), bool(info[2])


def quasi_definite(n1, n2, density, seed):
    rng = np.random.default_rng(seed)
    H = sp.random(n1, n1, density=density, random_state=rng)
    G = sp.random(n2, n2, density=density, random_state=rng)
    B = sp.random(n2, n1, density=density, random_state=rng)
    top = H @ H.T + sp.identity(n1)
    bottom = -(G @ G.T + 0.1 * sp.identity(n2))
    return sp.bmat([[top, B.T], [B, bottom]]).tocsc(), np.r_[np.ones(n1), -np.ones(n2)]


@pytest.mark.parametrize("method", [UP_LOOKING, SUPERNODAL])
@pytest.mark.parametrize("n1, n2, density", [(40, 25, 0.1), (300, 200, 0.01), (400, 300, 0.05), (5, 0, 0.5),
                                             (0, 7, 0.5)])
def test_solve_matches_dense(n1, n2, density, method):
    # the densest case has supernodes wider than the dense kernel's blocks
    K, sign = quasi_definite(n1, n2, density, n1 + n2)
    rhs = np.random.default_rng(1).normal(size=n1 + n2)
    st, x, perm, nnz, reg, refined = factor_solve(K, sign, rhs, method=method)
    assert st == 0 and refined and reg == 0
    assert sorted(perm) == list(range(n1 + n2))
    want = spsolve(K.tocsc(), rhs)
    assert np.abs(x - want).max() <= 1e-9 * (1 + np.abs(want).max())


@pytest.mark.parametrize("method", [UP_LOOKING, SUPERNODAL])
def test_zero_pivot_takes_the_dynamic_regularisation(method):
    # [[0, 1], [1, 0]] with signs (+, -) and no static shift: the first
    # pivot is zero whatever the order; the factor replaces it and the
    # refinement against the matrix itself recovers x = (b2, b1)
    K = sp.csc_matrix(np.array([[0.0, 1.0], [1.0, 0.0]]))
    st, x, perm, nnz, reg, refined = factor_solve(K, [1, -1], [3.0, -2.0], static_reg=0.0, method=method)
    assert st == 0 and reg >= 1 and refined
    assert np.abs(x - [-2.0, 3.0]).max() <= 1e-12


@pytest.mark.parametrize("method", [UP_LOOKING, SUPERNODAL])
def test_saddle_point_with_zero_blocks(method):
    # [[H, B'], [B, 0]] with H of rank 8 (positive on B's null space) and no static shift: zero pivots
    # come up, the factor replaces them, and refinement against the matrix
    # itself still solves it to the digits a direct solve gives
    rng = np.random.default_rng(4)
    n1, n2 = 12, 6
    V = rng.normal(size=(n1, 8))
    K = sp.csc_matrix(np.block([[V @ V.T, (B := rng.normal(size=(n2, n1))).T], [B, np.zeros((n2, n2))]]))
    rhs = rng.normal(size=n1 + n2)
    st, x, perm, nnz, reg, refined = factor_solve(K, np.r_[np.ones(n1), -np.ones(n2)], rhs, static_reg=0.0,
                                                  method=method)
    assert st == 0 and reg >= 1 and refined
    want = spsolve(K.tocsc(), rhs)
    assert np.abs(x - want).max() <= 1e-8 * (1 + np.abs(want).max())


def test_dense_row_goes_last():
    # an arrow: one row full, the rest diagonal; ordered last, it leaves no fill
    n = 2000
    K = sp.lil_matrix((n, n))
    K.setdiag(np.r_[-1.0, np.full(n - 1, 4.0)])
    K[0, 1:] = 1.0
    K[1:, 0] = 1.0
    sign = np.r_[-1, np.ones(n - 1, dtype=int)]
    st, x, perm, nnz, reg, refined = factor_solve(K.tocsc(), sign, np.ones(n))
    assert st == 0 and perm[-1] == 0 and nnz == n - 1


@pytest.mark.parametrize("method", [UP_LOOKING, SUPERNODAL])
def test_grid_fill_is_far_below_the_band(method):
    # the 5-point Laplacian of a k x k grid: the natural order fills the
    # band (about k^3 entries), minimum degree orderings about n log n
    k = 70
    T = sp.diags([-1.0, 2.0, -1.0], [-1, 0, 1], shape=(k, k))
    K = (sp.kron(sp.identity(k), T) + sp.kron(T, sp.identity(k))).tocsc()
    n = k * k
    st, x, perm, nnz, reg, refined = factor_solve(K, np.ones(n), np.ones(n), method=method)
    assert st == 0 and refined
    assert nnz < 0.35 * k ** 3
    assert np.abs(K @ x - 1).max() <= 1e-9 * (1 + np.abs(x).max())


def test_indistinguishable_columns_and_cliques():
    # disjoint cliques of 20: a clique ordered together has no fill beyond itself
    blocks = [np.ones((20, 20)) + 20 * np.eye(20) for _ in range(30)]
    K = sp.block_diag(blocks).tocsc()
    n = K.shape[0]
    st, x, perm, nnz, reg, refined = factor_solve(K, np.ones(n), np.arange(n, dtype=float))
    assert st == 0 and nnz == 30 * 190
    assert np.abs(K @ x - np.arange(n)).max() <= 1e-9 * n


@pytest.mark.parametrize("method", [UP_LOOKING, SUPERNODAL])
@pytest.mark.parametrize("scale", [1e6, 1e12])
def test_replaced_pivots_follow_the_matrix_scale(scale, method):
    # a KKT matrix [[H, B'], [B, 0]] whose first five columns have no
    # curvature (H's rows zero there), times 1e6 or 1e12, with no static
    # shift: its zero pivots are replaced by a pivot on the scale of their
    # columns, so refinement against the matrix itself recovers the point the
    # right side was made from; a pivot fixed in absolute terms is nothing
    # beside the entries, the factor's growth swamps it, and the refinement
    # gets nowhere (the right side of size one, as its tolerance reads it)
    rng = np.random.default_rng(4)
    n1, n2 = 12, 6
    V = rng.normal(size=(n1, 7))
    V[:5] = 0.0
    B = rng.normal(size=(n2, n1))
    K = scale * np.block([[V @ V.T, B.T], [B, np.zeros((n2, n2))]])
    want = rng.normal(size=n1 + n2) / scale
    st, x, perm, nnz, reg, refined = factor_solve(sp.csc_matrix(K), np.r_[np.ones(n1), -np.ones(n2)], K @ want,
                                                  static_reg=0.0, method=method)
    assert st == 0 and reg >= 1 and refined
    assert np.abs(x - want).max() <= 1e-9 * (1 + np.abs(want).max())
