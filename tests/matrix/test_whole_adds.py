"""A failed matrix add changes nothing and says where: the rows of a matrix
constraint are added whole or not at all, and the error of a refused row,
term, bound or variable names it in a note (the message itself unchanged)."""
import math

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz
from vivazade import VRX


def big_csr(rows=20_000, cols=50, bad_row=777):
    """A 20,000-row CSR of three entries per row, one NaN in `bad_row`."""
    rng = np.random.default_rng(7)
    indices = np.sort(np.stack([rng.choice(cols, 3, replace=False) for _ in range(rows)]), axis=1)
    data = np.ones(rows * 3)
    data[bad_row * 3 + 1] = np.nan
    return sp.csr_matrix((data, indices.ravel(), np.arange(0, rows * 3 + 1, 3)), shape=(rows, cols))


@pytest.mark.parametrize("add", [
    lambda m, A, X: m.addMConstr(A, X, "<", np.ones(A.shape[0])),
    lambda m, A, X: m.addConstr(A @ X <= 1),
], ids=["addMConstr", "addConstr"])
def test_nan_in_a_large_matrix_adds_no_row(model, add):
    m = model()
    X = m.addMVar(50)
    A = big_csr()
    with pytest.raises(vz.VelrixError) as e:
        add(m, A, X)
    assert e.value.message == "NaN coefficient in constraint"
    assert e.value.errno == VRX.ERROR_INVALID_ARGUMENT
    assert "row 777 of the matrix constraint" in e.value.__notes__
    m.update()
    assert m.NumConstrs == 0 and len(m._Model__constrs) == 0
    # the model goes on: the matrix without the NaN is added whole, its
    # handles at the positions of its rows
    A.data[777 * 3 + 1] = 1.0
    mc = add(m, A, X)
    m.update()
    assert m.NumConstrs == 20_000 and mc.shape == (20_000,)
    assert [c.index for c in mc.tolist()[775:779]] == [775, 776, 777, 778]


def test_duplicates_summing_beyond_the_limit_refuse_the_whole_matrix(model):
    # the compacted row is what is checked: 6e99 + 6e99 reaches 1e100
    m = model()
    x = m.addMVar(2)
    A = sp.csr_matrix((np.array([1.0, 1.0, 6e99, 6e99]), np.array([0, 1, 1, 1]),
                       np.array([0, 2, 4])), shape=(2, 2))
    with pytest.raises(vz.VelrixError, match="Infinite coefficient in constraint") as e:
        m.addMConstr(A, x, "<", np.ones(2))
    assert "row 1 of the matrix constraint" in e.value.__notes__
    m.update()
    assert m.NumConstrs == 0


def test_foreign_variable_is_named(model):
    m, other = model(), model()
    x = m.addMVar(2, name="x")
    y = other.addVar(name="stranger")
    m.update()
    other.update()
    xy = vz.MVar.fromlist([*x.tolist(), y])
    with pytest.raises(vz.VelrixError) as e:
        m.addMConstr(np.ones((1, 3)), xy, "<", np.ones(1))
    assert e.value.message == "Variable not in model"
    assert e.value.__notes__ == ["variable stranger at position 2 of the variable vector"]


@pytest.mark.parametrize("field, value, where, note", [
    ("lb", math.nan, (1, 2), "lb[1, 2]"),
    ("ub", math.nan, (0, 1), "ub[0, 1]"),
    ("obj", math.inf, (1, 0), "obj[1, 0]"),
])
def test_addmvar_names_the_refused_position(model, field, value, where, note):
    m = model()
    arr = np.zeros((2, 3))
    arr[where] = value
    with pytest.raises(vz.VelrixError) as e:
        m.addMVar((2, 3), **{field: arr})
    assert e.value.__notes__ == [note]
    m.update()
    assert m.NumVars == 0 and len(m.getVars()) == 0


@pytest.mark.parametrize("Q, c, note", [
    (None, np.array([1.0, np.nan, 2.0]), "c[1]"),
    (np.array([[1.0, 0, 0], [0, 1, 0], [np.nan, 0, 1]]), None, "Q[2, 0]"),
    (sp.coo_matrix(([1.0, np.inf], ([0, 1], [0, 2])), shape=(3, 3)), np.ones(3), "Q[1, 2]"),
])
def test_objective_and_quadratic_row_name_the_refused_term(model, Q, c, note):
    m = model()
    x = m.addMVar(3)
    m.setObjective(x.sum())
    m.update()
    with pytest.raises(vz.VelrixError) as e:
        m.setMObjective(Q, c, 0.0, x, x, x, VRX.MINIMIZE)
    assert e.value.__notes__ == [note]
    with pytest.raises(vz.VelrixError) as e:
        m.addMQConstr(Q, c, "<", 1.0, x, x, x)
    assert e.value.__notes__ == [note]
    m.update()
    assert m.NumQConstrs == 0 and m.NumQNZs == 0
    assert [v.Obj for v in x.tolist()] == [1.0, 1.0, 1.0]


def test_addconstrs_names_the_key_and_keeps_earlier_rows(model):
    m = model()
    x = m.addVars(6)
    with pytest.raises(vz.VelrixError, match="NaN coefficient in constraint") as e:
        m.addConstrs(((math.nan if i == 4 else 1.0) * x[i] <= 1 for i in range(6)), name="pair")
    assert e.value.__notes__ == ["constraint pair[4] (key 4)"]
    m.update()
    assert [c.ConstrName for c in m.getConstrs()] == [f"pair[{i}]" for i in range(4)]


def test_addconstrs_over_matrix_rows_names_row_and_key(model):
    m = model()
    X = m.addMVar((3, 2))
    A = np.ones((2, 2))
    A[1, 1] = np.nan
    with pytest.raises(vz.VelrixError) as e:
        m.addConstrs(((A if i == 2 else np.ones((2, 2))) @ X[i] <= 1 for i in range(3)))
    assert e.value.__notes__ == ["row 1 of the matrix constraint", "constraint of key 2"]
    m.update()
    assert m.NumConstrs == 4  # the rows of keys 0 and 1, whole


def test_unplaced_variable_refuses_the_whole_matrix(model):
    # UpdateMode 0: a variable added since the last update has no index yet
    m = model()
    m.setParam("UpdateMode", 0)
    x = m.addVar(name="x")
    m.update()
    y = m.addVar(name="y")
    A = np.array([[1.0, 0.0], [2.0, 0.0], [1.0, 1.0]])
    with pytest.raises(vz.VelrixError) as e:
        m.addMConstr(A, vz.MVar.fromlist([x, y]), "<", np.ones(3))
    assert "row 2 of the matrix constraint" in e.value.__notes__
    m.update()
    assert m.NumConstrs == 0 and m.NumVars == 2


def test_addconstrs_names_a_foreign_variable_and_the_key(model):
    m, other = model(), model()
    x = m.addVars(4, name="x")
    stranger = other.addVar(name="stranger")
    m.update()
    other.update()
    with pytest.raises(vz.VelrixError) as e:
        m.addConstrs((x[i] + (stranger if i == 3 else 0) <= 1 for i in range(4)), name="pair")
    assert e.value.message == "Variable not in model"
    assert e.value.__notes__ == ["variable stranger", "constraint pair[3] (key 3)"]


def messages(exc):
    """The messages of an error and of the errors it replaced."""
    out = []
    while exc is not None:
        out.append(getattr(exc, "message", str(exc)))
        exc = exc.__context__
    return out


def full_left_side(m, X, bad, rhs, form):
    """The temporary constraint 1.5 X <= 1 over the (3, 2) MVar X, its left
    side in the full state (X plus an array of LinExpr), with element (2, 1)
    of the array replaced by bad(x[2, 1]) and right side `rhs` there; `form`
    "expression" compares the expression, "variable" compares X with it."""
    xs = X.tolist()
    L = np.empty((3, 2), dtype=object)
    for i, j in np.ndindex(3, 2):
        L[i, j] = 0.5 * xs[i][j]
    L[2, 1] = bad(xs[2][1])
    B = np.ones((3, 2))
    B[2, 1] = rhs
    with np.errstate(invalid="ignore"):
        tc = X + L <= B if form == "expression" else X <= B - L
    assert not tc._lhs._is_compact
    return tc


@pytest.mark.parametrize("form", ["expression", "variable"])
@pytest.mark.parametrize("bad, rhs, message, notes", [
    (lambda x: math.nan * x, 1.0, "NaN coefficient in constraint", []),
    (lambda x: x + math.inf, math.inf, "NaN right-hand side", []),
    (lambda x: 6e99 * x + 6e99 * x, 1.0, "Infinite coefficient in constraint", []),
    ("stranger", 1.0, "Variable not in model", ["variable stranger"]),
], ids=["NaN coefficient", "NaN right side", "duplicates beyond the limit", "foreign variable"])
def test_full_state_matrix_adds_no_row_for_a_refused_element(model, form, bad, rhs, message,
                                                             notes):
    m, other = model(), model()
    X = m.addMVar((3, 2))
    if bad == "stranger":
        stranger = other.addVar(name="stranger")
        other.update()
        bad = lambda x: x + stranger  # noqa: E731
    m.update()
    with pytest.raises(vz.VelrixError) as e:
        m.addConstr(full_left_side(m, X, bad, rhs, form))
    assert message in messages(e.value)
    assert e.value.__notes__ == [*notes, "element (2, 1) of the matrix constraint"]
    m.update()
    assert m.NumConstrs == 0 and len(m._Model__constrs) == 0
    # the model goes on: the mended matrix is added whole, its handles at
    # the positions of its elements, and 1.5 x <= 1 bounds each x by 2/3
    mc = m.addConstr(full_left_side(m, X, lambda x: 0.5 * x, 1.0, form))
    m.update()
    assert m.NumConstrs == 6 and mc.shape == (3, 2)
    assert [c.index for c in mc.tolist()[2]] == [4, 5]
    m.setObjective(X.sum(), VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(4.0)


def test_overriding_addlconstr_gets_no_row_before_a_refused_element(env):
    added = []

    class Recording(vz.Model):
        def addLConstr(self, lhs, sense=None, rhs=None, name=""):
            c = super().addLConstr(lhs, sense, rhs, name)
            added.append(c)
            return c

    m = Recording(env=env)
    try:
        X = m.addMVar((3, 2))
        m.update()
        with pytest.raises(vz.VelrixError) as e:
            m.addConstr(full_left_side(m, X, lambda x: math.nan * x, 1.0, "expression"))
        assert e.value.__notes__ == ["element (2, 1) of the matrix constraint"]
        m.update()
        assert m.NumConstrs == 0 and added == []
    finally:
        m.dispose()
