"""Quadratic models written in matrix form end to end: x @ Q @ x and
products of matrix expressions as objectives and as rows through
setObjective and addConstr, in the compact and in the full state, solved
to optima worked out by hand."""
import numpy as np
import pytest
import vivazade as vz


@pytest.fixture(params=["compact", "full"])
def state(request, monkeypatch):
    if request.param == "full":
        monkeypatch.setattr(vz.MLinExpr, "_keep_compact", 0)
        monkeypatch.setattr(vz.MQuadExpr, "_keep_compact", 0)
    return request.param


def new_model():
    m = vz.Model()
    m.Params.OutputFlag = 0
    return m


def test_quadratic_form_objective(state):
    # gradient 2 Q x + c = 0 gives x = (0, 1); x'Qx = 2, c'x = -4
    m = new_model()
    x = m.addMVar(2, lb=-10, ub=10)
    Q = np.array([[2.0, 1.0], [1.0, 2.0]])
    c = np.array([-2.0, -4.0])
    m.setObjective(x @ Q @ x + c @ x)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-2.0, abs=1e-6)
    assert x.X == pytest.approx([0.0, 1.0], abs=1e-5)


def test_least_squares_with_a_bound(state):
    # (A x - b)'(A x - b) with A = [[1, 1], [1, -1]], b = (3, 1): zero at
    # (2, 1); with x0 <= 1.5 the bound binds and x1 = 1 gives 0.25 + 0.25
    m = new_model()
    x = m.addMVar(2, lb=-10, ub=[1.5, 10])
    A = np.array([[1.0, 1.0], [1.0, -1.0]])
    r = A @ x - np.array([3.0, 1.0])
    obj = r @ r
    assert isinstance(obj, vz.MQuadExpr)
    m.setObjective(obj)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(0.5, abs=1e-6)
    assert x.X == pytest.approx([1.5, 1.0], abs=1e-5)
    assert obj.getValue() == pytest.approx(0.5, abs=1e-6)


def test_disc_row(state):
    # max 3 x0 + 4 x1 over the unit disc: 5 at (0.6, 0.8)
    m = new_model()
    x = m.addMVar(2, lb=-2, ub=2)
    qc = m.addConstr(x @ np.eye(2) @ x <= 1)
    m.setObjective(np.array([3.0, 4.0]) @ x, vz.VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(5.0, abs=1e-5)
    assert x.X == pytest.approx([0.6, 0.8], abs=1e-4)
    assert m.NumQConstrs == 1 and qc.size == 1


def test_element_products_as_rows(state):
    # x_i^2 <= (1, 4, 9) row by row: max sum x is 1 + 2 + 3
    m = new_model()
    x = m.addMVar(3, lb=-5, ub=5)
    rows = m.addConstr(x * x <= np.array([1.0, 4.0, 9.0]))
    m.setObjective(x.sum(), vz.VRX.MAXIMIZE)
    m.optimize()
    assert m.NumQConstrs == 3 and rows.shape == (3,)
    assert m.Status == vz.VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(6.0, abs=1e-5)
    assert x.X == pytest.approx([1.0, 2.0, 3.0], abs=1e-4)
