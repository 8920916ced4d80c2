"""Model.setMObjective, _v811_setMObjective, getQ and addMQConstr: term lists
from matrices and vectors, duplicates summed on every road, the length and
shape texts, and the refusals."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX


def q_dense(m, n):
    m.update()
    Q = m.getQ()
    assert Q.shape == (n, n)
    return Q.toarray()


def lin_obj(m):
    m.update()
    return [v.Obj for v in m.getVars()]


@pytest.fixture
def five(model):
    m = model()
    x = m.addMVar(5)
    m.update()
    return m, x


def test_constant_only(five):
    m, _ = five
    m.setMObjective(None, None, 2.5, xQ_L="not looked at", xQ_R=1, xc=object())
    m.optimize()
    assert m.ObjVal == 2.5 and m.getObjective().getConstant() == 2.5


def test_help_example_and_replacement(model):
    m = model()
    x, y = m.addMVar(2), m.addMVar(3)
    m.setMObjective(None, np.arange(1.0, 6.0), 0.0)
    m.setMObjective(np.ones((2, 3)), None, 0.0, x, y)
    Q = q_dense(m, 5)
    assert Q[:2, 2:].tolist() == [[1.0] * 3] * 2 and np.count_nonzero(Q) == 6
    assert lin_obj(m) == [0.0] * 5  # the whole objective was replaced


@pytest.mark.parametrize("order", ["increasing", "shuffled"])
def test_duplicates_and_mirrored_pairs_are_summed(five, order):
    """(0, 1) twice and (1, 0) once: 1 + 2 + 4 = 7 on x0*x1; (3, 3) 1 + 1."""
    m, x = five
    vs = x.tolist()
    perm = [0, 1, 2, 3, 4] if order == "increasing" else [1, 0, 4, 3, 2]
    xv = vz.MVar.fromlist([vs[k] for k in perm])
    Q = sp.coo_matrix(([1.0, 2.0, 4.0, 1.0, 1.0], ([0, 0, 1, 3, 3], [1, 1, 0, 3, 3])),
                      shape=(5, 5))
    m.setMObjective(Q, np.array([1.0, 0.0, 2.0, 0.0, 0.0]), 0.0, xv, xv, xv)
    got = q_dense(m, 5)
    a, b, c = perm[0], perm[1], perm[3]
    assert got[a, b] + got[b, a] == 7.0 and got[c, c] == 2.0
    assert np.count_nonzero(got) in (2, 3)
    obj = lin_obj(m)
    assert obj[perm[0]] == 1.0 and obj[perm[2]] == 2.0 and sum(obj) == 3.0


def test_linear_list_sums_repeated_variables(five):
    m, x = five
    vs = x.tolist()
    m.setMObjective(None, np.array([1.0, 2.0, -1.0]), 0.0, xc=[vs[4], vs[4], vs[0]])
    assert lin_obj(m) == [-1.0, 0.0, 0.0, 0.0, 3.0]


@pytest.mark.parametrize("c, xc, exc, text", [
    (np.ones(3), None, vz.VelrixError, "Incompatible 'c' argument length"),
    (np.ones((1, 5)), None, vz.VelrixError, "'c' argument must be a 1-D array"),
    ([1.0] * 5, None, AttributeError, None),
    (np.array(["1", "x", "2", "3", "4"], dtype=object), None, ValueError, None),
])
def test_linear_refusals_leave_the_objective(five, c, xc, exc, text):
    m, _ = five
    m.setMObjective(None, np.arange(5.0), 0.0)
    with pytest.raises(exc, match=text):
        m.setMObjective(None, c, 0.0, xc=xc)
    assert lin_obj(m) == [0.0, 1.0, 2.0, 3.0, 4.0]


def test_all_variables_in_registry_order(five):
    m, _ = five
    m.setMObjective(None, np.array([5.0, 4.0, 3.0, 2.0, 1.0]), 0.0)
    assert lin_obj(m) == [5.0, 4.0, 3.0, 2.0, 1.0]


def test_q_shape_is_checked_even_when_empty(five):
    m, x = five
    m.setMObjective(np.eye(5), None, 0.0, x, x)
    with pytest.raises(vz.VelrixError, match="Q and x dimensions do not match"):
        m.setMObjective(np.zeros((4, 5)), None, 0.0, x, x)
    assert np.count_nonzero(q_dense(m, 5)) == 5
    m.setMObjective(np.zeros((5, 5)), None, 0.0, x, x)
    assert np.count_nonzero(q_dense(m, 5)) == 0


@pytest.mark.parametrize("sense, want", [
    (None, VRX.MINIMIZE), (VRX.MAXIMIZE, VRX.MAXIMIZE), (1.0, VRX.MINIMIZE)])
def test_sense_forms(five, sense, want):
    m, _ = five
    m.ModelSense = VRX.MINIMIZE
    m.setMObjective(None, np.ones(5), 0.0, sense=sense)
    m.update()
    assert m.ModelSense == want


def test_sense_is_converted_first_and_constant_last(five):
    m, _ = five
    with pytest.raises(ValueError):
        m.setMObjective(None, np.ones(3), 0.0, sense="x")  # before the length test
    with pytest.raises(vz.VelrixError, match="Incompatible"):
        m.setMObjective(None, np.ones(3), "not a float")  # the length test comes first
    with pytest.raises(ValueError):
        m.setMObjective(None, np.ones(5), "not a float")
    with pytest.raises(OverflowError):
        m.setMObjective(None, None, 0.0, sense=2**40)


def test_v811_form(five):
    m, _ = five
    m._v811_setMObjective(np.diag([1.0, 2.0, 3.0, 4.0, 5.0]), np.ones(5))
    assert np.diag(q_dense(m, 5)).tolist() == [1.0, 2.0, 3.0, 4.0, 5.0]
    assert lin_obj(m) == [1.0] * 5
    with pytest.raises(vz.VelrixError, match="Q and x dimensions"):
        m._v811_setMObjective(np.eye(4), None)


def test_getQ_does_not_update_and_empty_models(model):
    m = model()
    Q = m.getQ()
    assert Q.shape == (0, 0) and Q.nnz == 0
    x = m.addMVar(2)
    m.update()
    m.setMObjective(np.eye(2), None, 0.0, x, x)
    assert m.getQ().nnz == 0  # not updated yet
    assert q_dense(m, 2).tolist() == [[1.0, 0.0], [0.0, 1.0]]


def test_getQ_refuses_a_count_beyond_its_buffers(env):
    class Stale(vz.Model):
        @property
        def numQNZs(self):
            return 0
    m = Stale(env=env)
    try:
        x = m.addMVar(2)
        m.setMObjective(np.eye(2), None, 0.0, x, x)
        m.update()
        with pytest.raises(vz.VelrixError) as e:
            m.getQ()
        assert e.value.errno == VRX.ERROR_INTERNAL
    finally:
        m.dispose()


def test_disposed_model(five):
    m, x = five
    m.dispose()
    for call in (lambda: m.setMObjective(None, None, 1.0),
                 lambda: m.addMQConstr(None, None, "<", 1.0)):
        with pytest.raises(vz.VelrixError, match="Model has already been freed"):
            call()


def qrow(m, qc):
    m.update()
    return m.getQCRow(qc)


def test_addmqconstr_terms_and_handle(model):
    m = model()
    x, y = m.addMVar(2), m.addMVar(3)
    m.update()
    q = m.addMQConstr(np.ones((2, 3)), np.array([1.0, 0.0, 2.0]), "<", np.array([4.0]), x, y,
                      y, name="q")
    assert isinstance(q, vz.QConstr) and q._qconstrno == -1
    row = qrow(m, q)
    assert row.size() == 6 and {row.getCoeff(k) for k in range(6)} == {1.0}
    lin = row.getLinExpr()
    assert sorted((lin.getVar(k).index, lin.getCoeff(k)) for k in range(lin.size())) == [
        (2, 1.0), (4, 2.0)]
    assert (q.QCSense, q.QCRHS, q.QCName) == ("<", 4.0, "q")


def test_addmqconstr_without_terms_and_default_name(model):
    m = model()
    q = m.addMQConstr(None, None, ">", "2", xQ_L=3, xc=object())
    row = qrow(m, q)
    assert row.size() == 0 and row.getLinExpr().size() == 0
    assert (q.QCSense, q.QCRHS, q.QCName) == (">", 2.0, "")


@pytest.mark.parametrize("kwargs, exc", [
    ({"sense": "<="}, ValueError),
    ({"sense": 1}, TypeError),
    ({"rhs": np.ones(2)}, ValueError),
    ({"name": None}, AttributeError),
    ({"c": np.ones((1, 2))}, vz.VelrixError),
    ({"c": np.ones(3)}, vz.VelrixError),
    ({"Q": np.ones((3, 2))}, vz.VelrixError),
])
def test_addmqconstr_refusals_add_nothing(model, kwargs, exc):
    m = model()
    x = m.addMVar(2)
    m.update()
    args = {"Q": np.eye(2), "c": np.ones(2), "sense": "<", "rhs": 1.0, "xQ_L": x, "xQ_R": x,
            "xc": x, **kwargs}
    with pytest.raises(exc):
        m.addMQConstr(**args)
    m.update()
    assert m.NumQConstrs == 0 and len(m._Model__qconstrs) == 0


def test_addmqconstr_sums_duplicates(model):
    m = model()
    x = m.addMVar(2)
    m.update()
    Q = sp.coo_matrix(([1.0, 2.0, 3.0], ([0, 0, 1], [1, 1, 0])), shape=(2, 2))
    q = m.addMQConstr(Q, None, "<", 1.0, x, x)
    row = qrow(m, q)
    assert row.size() == 1 and row.getCoeff(0) == 6.0


class Counts(vz.Model):
    """A model whose counts read as the test sets them."""
    fake = {}

    def __getattr__(self, name):
        if name in type(self).fake:
            return type(self).fake[name]
        return super().__getattr__(name)


@pytest.mark.parametrize("fake, exc, errno", [
    ({"numNzs": 2**31}, vz.VelrixError, VRX.ERROR_EXCEED_2B_NONZEROS),
    ({"numConstrs": 2**31}, OverflowError, None),
])
def test_getA_counts_beyond_32_bits(env, monkeypatch, fake, exc, errno):
    monkeypatch.setattr(Counts, "fake", fake)
    m = Counts(env=env)
    try:
        m.addMVar(2)
        with pytest.raises(exc) as e:
            m.getA()
        if errno is not None:
            assert e.value.errno == errno
    finally:
        m.dispose()


def test_q_extents_beyond_32_bits(five):
    m, x = five
    with pytest.raises(OverflowError):
        m.setMObjective(sp.coo_matrix((2**31, 5)), None, 0.0, x, x)
    with pytest.raises(OverflowError):
        m.addMQConstr(sp.coo_matrix((5, 2**31)), None, "<", 0.0, x, x)
    assert np.count_nonzero(q_dense(m, 5)) == 0 and m.NumQConstrs == 0


@pytest.mark.parametrize("sense", [b"<", bytearray(b"<"), "<"])
def test_addmqconstr_sense_kinds(model, sense):
    m = model()
    x = m.addMVar(1)
    m.update()
    q = m.addMQConstr(np.eye(1), None, sense, 1.0, x, x)
    assert qrow(m, q).size() == 1 and q.QCSense == "<"


@pytest.mark.parametrize("call", [
    lambda m, x: m.addMVar(2),
    lambda m, x: m.setMObjective(None, np.ones(2), 0.0, xc=x),
    lambda m, x: m.addMQConstr(np.eye(2), None, "<", 1.0, x, x),
])
def test_refused_while_solving_in_another_thread(model, call):
    from solving import market_split, solving
    m = model()
    xs = [m.addVar(vtype=VRX.BINARY) for _ in range(40)]
    market_split(m, xs)
    x = vz.MVar.fromlist(xs[:2])
    counts = (len(m._Model__vars), len(m._Model__qconstrs))
    with solving(m):
        with pytest.raises(vz.VelrixError) as e:
            call(m, x)
        assert e.value.errno == 10017
    assert (len(m._Model__vars), len(m._Model__qconstrs)) == counts


def _terms(m):
    m.update()
    e = m.getObjective()
    return [(e.getVar1(k).index, e.getVar2(k).index, e.getCoeff(k)) for k in range(e.size())]


@pytest.mark.parametrize("make", [
    lambda r: r + r.T,                                   # symmetric
    lambda r: r,                                         # Q_ij != Q_ji, both non-zero
    lambda r: np.where(r > 0.3, r, 0.0) + np.where(r > 0.3, r, 0.0).T,  # symmetric zeros
    lambda r: np.triu(r),                                # one triangle: (i, j) first met at row i
    lambda r: np.tril(r),                                # the other: first met at row j, as (j, i)
    lambda r: np.array([[1.0, 2.0, 0.0], [-2.0, 0.0, 1.0], [0.0, 1.0, 3.0]]),  # a pair cancels
    lambda r: np.asfortranarray(r + r.T),                # not C-ordered
    lambda r: (r + r.T).astype(np.float32),              # another dtype
])
def test_a_dense_array_gives_the_terms_of_its_sparse_form(model, make):
    """The dense road (read from the array's storage) keeps exactly the terms,
    orientation and order the general road keeps of the same matrix."""
    q = make(np.random.default_rng(5).uniform(-1.0, 1.0, (3, 3)))
    got = []
    for form in (q, sp.coo_matrix(q)):
        m = model()
        x = m.addMVar(3)
        m.setMObjective(form, None, 0.0, x, x)
        got.append(_terms(m))
    assert got[0] == got[1] and got[0]
