"""WorkLimit on the paths integer and multi-objective problems take: HiGHS's
QP solver calls no callback that could stop it, so the limit bounds its
iterations (a step each), and a QP master of the outer approximation that
the limit stops ends the solve WORK_LIMIT rather than as a master HiGHS
could not solve.  The method's runs are made to fail and handed on (the
test hook), so these paths answer continuous problems with known answers;
the unlimited answer is checked against an independent optimum."""

import numpy as np
import pytest
from scipy.optimize import minimize

from solve_text import OPTIMAL, solve
from vrxlib import NO_HOOKS, TEST_HOOKS

pytestmark = [pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS), pytest.mark.usefixtures("interior_fails")]

WORK_LIMIT = 16
STEPS = 1e4  # steps in a work unit: an iteration of the QP solver is one


def dense_box_qp(n=200, seed=3):
    # min x'Qx + c'x on [-1, 1]^n, Q = BB' + 1e-3 I of rank n/2 (HiGHS's QP
    # solver takes ~185 iterations); its optimum by L-BFGS-B
    rng = np.random.default_rng(seed)
    b = rng.normal(size=(n, n // 2)) / np.sqrt(n)
    q = b @ b.T + 1e-3 * np.eye(n)
    c = rng.normal(size=n)
    text = "".join(f"var -1 1 {float(v)!r}\n" for v in c)
    text += "".join(f"q {i} {j} {float(q[i, j] if i == j else 2 * q[i, j])!r}\n" for i in range(n) for j in range(i, n))
    ref = minimize(lambda x: x @ q @ x + c @ x, np.zeros(n), jac=lambda x: 2 * q @ x + c, method="L-BFGS-B",
                   bounds=[(-1, 1)] * n, options={"ftol": 1e-15, "gtol": 1e-12, "maxiter": 10000})
    return text, float(ref.fun)


def ball_qcp(n=40, seed=4):
    # min sum q_j x_j^2 + c'x on the unit ball: a QP master per round
    rng = np.random.default_rng(seed)
    q, c = rng.uniform(0.5, 2.0, n), rng.normal(scale=4.0, size=n)
    text = "".join(f"var -inf inf {float(v)!r}\n" for v in c) + "".join(f"q {j} {j} {float(q[j])!r}\n" for j in range(n))
    return text + "qrow < 1 " + " ".join(f"{j}:{j}:1.0" for j in range(n)) + "\n"


@pytest.mark.parametrize("model", ["qp", "qcp"])
@pytest.mark.parametrize("limit", [0.0, 0.001, 0.005])
def test_work_limit_stops_the_qp_solver_and_the_outer_approximation(model, limit):
    text = dense_box_qp()[0] if model == "qp" else ball_qcp()
    r = solve(f"set OutputFlag 1\nset WorkLimit {limit}\n" + text)
    assert r.code == 0, r.get("error")
    assert r.status == WORK_LIMIT
    # the work it took is the limit's steps (HiGHS may count one past), not
    # a finished solve's hundreds
    assert r.itercount <= limit * STEPS + 2
    if model == "qp" and r.solcount:
        assert all(-1 <= v <= 1 for v in r.x)


def test_a_work_limit_the_solve_does_not_reach_leaves_its_optimum():
    text, optimum = dense_box_qp()
    r = solve("set OutputFlag 1\nset WorkLimit 1\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-7, abs=1e-7)
    assert any("the other path follows" in line for line in r.log)
