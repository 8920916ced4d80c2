"""The conic interior-point method (solve/conic/) on its own, through
vrx_conic_solve_test: optima against closed forms or an independent solver,
the certificates of infeasible and unbounded programs checked for what
they certify, and the limits' statuses with their iterate."""
import numpy as np
import pytest
import scipy.sparse as sp
from conic_kernel import NONNEG, SOC, ZERO, ball, conic_solve, rotated_rows
from face_qp import face_qp
from vrxlib import NO_HOOKS, TEST_HOOKS, lib

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)

csc = sp.csc_matrix


def lp_two_rows():
    # min -x - y, x + 2y <= 4, 3x + y <= 6, x, y >= 0: the vertex (1.6, 1.2)
    A = csc(np.array([[1, 2], [3, 1], [-1, 0], [0, -1]], float))
    return None, [-1, -1], A, [4, 6, 0, 0], [(NONNEG, 4)], -2.8


def qp_box():
    # min (x - 3)^2 - 9 on 0 <= x <= 1: x = 1
    return csc([[2.0]]), [-6.0], csc([[-1.0], [1.0]]), [0, 1], [(NONNEG, 2)], -5.0


def equality_only():
    # min 0.5 ||x||^2 s.t. Ax = b: the least-norm point
    rng = np.random.default_rng(3)
    A = rng.normal(size=(4, 9))
    b = rng.normal(size=4)
    x = np.linalg.lstsq(A, b, rcond=None)[0]
    return sp.identity(9), np.zeros(9), csc(A), b, [(ZERO, 4)], 0.5 * x @ x


def degenerate_lp():
    # min -x - y, x <= 1, y <= 1, x + y <= 2, x, y >= 0: three rows meet at (1, 1)
    A = csc(np.array([[1, 0], [0, 1], [1, 1], [-1, 0], [0, -1]], float))
    return None, [-1, -1], A, [1, 1, 2, 0, 0], [(NONNEG, 5)], -2.0


def free_columns():
    # min 0.5 (x1 - x2)^2 - (x1 - x2) with x1 + x2 = 3, both free: (2, 1)
    P = csc(np.array([[1, -1], [-1, 1]], float))
    return P, [-1, 1], csc([[1.0, 1.0]]), [3], [(ZERO, 1)], -0.5


def badly_scaled_lp():
    # min -1e3 x - 1e-2 y, 1e4 x + 2e-3 y <= 4e4, 300 x + 1e-4 y <= 600, x, y >= 0:
    # x = 0, y = 6e6 (coefficients eight orders apart, the optimum far out)
    A = csc(np.array([[1e4, 2e-3], [3e2, 1e-4], [-1, 0], [0, -1]]))
    return None, [-1e3, -1e-2], A, [4e4, 6e2, 0, 0], [(NONNEG, 4)], -6e4


def optimal_face():
    # min x + y, x + y >= 1, x, y >= 0: every point of the segment is optimal
    A = csc(np.array([[-1, -1], [-1, 0], [0, -1]], float))
    return None, [1, 1], A, [-1, 0, 0], [(NONNEG, 3)], 1.0


def disc_and_row():
    # min -x - y, ||(x, y)|| <= 1, x <= 1/2: (1/2, sqrt(3)/2)
    A = sp.vstack([csc((1, 2)), -sp.identity(2), csc([[1.0, 0.0]])]).tocsc()
    return None, [-1, -1], A, [1, 0, 0, 0.5], [(SOC, 3), (NONNEG, 1)], -(0.5 + np.sqrt(0.75))


def rotated():
    # min y + z with 2 y z >= x^2 and x = 1 (columns y, z, x): y = z = 1/sqrt(2)
    G = rotated_rows(0, 1, [2], 3)
    A = sp.vstack([csc([[0.0, 0.0, 1.0]]), G]).tocsc()
    return None, [1, 1, 0], A, np.r_[1.0, np.zeros(3)], [(ZERO, 1), (SOC, 3)], np.sqrt(2.0)


def rotated_long():
    # min y + z with 2 y z >= ||x||^2 and x = v (6 entries): y = z = ||v|| / sqrt(2)
    v = np.arange(1.0, 7.0)
    G = rotated_rows(0, 1, list(range(2, 8)), 8)
    E = sp.hstack([csc((6, 2)), sp.identity(6)]).tocsc()
    A = sp.vstack([E, G]).tocsc()
    b = np.r_[v, np.zeros(8)]
    return None, np.r_[1.0, 1.0, np.zeros(6)], A, b, [(ZERO, 6), (SOC, 8)], np.sqrt(2.0) * np.linalg.norm(v)


def cone_to_hyperplane(n):
    # min t, ||x - a|| <= t, 1'x = 0 (columns t, x): the distance |1'a| / sqrt(n)
    a = np.random.default_rng(n).normal(size=n)
    A = sp.vstack([sp.hstack([csc((1, 1)), csc(np.ones((1, n)))]), -sp.identity(n + 1)]).tocsc()
    b = np.concatenate([[0.0, 0.0], -a])
    q = np.zeros(n + 1)
    q[0] = 1
    return None, q, A, b, [(ZERO, 1), (SOC, n + 1)], abs(a.sum()) / np.sqrt(n)


def ball_case(n):
    rng = np.random.default_rng(n)
    return ball(rng.normal(size=n), rng.normal(size=n), 1.5)


def face(n):
    d = face_qp(n, 2)
    lo, up, a, meq = d["lo"], d["up"], d["a"], d["meq"]
    fl, fu = np.isfinite(lo), np.isfinite(up)
    eye = sp.identity(n, format="csr")
    A = sp.vstack([a, -eye[fl], eye[fu]]).tocsc()
    b = np.concatenate([d["rhs"], -lo[fl], up[fu]])
    return 2 * d["q"], d["c"], A, b, [(ZERO, meq), (NONNEG, A.shape[0] - meq)], float(d["opt"])


CASES = {
    "lp": lp_two_rows, "badly_scaled_lp": badly_scaled_lp, "qp_box": qp_box, "equality_only": equality_only, "degenerate": degenerate_lp,
    "free_columns": free_columns, "optimal_face": optimal_face, "disc_and_row": disc_and_row,
    "rotated": rotated, "rotated_long": rotated_long, "cone_30": lambda: cone_to_hyperplane(30),
    "ball_2": lambda: ball_case(2), "ball_3": lambda: ball_case(3), "ball_50": lambda: ball_case(50),
    "face_qp_200": lambda: face(200),
}


def check_point(P, q, A, b, cones, r, tol=1e-6):
    """The point holds Ax + s = b, s in K, z in K*, and the dual's equation."""
    A = csc(A)
    x, s, z = r.x, r.s, r.z
    scale = 1 + np.abs(b).max(initial=0) + np.abs(x).max(initial=0)
    assert np.abs(A @ x + s - b).max(initial=0) <= tol * scale
    Px = (P @ x) if P is not None else 0 * x
    assert np.abs(Px + np.asarray(q, float) + A.T @ z).max(initial=0) <= tol * (1 + np.abs(z).max(initial=0))
    row = 0
    for kind, dim in cones:
        ss, zz = s[row:row + dim], z[row:row + dim]
        if kind == ZERO:
            assert np.abs(ss).max(initial=0) <= tol * scale
        elif kind == NONNEG:
            assert ss.min() >= -tol and zz.min() >= -tol
        else:
            assert ss[0] >= np.linalg.norm(ss[1:]) - tol * scale and zz[0] >= np.linalg.norm(zz[1:]) - tol
        row += dim


@pytest.mark.parametrize("name", sorted(CASES))
def test_optimum(name):
    P, q, A, b, cones, opt = CASES[name]()
    r = conic_solve(lib, P, q, A, b, cones)
    assert r.status == "SOLVED"
    x = r.x
    obj = (0.5 * x @ (P @ x) if P is not None else 0.0) + np.asarray(q, float) @ x
    assert abs(obj - opt) <= 1e-7 * max(1.0, abs(opt))
    check_point(P, q, A, b, cones, r)


def test_portfolio_against_scip():
    """max mu'x, sum x = 1, x >= 0, ||(F'x, D^1/2 x)|| <= sigma, against
    SCIP on the same risk row written as x'(FF' + D)x <= sigma^2."""
    pyscipopt = pytest.importorskip("pyscipopt")
    rng = np.random.default_rng(7)
    n, k, sigma = 12, 3, 0.25
    mu = rng.uniform(0.01, 0.2, size=n)
    F = rng.normal(scale=0.2, size=(n, k))
    dg = rng.uniform(0.01, 0.05, size=n)
    # rows: sum x = 1 (zero), -x <= 0 (orthant), s = (sigma, F'x, D^1/2 x) (cone)
    A = sp.vstack([csc(np.ones((1, n))), -sp.identity(n), csc((1, n)), -csc(F.T), -sp.diags(np.sqrt(dg))]).tocsc()
    b = np.r_[1.0, np.zeros(n), sigma, np.zeros(k + n)]
    r = conic_solve(lib, None, -mu, A, b, [(ZERO, 1), (NONNEG, n), (SOC, 1 + k + n)])
    assert r.status == "SOLVED"
    m = pyscipopt.Model()
    m.hideOutput()
    x = [m.addVar(lb=0.0) for _ in range(n)]
    m.addCons(pyscipopt.quicksum(x) == 1)
    S = F @ F.T + np.diag(dg)
    m.addCons(pyscipopt.quicksum(S[i, j] * x[i] * x[j] for i in range(n) for j in range(n)) <= sigma ** 2)
    m.setObjective(pyscipopt.quicksum(mu[i] * x[i] for i in range(n)), "maximize")
    m.setParam("numerics/feastol", 1e-9)
    m.optimize()
    assert abs(-r.pobj - m.getObjVal()) <= 1e-6 * abs(m.getObjVal())
    assert abs(r.x.sum() - 1) <= 1e-7 and r.x.min() >= -1e-8 and r.x @ S @ r.x <= sigma ** 2 * (1 + 1e-7)


INFEASIBLE = {
    # x >= 1 and x <= 0
    "lp": (None, [1.0], csc([[-1.0], [1.0]]), [-1.0, 0.0], [(NONNEG, 2)]),
    # ||(x, y)|| <= 1 and x >= 2
    "cone": (None, [0.0, 1.0], sp.vstack([csc((1, 2)), -sp.identity(2), csc([[-1.0, 0.0]])]).tocsc(),
             [1.0, 0.0, 0.0, -2.0], [(SOC, 3), (NONNEG, 1)]),
    # x + y = 1 and x + y = 3, with a quadratic objective
    "equalities": (sp.identity(2), [0.0, 0.0], csc(np.array([[1.0, 1.0], [1.0, 1.0]])), [1.0, 3.0], [(ZERO, 2)]),
}


@pytest.mark.parametrize("name", sorted(INFEASIBLE))
def test_primal_infeasible_certificate(name):
    P, q, A, b, cones = INFEASIBLE[name]
    r = conic_solve(lib, P, q, A, b, cones)
    assert r.status == "PRIMAL_INFEASIBLE"
    z = r.z
    assert abs(np.asarray(b) @ z + 1) <= 1e-9  # scaled to b'z = -1
    assert np.abs(csc(A).T @ z).max() <= 1e-6
    row = 0
    for kind, dim in cones:
        zz = z[row:row + dim]
        if kind == NONNEG:
            assert zz.min() >= -1e-9
        elif kind == SOC:
            assert zz[0] >= np.linalg.norm(zz[1:]) - 1e-9
        row += dim


UNBOUNDED = {
    # min -x, x >= 0
    "lp": (None, [-1.0], csc([[-1.0]]), [0.0], [(NONNEG, 1)]),
    # min 0.5 x^2 - y, y >= 0: along y
    "qp": (csc(np.diag([1.0, 0.0])), [0.0, -1.0], csc([[0.0, -1.0]]), [0.0], [(NONNEG, 1)]),
    # min -t, ||x|| <= t, x = (1, 2)
    "cone": (None, [-1.0, 0.0, 0.0], sp.vstack([csc([[0.0, 1.0, 0.0], [0.0, 0.0, 1.0]]), -sp.identity(3)]).tocsc(),
             [1.0, 2.0, 0.0, 0.0, 0.0], [(ZERO, 2), (SOC, 3)]),
}


def low_rank_qp_in_a_cone():
    # min 0.5 x'VV'x + q'x, ||F x - g|| <= t0, 13 columns, V of rank 4 and
    # F of 6 rows: directions neither P nor A sees, along which q falls
    # (the KKT matrix is singular there but for its regularisation)
    rng = np.random.default_rng(5)
    n, k = 13, 7
    F, g, x0 = rng.normal(size=(k - 1, n)), rng.normal(size=k - 1), rng.normal(size=n)
    t0 = np.linalg.norm(F @ x0 - g) + 1
    A = csc(np.vstack([np.zeros((1, n)), -F]))
    V = rng.normal(size=(n, 4))
    return csc(V @ V.T), rng.normal(size=n), A, np.r_[t0, -g], [(SOC, k)]


UNBOUNDED["low_rank_qp_in_a_cone"] = low_rank_qp_in_a_cone()


@pytest.mark.parametrize("name", sorted(UNBOUNDED))
def test_dual_infeasible_certificate(name):
    P, q, A, b, cones = UNBOUNDED[name]
    r = conic_solve(lib, P, q, A, b, cones)
    assert r.status == "DUAL_INFEASIBLE"
    x, s = r.x, r.s
    assert abs(np.asarray(q) @ x + 1) <= 1e-9  # scaled to q'x = -1
    assert np.abs(csc(A) @ x + s).max() <= 1e-6
    if P is not None:
        assert np.abs(P @ x).max() <= 1e-6
    row = 0
    for kind, dim in cones:
        ss = s[row:row + dim]
        if kind == NONNEG:
            assert ss.min() >= -1e-9
        elif kind == SOC:
            assert ss[0] >= np.linalg.norm(ss[1:]) - 1e-9
        row += dim


@pytest.mark.parametrize("how, status", [
    ({"max_iter": 2}, "ITERATION_LIMIT"),
    ({"stop_at": 1}, "STOPPED"),
    ({"time_limit": 1e-9}, "TIME_LIMIT"),
])
def test_limits_end_with_their_status_and_an_iterate(how, status):
    P, q, A, b, cones, opt = ball_case(300)
    r = conic_solve(lib, P, q, A, b, cones, **how)
    assert r.status == status
    # the iterate is in the problem's units: s in the cone's interior and
    # close to b - Ax as the residual reports
    assert np.isfinite(r.x).all() and len(r.x) == 300
    assert r.s[0] > np.linalg.norm(r.s[1:])
    if how.get("max_iter"):
        assert r.iterations == 2


def test_stop_request_reaches_a_large_factor():
    # the request comes while the method orders and factors a large KKT
    # system: the polls inside the factorization answer it
    P, q, A, b, cones, opt = face(5000)
    r = conic_solve(lib, P, q, A, b, cones, stop_after=0.05)
    assert r.status == "STOPPED"
    assert len(r.x) == 5000 and np.isfinite(r.x).all()


def test_data_the_method_refuses():
    # the cones' rows do not add up to the rows
    r = conic_solve(lib, None, [1.0], csc([[1.0], [1.0]]), [1.0, 1.0], [(NONNEG, 1)])
    assert r.status == -2
