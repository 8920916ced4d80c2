"""Model.addMConstr and getA: rows of A x (sense) b from dense and sparse
matrices, senses, names, handles by the update mode, and the refusals: a
matrix constraint is added whole or not at all."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX

from solving import market_split, solving


def rows_of(m):
    m.update()
    cs = m.getConstrs()
    return [(c.ConstrName, c.Sense, c.RHS) for c in cs]


def dense(A):
    return A.toarray() if sp.issparse(A) else np.asarray(A)


def messy_csr():
    """3 x 4 CSR with unsorted columns, a duplicate (summing to 5 at (0, 1)),
    an explicit zero and an empty row."""
    data = np.array([2.0, 3.0, 4.0, 0.0, -1.0])
    indices = np.array([1, 3, 1, 0, 2])
    indptr = np.array([0, 3, 3, 5])
    A = sp.csr_matrix((data, indices, indptr), shape=(3, 4))
    assert not A.has_canonical_format
    return A


@pytest.mark.parametrize("make", [
    lambda: np.array([[1.0, 0.0, 2.0], [0.0, -3.0, 0.0]]),
    lambda: sp.coo_matrix(([1.0, 2.0, -3.0], ([0, 0, 1], [0, 2, 1])), shape=(2, 3)),
    lambda: sp.csc_array(np.array([[1.0, 0.0, 2.0], [0.0, -3.0, 0.0]])),
    lambda: np.array([[1, 0, 2], [0, -3, 0]], dtype=np.int64),
])
def test_round_trip_through_getA(model, make):
    m = model()
    x = m.addMVar(3)
    mc = m.addMConstr(make(), x, "<", [4.0, 5.0])
    assert isinstance(mc, vz.MConstr) and mc.shape == (2,)
    A = m.getA()
    assert sp.issparse(A) and A.format == "csr" and A.shape == (2, 3)
    assert A.toarray().tolist() == [[1.0, 0.0, 2.0], [0.0, -3.0, 0.0]]
    assert A.nnz == 3  # the dense zeros give no terms
    assert rows_of(m) == [("", "<", 4.0), ("", "<", 5.0)]


@pytest.mark.parametrize("order", ["increasing", "decreasing", "repeated"])
def test_duplicates_zeros_and_variable_order(model, order):
    """Every road (clean or not) gives the sum of each row's terms per variable."""
    m = model()
    x = m.addMVar(4)
    m.update()
    perm = {"increasing": [0, 1, 2, 3], "decreasing": [3, 2, 1, 0], "repeated": [0, 1, 1, 3]}[order]
    xs = vz.MVar.fromlist([x.tolist()[k] for k in perm])
    A = messy_csr()
    m.addMConstr(A, xs, "=", np.zeros(3))
    want = np.zeros((3, 4))
    for i in range(3):
        for k in range(A.indptr[i], A.indptr[i + 1]):
            want[i, perm[A.indices[k]]] += A.data[k]
    got = m.getA()
    assert got.toarray().tolist() == want.tolist()
    assert 0.0 not in got.data.tolist()


def test_zero_rows_and_empty_rows(model):
    m = model()
    x = m.addMVar(3)
    mc = m.addMConstr(np.zeros((0, 3)), x, "<", np.array([]))
    assert isinstance(mc, vz.MConstr) and mc.shape == (0,)
    assert rows_of(m) == []
    m.addMConstr(sp.csr_matrix((2, 3)), x, ">", [1.0, -1.0])
    A = m.getA()
    assert A.shape == (2, 3) and A.nnz == 0 and A.indptr.tolist() == [0, 0, 0]
    assert rows_of(m) == [("", ">", 1.0), ("", ">", -1.0)]


@pytest.mark.parametrize("sense, want", [
    ("<=", ["<", "<"]),
    (VRX.GREATER_EQUAL, [">", ">"]),
    (["=", "<"], ["=", "<"]),
    (np.array(["<", ">"]), ["<", ">"]),
    (np.array([b"=", b">"], dtype="S1"), ["=", ">"]),
])
def test_sense_forms(model, sense, want):
    m = model()
    x = m.addMVar(2)
    m.addMConstr(np.eye(2), x, sense, [1.0, 2.0])
    assert [s for _, s, _ in rows_of(m)] == want


@pytest.mark.parametrize("kwargs, text", [
    ({"A": np.ones((2, 3))}, "Incompatible no. columns in argument 'A'"),
    ({"sense": ["<"]}, "Incompatible 'sense' argument length"),
    ({"b": [1.0]}, "Incompatible 'rhs' argument length"),
])
def test_length_texts_before_any_row(model, kwargs, text):
    m = model()
    x = m.addMVar(2)
    args = {"A": np.ones((2, 2)), "x": x, "sense": "<", "b": [1.0, 2.0], **kwargs}
    with pytest.raises(vz.VelrixError, match=text) as e:
        m.addMConstr(**args)
    assert e.value.errno == -1
    assert rows_of(m) == []


@pytest.mark.parametrize("A, exc", [
    ([[1.0, 2.0]], AttributeError),          # a nested list has no shape
    (np.ones(2), ValueError),                # one extent
    (np.ones((1, 1, 2)), ValueError),        # three extents
])
def test_refused_matrices(model, A, exc):
    m = model()
    x = m.addMVar(2)
    with pytest.raises(exc):
        m.addMConstr(A, x, "<", [1.0])
    assert rows_of(m) == []


def test_bytes_sense_is_refused(model):
    m = model()
    x = m.addMVar(2)
    with pytest.raises(ValueError):
        m.addMConstr(np.eye(2), x, b"<", [1.0, 1.0])
    assert rows_of(m) == []


@pytest.mark.parametrize("name, want", [
    ("c", ["c[0]", "c[1]", "c[2]"]),
    (None, ["", "", ""]),
    ("", ["", "", ""]),
    (["a", b"b", "ü"], ["a", "b", "ü"]),
])
def test_names(model, name, want):
    m = model()
    x = m.addMVar(2)
    m.addMConstr(np.ones((3, 2)), x, "<", np.ones(3), name)
    assert [n for n, _, _ in rows_of(m)] == want


@pytest.mark.parametrize("mode", [0, 1])
def test_handles_by_update_mode(model, mode):
    m = model()
    m.setParam("UpdateMode", mode)
    x = m.addMVar(2)
    m.update()
    m.addLConstr(x.tolist()[0], "<", 9.0)
    mc = m.addMConstr(np.eye(2), x, "<", [1.0, 2.0], "r")
    assert mc._idxarr().tolist() == ([1, 2] if mode == 1 else [-1, -1])
    m.update()
    assert mc._idxarr().tolist() == [1, 2]
    assert [c.ConstrName for c in mc.tolist()] == ["r[0]", "r[1]"]


def assert_rows_keep_their_handles(m, k, names):
    m.update()
    assert [c.ConstrName for c in m.getConstrs()] == names[:k]
    assert len(m._Model__constrs) == k


@pytest.mark.parametrize("case", ["names one short", "infinite coefficient", "bad name item",
                                  "nan rhs", "bad sense", "data before a bad name"])
def test_failed_row_adds_no_row_and_is_named(model, case):
    m = model()
    x = m.addMVar(2)
    A = np.ones((4, 2))
    b = np.ones(4)
    sense = np.array(["<"] * 4)
    names = ["r0", "r1", "r2", "r3"]
    name = names
    if case == "names one short":
        name, exc, row = names[:3], IndexError, 3
    elif case == "infinite coefficient":
        A[2, 1] = np.inf
        exc, row = vz.VelrixError, 2
    elif case == "bad name item":
        name, exc, row = ["r0", 5, "r2", "r3"], AttributeError, 1
    elif case == "nan rhs":
        b[1] = np.nan
        exc, row = vz.VelrixError, 1
    elif case == "bad sense":
        sense[3] = "x"
        exc, row = vz.VelrixError, 3
    else:  # the row refused first decides, as when added one by one
        A[1, 0] = np.nan
        name, exc, row = ["r0", "r1", 5, "r3"], vz.VelrixError, 1
    with pytest.raises(exc) as e:
        m.addMConstr(A, x, sense, b, name)
    assert f"row {row} of the matrix constraint" in e.value.__notes__
    assert_rows_keep_their_handles(m, 0, names)
    # a later add lands at the right positions
    mc = m.addMConstr(np.ones((1, 2)), x, "<", [7.0], ["later"])
    m.update()
    assert mc.tolist()[0].ConstrName == "later" and mc.tolist()[0].RHS == 7.0


def test_empty_name_list_fails_at_row_zero(model):
    m = model()
    x = m.addMVar(2)
    with pytest.raises(IndexError):
        m.addMConstr(np.ones((2, 2)), x, "<", np.ones(2), [])
    assert rows_of(m) == [] and len(m._Model__constrs) == 0


@pytest.mark.parametrize("alter", ["index", "pointer", "short data"])
def test_altered_csr_arrays_are_bounds_tested(model, alter):
    m = model()
    x = m.addMVar(3)
    A = sp.csr_matrix(np.array([[1.0, 2.0, 0.0], [0.0, 0.0, 3.0]]))
    if alter == "index":
        A.indices[2] = 7
    elif alter == "pointer":
        A.indptr[1] = 9
    else:
        A.data = A.data[:1]
    with pytest.raises((IndexError, ValueError)):
        m.addMConstr(A, x, "<", np.ones(2))
    assert rows_of(m) == []


def test_sizes_beyond_32_bits(model):
    m = model()
    x = m.addMVar(2)

    class Huge:
        shape = (2**31, 2)
    with pytest.raises(OverflowError):
        m.addMConstr(Huge(), x, "<", np.ones(2))
    assert rows_of(m) == []


def test_foreign_variables_are_refused_before_any_row(model):
    m, other = model(), model()
    x = m.addMVar(1)
    y = other.addMVar(1)
    m.update()
    other.update()
    xy = vz.MVar.fromlist([x.tolist()[0], y.tolist()[0]])
    with pytest.raises(vz.VelrixError, match="Variable not in model") as e:
        m.addMConstr(np.ones((2, 2)), xy, "<", np.ones(2))
    assert e.value.errno == VRX.ERROR_NOT_IN_MODEL
    assert rows_of(m) == []


def test_disposed_model(model):
    m = model()
    x = m.addMVar(2)
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m.addMConstr(np.zeros((0, 2)), x, "<", [])


def test_refused_while_solving_in_another_thread(model):
    m = model()
    x = [m.addVar(vtype=VRX.BINARY) for _ in range(40)]
    market_split(m, x)
    n = m.NumConstrs
    with solving(m):
        with pytest.raises(vz.VelrixError) as e:
            m.addMConstr(np.ones((1, 2)), x[:2], "<", [1.0])
        assert e.value.errno == 10017
    assert rows_of(m)[n:] == [] and len(m._Model__constrs) == n


def test_getA_includes_pending_rows_and_empty_models(model):
    m = model()
    A = m.getA()
    assert A.shape == (0, 0) and A.nnz == 0
    x = m.addMVar(3)
    assert m.getA().shape == (0, 3)
    m.addLConstr(2 * x.tolist()[1] <= 1)
    A = m.getA()  # updates first
    assert A.toarray().tolist() == [[0.0, 2.0, 0.0]]
    assert A.indices.dtype == np.int32 and A.indptr.dtype == np.int32
