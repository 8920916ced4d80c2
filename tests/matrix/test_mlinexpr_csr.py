"""The CSR work of compact expressions: A x holds a float64 copy of A
whatever A's index width, data type, layout or class, sharing no array with
it; merging parts and compact sums stack the matrices side by side (a
one-element operand's row repeated), exactly as dense algebra says."""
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


def part_of(dense, index, vs):
    A = sp.csr_matrix(dense)
    A = sp.csr_matrix((A.data, A.indices.astype(index), A.indptr.astype(index)), shape=A.shape)
    return A, vz.MVar.fromlist(vs)


def test_merged_parts_and_sums_stack_side_by_side(model):
    m = model()
    vs = [m.addVar() for _ in range(6)]
    m.update()
    d1 = np.array([[1.0, 0.0], [0.0, 0.0], [2.0, 3.0]])
    d2 = np.array([[0.0, 4.0, 5.0], [6.0, 0.0, 0.0], [0.0, 0.0, 0.0]])
    d3 = np.array([[7.0], [0.0], [8.0]])
    e = M(matmulparts=[part_of(d1, np.int64, vs[:2]), part_of(d2, np.int32, vs[2:5])],
          b=np.zeros(3))
    e._add_matmul_part(*part_of(d3, np.int64, vs[5:]))
    e._concat_matmulparts()
    (P, x), = e._matmulparts
    assert np.array_equal(P.toarray(), np.hstack([d1, d2, d3])) and list(x._vararr) == vs
    assert P.dtype == np.float64
    row = M(matmulparts=[part_of(np.array([[0.0, 9.0, 0.0, -1.0, 0.0, 0.0]]), np.int32, vs)],
            b=np.array(2.0))
    s = e + row
    (S, y), = s._matmulparts
    want = np.hstack([d1, d2, d3, np.repeat([[0.0, 9.0, 0.0, -1.0, 0.0, 0.0]], 3, axis=0)])
    assert np.array_equal(S.toarray(), want) and list(y._vararr) == vs + vs
    assert s._const.tolist() == [2.0, 2.0, 2.0]


def test_merge_refuses_a_part_of_the_wrong_row_count(model):
    m = model()
    vs = [m.addVar() for _ in range(2)]
    m.update()
    e = M(matmulparts=[part_of(np.ones((3, 1)), np.int32, vs[:1]),
                       part_of(np.ones((2, 1)), np.int32, vs[1:])], b=np.zeros(3))
    with pytest.raises(ValueError):
        e._concat_matmulparts()
