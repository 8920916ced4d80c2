"""Models built only with addMVar, addMConstr and setMObjective solve to
their optima: worked out by hand, and for random instances the optimum of
scipy's own HiGHS interface on the same arrays."""
import numpy as np
import pytest
import scipy.sparse as sp
from scipy.optimize import Bounds, LinearConstraint, linprog, milp
from vivazade import VRX


def test_lp_by_hand(model):
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 6, x <= 3: the vertex (3, 1), 11."""
    m = model()
    x = m.addMVar(2, ub=[3.0, VRX.INFINITY])
    m.addMConstr(sp.csr_matrix([[1.0, 1.0], [1.0, 3.0]]), x, "<", np.array([4.0, 6.0]))
    m.setMObjective(None, np.array([3.0, 2.0]), 0.0, xc=x, sense=VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(11.0) and x.X.tolist() == pytest.approx([3.0, 1.0])


def test_mip_by_hand(model):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6 over integers: (4, 0), 20
    (the relaxation's vertex (3, 1.5) is worth 21)."""
    m = model()
    x = m.addMVar(2, vtype=VRX.INTEGER)
    m.addMConstr(np.array([[6.0, 4.0], [1.0, 2.0]]), x, "<", [24.0, 6.0])
    m.setMObjective(None, np.array([5.0, 4.0]), 0.0, xc=x, sense=VRX.MAXIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(20.0) and x.X.tolist() == pytest.approx([4.0, 0.0])


def test_qp_by_hand(model):
    """min (x - 1)^2 + (y - 2)^2 s.t. x + y <= 2: the projection (0.5, 1.5), 0.5."""
    m = model()
    x = m.addMVar(2)
    m.addMConstr(np.ones((1, 2)), x, "<", [2.0])
    m.setMObjective(sp.eye(2), np.array([-2.0, -4.0]), 5.0, x, x, x, VRX.MINIMIZE)
    m.optimize()
    assert m.ObjVal == pytest.approx(0.5, abs=1e-6)
    assert x.X.tolist() == pytest.approx([0.5, 1.5], abs=1e-4)


def random_instance(seed, n=12, rows=20):
    rng = np.random.default_rng(seed)
    A = sp.random(rows, n, density=0.4, format="csr", random_state=rng) * 10
    b = rng.uniform(5.0, 20.0, rows)
    c = rng.uniform(1.0, 5.0, n)
    return A, b, c


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("integer", [False, True])
def test_random_packing_matches_scipy_highs(model, seed, integer):
    """max c'x s.t. A x <= b, 0 <= x <= 3, as LP and as MIP."""
    A, b, c = random_instance(seed)
    n = A.shape[1]
    m = model()
    x = m.addMVar(n, ub=3.0, vtype=VRX.INTEGER if integer else VRX.CONTINUOUS)
    m.addMConstr(A, x, "<", b)
    m.setMObjective(None, c, 0.0, xc=x, sense=VRX.MAXIMIZE)
    m.optimize()
    if integer:
        ref = milp(-c, constraints=LinearConstraint(A, -np.inf, b), bounds=Bounds(0, 3),
                   integrality=np.ones(n))
    else:
        ref = linprog(-c, A_ub=A, b_ub=b, bounds=(0, 3), method="highs")
    assert ref.status == 0
    assert m.ObjVal == pytest.approx(-ref.fun, rel=1e-4 if integer else 1e-7)
    assert (A @ x.X <= b + 1e-6).all()


@pytest.mark.parametrize("pick", [lambda x: x[0] * x[0], lambda x: x[0:1] * x[0:1]])
def test_compact_quadratic_objective_through_setobjective(model, pick):
    """min x0^2 s.t. 2 <= x0 <= 10: 4 at x0 = 2."""
    m = model()
    x = m.addMVar(2, lb=[2.0, 3.0], ub=10.0)
    e = pick(x)
    assert e._is_compact
    m.setObjective(e)
    m.update()
    assert m.getQ().toarray().tolist() == [[1.0, 0.0], [0.0, 0.0]]
    m.optimize()
    assert m.ObjVal == pytest.approx(4.0, abs=1e-6) and x.X[0] == pytest.approx(2.0, abs=1e-5)
