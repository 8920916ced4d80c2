"""A x with a CSR matrix A: the part holds a float64 copy of A whatever A's
index width, data type, layout or class, sharing no array with it."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar

M = vz.MLinExpr

DENSE = np.array([[0.0, 2.5, 0.0, -1.0], [0.0, 0.0, 0.0, 0.0], [4.0, 0.0, 3.0, 0.5]])


def strided_data():
    A = sp.csr_matrix(DENSE)
    wide = np.zeros(2 * A.nnz)
    wide[::2] = A.data
    A.data = wide[::2]
    return A


def unsorted():
    A = sp.csr_matrix(DENSE)
    A.indices[:2] = A.indices[:2][::-1].copy()
    A.data[:2] = A.data[:2][::-1].copy()
    A.has_sorted_indices = False
    return A


def int64():
    A = sp.csr_matrix(DENSE)
    return sp.csr_matrix((A.data, A.indices.astype(np.int64), A.indptr.astype(np.int64)),
                         shape=A.shape)


MATRICES = {
    "csr": lambda: sp.csr_matrix(DENSE),
    "csr-int64": int64,
    "csr-float32": lambda: sp.csr_matrix(DENSE.astype(np.float32)),
    "csr-int": lambda: sp.csr_matrix(DENSE.astype(np.int64) * 2),
    "csr-strided-data": strided_data,
    "csr-unsorted": unsorted,
    "csr_array": lambda: sp.csr_array(DENSE),
    "duplicates": lambda: sp.csr_matrix((np.array([1.0, 2.0]), np.array([1, 1]),
                                         np.array([0, 2, 2, 2])), shape=(3, 4)),
}


@pytest.mark.parametrize("kind", list(MATRICES))
def test_part_is_an_independent_float64_copy(model, kind):
    A = MATRICES[kind]()
    want = A.toarray().astype(float)
    x, xv = mvar(model(), (4,))
    e = M._from_matmul_right(A, x)
    (P, y), = e._matmulparts
    assert type(P) is sp.csr_matrix and P.dtype == np.float64 and P.shape == (3, 4)
    assert np.array_equal(P.toarray(), want)
    for k in ("data", "indices", "indptr"):
        assert not np.shares_memory(getattr(P, k), getattr(A, k))
    assert list(y._vararr) == xv and y._vararr is not x._vararr
    P.data[:] = 99.0
    assert np.array_equal(A.toarray(), want)


def test_empty_csr(model):
    x, _ = mvar(model(), (4,))
    e = M._from_matmul_right(sp.csr_matrix((3, 4)), x)
    (P, _), = e._matmulparts
    assert P.nnz == 0 and P.shape == (3, 4) and not e._const.any()


@pytest.mark.parametrize("index", [np.int32, np.int64])
def test_large_matrix_copied_in_pieces_is_exact(model, index):
    """Some megabytes of entries, copied by several workers in byte ranges
    that cut through the arrays: every entry arrives."""
    rng = np.random.default_rng(4)
    A = sp.random(1000, 1000, density=0.6, format="csr", random_state=rng)
    A = sp.csr_matrix((A.data, A.indices.astype(index), A.indptr.astype(index)), shape=A.shape)
    x, _ = mvar(model(), (1000,))
    (P, _), = M._from_matmul_right(A, x)._matmulparts
    for k in ("data", "indices", "indptr"):
        assert np.array_equal(getattr(P, k), getattr(A, k))
        assert not np.shares_memory(getattr(P, k), getattr(A, k))
