"""Continuous convex models in mixed units that the interior-point method
answers: the status and the objective against each model's known optimum
(worked out analytically or by numpy), and the method's own answer taken
rather than a fallback's."""
import math

import numpy as np
import pytest

from solve_text import OPTIMAL, solve


def terms(pairs):
    return " ".join(f"{i}:{j}:{float(v)!r}" for i, j, v in pairs)


def taken_by_interior(r):
    return any(line.startswith("Interior point: optimal") for line in r.log)


@pytest.mark.parametrize("a, b", [(1e-4, 1e6), (1e6, 1e-4), (1.0, 1e-10), (2.5e-3, 4e-3)])
def test_ellipse_in_mixed_units(a, b):
    # min x + y on a x^2 + b y^2 <= 1: at (x, y) = -(1/a, 1/b) / sqrt(1/a + 1/b),
    # value -sqrt(1/a + 1/b); the small coefficient is the row's curvature
    # along its column, however large the other
    r = solve(f"set OutputFlag 1\nvar -inf inf 1\nvar -inf inf 1\nqrow < 1 {terms([(0, 0, a), (1, 1, b)])}\n")
    want = -math.sqrt(1 / a + 1 / b)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(want, rel=1e-7)
    assert taken_by_interior(r)


def test_random_ellipsoids_against_their_optimum():
    # min c'x on x'Qx <= 1 with Q's eigenvalues spread over 1e-4..1e6 (a
    # diagonal Q, or a rotated one): value -sqrt(c'Q^-1 c)
    rng = np.random.default_rng(7)
    for k in range(40):
        n = 2 + k % 9
        d = 10 ** rng.uniform(-4, 6, size=n)
        if k % 2:
            rot, _ = np.linalg.qr(rng.normal(size=(n, n)))
            q = (rot * d) @ rot.T
        else:
            q = np.diag(d)
        c = rng.normal(size=n)
        want = -math.sqrt(c @ np.linalg.solve(q, c))
        pairs = [(i, i, q[i, i]) for i in range(n)] + [(i, j, 2 * q[i, j]) for i in range(n)
                                                       for j in range(i + 1, n) if q[i, j] != 0.0]
        text = "".join(f"var -inf inf {float(v)!r}\n" for v in c) + f"qrow < 1 {terms(pairs)}\n"
        r = solve(text)
        assert r.status == OPTIMAL, (k, r.status)
        assert r.objval == pytest.approx(want, rel=1e-6), k
