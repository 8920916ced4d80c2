"""addConstr of matrix comparisons (Model._addNDConstr, _addNDQConstr): every
expression state and shape, name form and sense gives the rows that the
same elements added one by one give, in C order, with handles of the
expression's shape; the caller's expression keeps its value."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX

SHAPES = [(), (1,), (1, 3), (3, 1), (2, 3), (0, 3)]


def expression(kind, m, shape):
    x = m.addMVar(shape)
    const = np.arange(int(np.prod(shape)), dtype=float).reshape(shape) * 0.5 + 1.0
    if kind == "affine":
        return 2.0 * x + const
    if kind == "full":
        return vz.MLinExpr._from_mvar(x, True) * 2.0 + const
    return vz.MLinExpr.zeros(shape) + const  # constants only


def elements(e):
    """The expression's elements as LinExprs, in C order (copies)."""
    full = e._to_full() if e._is_compact else e._copy_full()
    return [le.copy() for le in full._learr.ravel()]


def rows(m, first=0, last=None):
    m.update()
    A = m.getA().toarray()
    cs = m.getConstrs()[first:last]
    return A[first:last].tolist(), [(c.ConstrName, c.Sense, c.RHS) for c in cs]


NAME_FORMS = {
    "none": lambda shape: None,
    "prefix": lambda shape: "c",
    "array": lambda shape: np.array([f"n{i}" for i in range(int(np.prod(shape)))],
                                    dtype=object).reshape(shape),
    "nested list": lambda shape: np.array([f"l{i}" for i in range(int(np.prod(shape)))]
                                          ).reshape(shape).tolist(),
}


def expected_names(form, shape):
    n = int(np.prod(shape))
    if form == "none":
        return [""] * n
    if form == "prefix":
        return vz.Model._nd_indexed_names("c", shape)
    return [("n" if form == "array" else "l") + str(i) for i in range(n)]


@pytest.mark.parametrize("kind", ["affine", "full", "constants"])
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("form", list(NAME_FORMS))
@pytest.mark.parametrize("sense", ["<", ">", "="])
def test_rows_equal_the_one_by_one_rows(model, kind, shape, form, sense):
    if form == "nested list" and shape == ():
        pytest.skip("a 0-d expression takes no list of names")
    m = model()
    e = expression(kind, m, shape)
    m.update()
    was_compact, before = e._is_compact, [str(le) for le in elements(e)]
    tc = {"<": e <= 0, ">": e >= 0, "=": e == 0}[sense]
    mc = m.addConstr(tc, name=NAME_FORMS[form](shape))
    assert isinstance(mc, vz.MConstr) and mc.shape == shape
    k = int(np.prod(shape))
    for le, name in zip(elements(tc._lhs), expected_names(form, shape)):
        m.addLConstr(le, sense, 0.0, name)
    m.update()
    A, got = rows(m, 0, k)
    A_ref, want = rows(m, k, 2 * k)
    assert A == A_ref and got == want
    # each handle names the row at its element's C-order position
    assert [c.index for c in np.asarray(mc.tolist(), dtype=object).ravel()] == list(range(k))
    assert e._is_compact == was_compact and [str(le) for le in elements(e)] == before


def test_name_shape_mismatch_adds_nothing(model):
    m = model()
    e = expression("affine", m, (3,))
    with pytest.raises(ValueError, match=r"Mismatch between name array shape \(2,\) and "
                                         r"constraint shape \(3,\)"):
        m.addConstr(e <= 0, name=["a", "b"])
    with pytest.raises(ValueError, match=r"shape \(3, 1\) and constraint shape \(3,\)"):
        m.addConstr(e <= 0, name=np.array([["a"], ["b"], ["c"]]))
    assert rows(m) == ([], [])


@pytest.mark.parametrize("name", ["", None, []])
def test_false_names_add_unnamed_rows(model, name):
    m = model()
    e = expression("affine", m, (2,))
    m.addConstr(e <= 0, name=name)
    assert [n for n, _, _ in rows(m)[1]] == ["", ""]


@pytest.mark.parametrize("shape", [(3, 1), (1, 1), (1,)])
def test_squeezed_name_arrays_on_the_compact_road(model, shape):
    m = model()
    e = 2.0 * m.addMVar(shape) + 1.0
    assert e._is_compact
    names = np.array(["p", "q", "r"][:int(np.prod(shape))]).reshape(shape)
    mc = m.addConstr(e <= 0, name=names)
    assert mc.shape == shape
    assert [n for n, _, _ in rows(m)[1]] == names.ravel().tolist()


def test_full_road_follows_memory_order(model):
    """A transposed full expression adds its rows in the order numpy's
    iterator visits its operands (order K over the same layouts); each
    handle sits at its element's position."""
    m = model()
    x = m.addMVar((2, 3))
    m.update()
    full = vz.MLinExpr._from_mvar(x, True)
    t = vz.MLinExpr(full._learr.T)
    mc = m.addConstr(t <= 0, name="t")
    m.update()
    A, got = rows(m)
    order = [int(np.flatnonzero(row)[0]) for row in A]
    cols = np.arange(6, dtype=object).reshape(2, 3).T  # x's column of each cell
    with np.nditer([cols, np.array("", dtype=object), np.empty((3, 2), dtype=object)],
                   flags=["refs_ok", "external_loop", "reduce_ok", "buffered", "zerosize_ok"],
                   op_flags=[["readwrite"], ["readwrite"], ["writeonly"]]) as it:
        visit = [int(c) for chunk, _, _ in it for c in chunk]
    assert order == visit
    handles = np.asarray(mc.tolist(), dtype=object)
    assert handles.shape == (3, 2)
    for i in range(3):
        for j in range(2):
            h = handles[i, j]
            assert h.ConstrName == f"t[{i},{j}]" and order[h.index] == cols[i, j]


def test_constants_only_rows(model):
    m = model()
    e = vz.MLinExpr.zeros((2,)) + np.array([1.0, -2.0])
    mc = m.addConstr(e <= 0)
    assert mc.shape == (2,)
    A, got = rows(m)
    assert A == [[], []] or all(not any(r) for r in A)
    assert [(s, r) for _, s, r in got] == [("<", -1.0), ("<", 2.0)]


def test_full_road_refusal_adds_no_row(model):
    """The second element names a variable not yet added (UpdateMode 0): its
    row is refused before any is added, the error names the element, and
    neither the first row nor a handle stays."""
    m = model()
    m.setParam("UpdateMode", 0)
    x = m.addMVar(2)
    m.update()
    pending = m.addVar()
    cells = np.empty(3, dtype=object)
    cells[:] = [x.tolist()[0] + 0.0, pending + 0.0, x.tolist()[1] + 0.0]
    with pytest.raises(vz.VelrixError, match="Variable not in model") as e:
        m.addConstr(vz.MLinExpr(cells) <= 1, name="f")
    assert e.value.__notes__[-1] == "element (1) of the matrix constraint"
    A, got = rows(m)
    assert got == [] and len(m._Model__constrs) == 0


def test_compact_road_refuses_foreign_variables(model):
    m, other = model(), model()
    y = other.addMVar(2)
    other.update()
    with pytest.raises(vz.VelrixError, match="Variable not in model"):
        m.addConstr(sp.csr_matrix(np.ones((2, 2))) @ y <= 1)
    assert rows(m) == ([], [])


def recording_model(env, calls):
    """A Model subclass that records the add methods the matrix comparisons
    call on it, then lets the model add the rows."""
    class Recording(vz.Model):
        def addMConstr(self, A, x, sense, b, name=""):
            calls.append(("addMConstr", A.copy(), x._idxarr().tolist(), b.tolist()))
            return super().addMConstr(A, x, sense, b, name)

        def addLConstr(self, lhs, sense=None, rhs=None, name=""):
            calls.append(("addLConstr", name))
            return super().addLConstr(lhs, sense, rhs, name)

        def addMQConstr(self, *args):
            calls.append(("addMQConstr", len(args)))
            return super().addMQConstr(*args)
    return Recording(env=env)


def test_subclass_sees_one_merged_block_on_the_compact_road(env):
    """Two matmul parts over different vectors reach an overriding
    addMConstr once, as one matrix over one vector whose rows are the
    expression's: x0 + 2 y0 - 3, 3 x1 + 4 y1 + 0 (right-hand sides 3, 0)."""
    calls = []
    m = recording_model(env, calls)
    x, y = m.addMVar(2), m.addMVar(2)
    m.update()
    e = sp.diags([1.0, 3.0]) @ x
    e += sp.diags([2.0, 4.0]) @ y
    e -= np.array([3.0, 0.0])
    assert len(e._matmulparts) == 2
    try:
        mc = m.addConstr(e <= 0, name="r")
        assert [c[0] for c in calls] == ["addMConstr"]
        _, A, cols, b = calls[0]
        dense = np.zeros((2, 4))
        dense[:, cols] = A.toarray()
        assert dense.tolist() == [[1.0, 0.0, 2.0, 0.0], [0.0, 3.0, 0.0, 4.0]]
        assert b == [3.0, 0.0]
        assert rows(m) == ([[1.0, 0.0, 2.0, 0.0], [0.0, 3.0, 0.0, 4.0]],
                           [("r[0]", "<", 3.0), ("r[1]", "<", 0.0)])
        assert mc.shape == (2,)
    finally:
        m.dispose()


@pytest.mark.parametrize("build, want", [
    (lambda x: vz.MLinExpr._from_mvar(x, True) + 1.0, ["addLConstr"] * 3),
    (lambda x: vz.MLinExpr.zeros((3,)) + 1.0, ["addLConstr"] * 3),  # constants only
    (lambda x: 1.0 * x + 1.0, ["addMConstr"]),
    (lambda x: x[0:1] * x[1:2] + 0.0, ["addMQConstr"]),
])
def test_subclass_add_methods_see_every_road(env, build, want):
    calls = []
    m = recording_model(env, calls)
    x = m.addMVar(3)
    m.update()
    try:
        m.addConstr(build(x) <= 2, name="c")
        assert [c[0] for c in calls] == want
    finally:
        m.dispose()


# --- quadratic ---------------------------------------------------------------

def qrows(m):
    m.update()
    out = []
    for q in m.getQConstrs():
        r = m.getQCRow(q)
        quad = sorted((min(r.getVar1(k).index, r.getVar2(k).index),
                       max(r.getVar1(k).index, r.getVar2(k).index), r.getCoeff(k))
                      for k in range(r.size()))
        lin = r.getLinExpr()
        out.append((q.QCName, q.QCSense, q.QCRHS, quad,
                    sorted((lin.getVar(k).index, lin.getCoeff(k)) for k in range(lin.size()))))
    return out


@pytest.mark.parametrize("shape", [(), (1,)])
@pytest.mark.parametrize("name, want", [("q", "q"), ("", ""), (None, None)])
def test_compact_quadratic(model, shape, name, want):
    m = model()
    x = m.addMVar(2)
    m.update()
    a = x[0] if shape == () else x[0:1]
    b = x[1] if shape == () else x[1:2]
    e = a * b
    assert e._is_compact
    qc = m._addNDQConstr(e, ">", name)
    assert isinstance(qc, vz.MQConstr) and qc.shape == shape
    suffix = "" if shape == () else "[0]"
    got = qrows(m)
    assert got == [((want + suffix) if want else "", ">", 0.0, [(0, 1, 1.0)], [])]


def test_full_quadratic_elements(model):
    m = model()
    x = m.addMVar(3)
    m.update()
    e = x * x
    assert not e._is_compact
    qc = m._addNDQConstr(e, "<", "s")
    assert qc.shape == (3,)
    assert qrows(m) == [(f"s[{i}]", "<", 0.0, [(i, i, 1.0)], []) for i in range(3)]
    assert not e._ndle._is_compact  # converted in place, value kept


def test_quadratic_size_zero_and_array_names(model):
    m = model()
    empty = m._addNDQConstr(vz.MQuadExpr._zeros_full((0, 2)), "<", np.array(["a", "b"]))
    assert isinstance(empty, vz.MQConstr) and empty.shape == (0, 2)
    x = m.addMVar(3)
    m.update()
    with pytest.raises(ValueError):
        m._addNDQConstr(x * x, "<", np.array(["a", "b", "c"]))
    assert qrows(m) == []


# --- end to end --------------------------------------------------------------

def test_matrix_model_solves_like_the_scalar_model(model):
    """max x0 + 2 x1 + 3 x2 s.t. x0 + x1 + x2 <= 4, x1 - x2 >= -1, 0 <= x <= 2.5:
    x2 = 2.5 (its bound), x1 = 1.5 (x1 + x2 <= 4), x0 = 0: 3 + 7.5 = 10.5."""
    A = sp.csr_matrix([[1.0, 1.0, 1.0], [0.0, 1.0, -1.0]])
    c = np.array([1.0, 2.0, 3.0])
    m = model()
    x = m.addMVar(3, ub=2.5)
    m.addConstr(A[0:1] @ x <= 4)
    m.addConstr(A[1:2] @ x >= -1)
    m.setObjective(c @ x, VRX.MAXIMIZE)
    m.optimize()
    s = model()
    v = [s.addVar(ub=2.5) for _ in range(3)]
    s.addConstr(v[0] + v[1] + v[2] <= 4)
    s.addConstr(v[1] - v[2] >= -1)
    s.setObjective(v[0] + 2 * v[1] + 3 * v[2], VRX.MAXIMIZE)
    s.optimize()
    assert m.ObjVal == pytest.approx(10.5) and s.ObjVal == pytest.approx(10.5)
    assert x.X.tolist() == pytest.approx([v_.X for v_ in v])
