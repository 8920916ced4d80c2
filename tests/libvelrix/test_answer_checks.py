"""Every status the engine reports comes with its evidence, checked by the
library: the point and MIP gap of an OPTIMAL answer (and, for LP/QP, its
KKT conditions), the ray of an UNBOUNDED one, the Farkas certificate of an
INFEASIBLE LP.  Where HiGHS's answer lacks it, the engine solves once more
on the other path (presolve off in a fresh instance; for a convex QP the
outer approximation).  The fixtures are small models found by a seeded
random search on which HiGHS 1.15.1 answers wrongly; each true answer is
worked out in the test (by hand, or by enumerating the active sets of a
small QP)."""
import ctypes
import itertools

import numpy as np
import pytest

from solve_text import INFEASIBLE, OPTIMAL, UNBOUNDED, solve

SUBOPTIMAL, NUMERIC = 13, 12


def checked(text, *settings):
    """Solves with the log on; returns the result and its answer-check lines."""
    r = solve("set OutputFlag 1\n" + "".join(f"set {k} {v}\n" for k, v in settings) + text)
    checks = [line for line in r.log if line.startswith(("Answer check", "Numerical trouble", "Recession check"))]
    return r, checks


# max 2z  s.t.  2x + 4.08y + 2z = 2,  x >= 0,  y integer (free),  z <= 7.
# z <= 7 bounds the objective by 14, and x = 0.12, y = -3, z = 7 reaches it:
# the optimum is 14.  HiGHS's presolve reports OPTIMAL at 10.16 with its
# own bound at 14.
MIP_GAP = "sense max\nvar 0 inf 0\nvar -inf inf 0 I\nvar -inf 7 2\nrow = 2 0:2 1:4.08 2:2\n"

# min 2x + 2w  s.t.  -x + 5y + 2z = -6,  x integer >= 0,  y integer (free),
# z >= 0,  w in [-4, 6].  x = 0 and w = -4 are as low as their bounds allow,
# and y = -2, z = 2 meet the row with them: the optimum is -8.  HiGHS's
# presolve ends with "Solve error" (NUMERIC).
MIP_NUMERIC = "var 0 inf 2 I\nvar -inf inf 0 I\nvar 0 inf 0\nvar -4 6 2\nrow = -6 0:-1 1:5 2:2\n"

# max -2.63x + 0.89y - 3.62z  s.t.  x - 2y <= -8,  -0.13x - 4.2y - 0.62z <= -6,
# 2y + 5z <= 5,  x, y >= 0,  z <= 3.  (0, 4, -1) is feasible and d = (0, 1,
# -0.4) keeps every row (d gives -2, -3.95, 0) and bound while the objective
# grows by 2.338 along it: unbounded.  HiGHS's presolve says INFEASIBLE.
LP_UNBOUNDED = ("sense max\nvar 0 inf -2.63\nvar 0 inf 0.89\nvar -inf 3 -3.62\n"
                "row < -8 0:1 1:-2\nrow < -6 0:-0.13 1:-4.2 2:-0.62\nrow < 5 1:2 2:5\n")

# max 9y - 3z + 9w  s.t.  6x + y - 4w <= 20,  -3x + 2y + 6z - 5w >= -14,
# x >= -2,  y integer (free),  z in [-10, -1],  w integer >= -7.75.
# (-2, 4 + 3k, -1, 4 + k) is feasible for every k >= 0 (the rows give
# -24 - k and -12 + k) and the objective grows by 36 with each k:
# unbounded.  HiGHS reports OPTIMAL at 75, with presolve and without.
MIP_UNBOUNDED = ("sense max\nvar -2 inf 0\nvar -inf inf 9 I\nvar -10 -1 -3\nvar -7.75 inf 9 I\n"
                 "row < 20 0:6 1:1 3:-4\nrow > -14 0:-3 1:2 2:6 3:-5\n")

# max -4a - 7b - 8c + 9d - 5.5f + 8g + pwl(e) - 0.5  s.t.
#   8.25c + 7d - 6e + 6g >= -24.75,  -4a + 4.9d - 8e + 3f - 1.1g >= -36.44,
#   -a + 6b + 2f - 9g >= -8.15,  7b - 8g = 4.61,
#   1.5a + 8.37e + 1.37f - 8.63g <= 6.71,  4a - 1.9b + 8c + 2d + 3e = -10.42,
#   a in [0, 9.1], b >= 0, c, g integer (free), d integer >= -7.5,
#   e semi-continuous in {0} or [1, 3], f <= 11, pwl(e) through (-8, 5),
#   (-8, -3.63), (7, 1).
# (a, ..., g) = (3.71496429, 7.51571429, 0, -7, 1, 9.10661905, 6) meets every
# row (the second tight, 7b - 8g = 4.61 to the digits of b) and bound, and
# d = (c -1, d +4) keeps them all: the first row gains 19.75, the second
# 19.6, the last 8(-1) + 2(4) = 0, while the objective grows by 8 + 36 = 44
# per step over whole c and d: unbounded.  HiGHS calls the MIP UNBOUNDED
# with no ray (with presolve) and INF_OR_UNBD (without).
MIP_UNBOUNDED_NO_RAY = (
    "sense max\nobjcon -0.5\nvar 0 9.1 -4\nvar 0 inf -7\nvar -inf inf -8 I\nvar -7.5 inf 9 I\nvar 1 3 0 S\n"
    "var -inf 11 -5.5\nvar -inf inf 8 I\npwl 4 -8:5 -8:-3.63 7:1\n"
    "row > -24.75 2:8.25 3:7 4:-6 6:6\nrow > -36.44 0:-4 3:4.9 4:-8 5:3 6:-1.1\n"
    "row > -8.15 0:-1 1:6 5:2 6:-9\nrow = 4.61 1:7 6:-8\nrow < 6.71 0:1.5 4:8.37 5:1.37 6:-8.63\n"
    "row = -10.42 0:4 1:-1.9 2:8 3:2 4:3\n")

# max 2x  s.t.  -9y = -88,  -6x + 8z - 8w >= -47,  9x + 6y - z >= 58,  x, y
# free,  z >= 0,  w semi-continuous in {0} or [5, 13].  With y = 88/9 and
# w = 0, (x, z) = (t, 0.75t + 6) keeps the second row at 48 and the third at
# 8.25t - 2/3 >= 0 for t >= 1, while 2x grows: unbounded.  HiGHS's presolve
# says INFEASIBLE (presolve off: UNBOUNDED).
MIP_FALSE_INFEASIBLE = ("sense max\nvar -inf inf 2\nvar -inf inf 0\nvar 0 inf 0\nvar 5 13 0 S\n"
                        "row = -88 1:-9\nrow > -47 0:-6 2:8 3:-8\nrow > 58 0:9 1:6 2:-1\n")

# max -4a + 7.25c - 7e - 21c^2  s.t.  -8a + 7c + 8.5d - 4.63e >= 21.3,
# -9a + 3.5e >= -8.78,  -6a - 8b + 5c - 3d <= 34.72,  3b - 8c - 2.75e <= -42.5,
# -2c + 2.1d + 6e <= -2.65,  a in [1, 1.25],  b >= -5,  c >= 0,  d binary,
# e integer >= -4.  The second row needs 3.5e >= 9a - 8.78 >= 0.22, so e >= 1;
# past c = 7.25/42 the objective falls as c grows, and each row bounds c
# from below: with e = 1 the first gives 7c >= 25.93 + 8a - 8.5d, the last
# 2c >= 8.65 + 2.1d, the fourth (b >= -5) 8c >= 24.75.  d = 1 needs c >=
# 5.375, d = 0 needs c >= 33.93/7 = 4.8471 (a = 1), and e = 2 needs c >=
# 7.325.  So a = 1, d = 0, e = 1, c = 33.93/7, with b in
# [(5c - 40.72) / 8, (8c - 39.75) / 3] = [-2.0605, -0.3243] for the third
# and fourth rows.  HiGHS calls the first MIP master of the
# outer approximation INFEASIBLE.
MIQP_MASTER_FALSE_INFEASIBLE = (
    "sense max\nvar 1 1.25 -4\nvar -5 inf 0\nvar 0 inf 7.25\nvar 0 1 0 B\nvar -4 inf -7 I\nq 2 2 -21\n"
    "row > 21.3 0:-8 2:7 3:8.5 4:-4.63\nrow > -8.78 0:-9 4:3.5\nrow < 34.72 0:-6 1:-8 2:5 3:-3\n"
    "row < -42.5 1:3 2:-8 4:-2.75\nrow < -2.65 2:-2 3:2.1 4:6\n")
MIQP_OPTIMUM = -4.0 + 7.25 * (33.93 / 7) - 7.0 - 21.0 * (33.93 / 7) ** 2

# max 3x - 12y^2  s.t.  y + z >= 8,  x free,  0 <= y <= 10,  z >= -3:
# x grows without limit (y = 0, z = 8 stay feasible): unbounded.  HiGHS's QP
# solver says OPTIMAL at 9e7.
QP_UNBOUNDED = "sense max\nvar -inf inf 3\nvar 0 10 0\nvar -3 inf 0\nq 1 1 -12\nrow > 8 1:1 2:1\n"

# min 0.5 (x + y)^2 - 4.99x - 3.52y + 3,  x, y >= 0.  With s = x + y the
# objective is 0.5 s^2 - 4.99 s + 1.47 y + 3, least at y = 0, s = 4.99:
# -9.45005 at (4.99, 0).  HiGHS's QP solver says UNBOUNDED.
QP_BOUNDED = "objcon 3\nvar 0 inf -4.99\nvar 0 inf -3.52\nq 0 0 0.5\nq 0 1 1\nq 1 1 0.5\n"


def test_an_optimal_that_its_own_bound_contradicts_is_solved_again():
    r, checks = checked(MIP_GAP)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(14.0, abs=1e-6)
    assert r.objbound == pytest.approx(14.0, abs=1e-6)
    x, y, z = r.x
    assert y == pytest.approx(-3.0) and z == pytest.approx(7.0, abs=1e-6)
    assert 2 * x + 4.08 * y + 2 * z == pytest.approx(2.0, abs=1e-6) and x >= -1e-6
    assert any("MIP gap" in line and "presolve off" in line for line in checks)


def test_a_numeric_outcome_from_presolve_is_solved_again_without_it():
    r, checks = checked(MIP_NUMERIC)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-8.0, abs=1e-6)
    x, y, z, w = r.x
    assert (x, w) == pytest.approx((0.0, -4.0), abs=1e-6)
    assert -x + 5 * y + 2 * z == pytest.approx(-6.0, abs=1e-6) and z >= -1e-6 and y == round(y)
    assert any(line.startswith("Numerical trouble") and "presolve off" in line for line in checks)


def test_an_lp_presolve_calls_infeasible_is_unbounded():
    r, checks = checked(LP_UNBOUNDED)
    assert r.status == UNBOUNDED
    assert any("Farkas" in line for line in checks)


@pytest.mark.parametrize("text", [MIP_UNBOUNDED, MIP_UNBOUNDED_NO_RAY])
@pytest.mark.parametrize("presolve", [-1, 0])
def test_a_mip_whose_relaxation_improves_without_end_is_unbounded(text, presolve):
    r, checks = checked(text, ("Presolve", presolve))
    assert r.status == UNBOUNDED
    assert r.solcount == 0
    assert any("improving direction" in line for line in checks)


@pytest.mark.parametrize("presolve", [-1, 0])
def test_a_mip_presolve_calls_infeasible_with_a_point_is_unbounded(presolve):
    r, checks = checked(MIP_FALSE_INFEASIBLE, ("Presolve", presolve))
    assert r.status == UNBOUNDED
    if presolve != 0:
        assert any("a point satisfies every row and bound" in line for line in checks)


def test_a_miqp_whose_first_master_is_called_infeasible_reaches_its_optimum():
    r, _ = checked(MIQP_MASTER_FALSE_INFEASIBLE)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(MIQP_OPTIMUM, rel=1e-6)
    a, b, c, d, e = r.x
    assert (a, c, d, e) == pytest.approx((1.0, 33.93 / 7, 0.0, 1.0), abs=1e-4)
    c = 33.93 / 7
    assert (5 * c - 40.72) / 8 - 1e-6 <= b <= (8 * c - 39.75) / 3 + 1e-6


# max -9b - 7y - 5.63z  s.t.  -9y - 4y^2 >= -13,  b^2 + y^2 + w^2 <= x z,
# x in [3.9, 11.9],  b binary,  y integer (free),  w >= 0,  z integer >= 0.
# The first row holds for y in [-3.25, 1]: y = -3 gives 21 and then needs
# x z >= 9, so z >= 9/11.9, z = 1 (-5.63); y = -2 gives 14 - 5.63, y >= 0 at
# most 0: the optimum is 15.37.  The outer approximation once ended OPTIMAL
# at 17.75 with y = -3.25 and z = 0.89, then NUMERIC: HiGHS's MIP solver
# reported a solution with y = -inf, which became the incumbent.
MIQCP_FRACTIONAL = ("sense max\nvar 3.9 11.9 0\nvar 0 1 -9 B\nvar -inf inf -7 I\nvar 0 inf 0\nvar 0 inf -5.63 I\n"
                    "qrow > -13 2:-9 2:2:-4\nqrow < 0 0:4:-1 1:1:1 2:2:1 3:3:1\n")


def test_an_outer_approximation_point_with_fractional_integers_is_no_optimum():
    r, checks = checked(MIQCP_FRACTIONAL)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(15.37, abs=1e-5)
    assert r.x[2] == pytest.approx(-3.0, abs=1e-5) and r.x[4] == pytest.approx(1.0, abs=1e-5)
    assert not any("fractional integer columns" in line for line in checks)


# An INFEASIBLE answer with integer columns stands on its relaxation's
# certificate, the exact integer rows, or else on a search for any point
# that finds none with presolve off as well.
@pytest.mark.parametrize("text, evidence", [
    # x + y >= 5 with x, y integer in [0, 1]: the relaxation is infeasible too
    ("var 0 1 1 I\nvar 0 1 1 I\nrow > 5 0:1 1:1\n", []),
    # 2x = 1 with x integer: the relaxation holds x = 0.5, the row no whole x
    ("var 0 10 1 I\nrow = 1 0:2\n", ["integer rows: row 0"]),
    # 2x + 2y = 3 with x integer and y semi-continuous in {0} or [2, 5]: any
    # y in [2, 5] needs x <= -0.5 and y = 0 needs x = 1.5
    ("var 0 10 1 I\nvar 2 5 1 S\nrow = 3 0:2 1:2\n", ["finds none either, with presolve on and with it off"]),
])
@pytest.mark.parametrize("presolve", [-1, 0])
def test_an_infeasible_mip_stands_on_its_evidence(text, evidence, presolve):
    r, checks = checked(text, ("Presolve", presolve))
    assert r.status == INFEASIBLE
    assert [e for e in evidence if not any(e in line for line in checks)] == []
    assert not any("failed" in line or "solving again" in line for line in checks)


OWN_SEARCH = "the problem has no objective, and the search that found no point searched for any point"


@pytest.mark.parametrize("text, presolve, evidence, not_sought", [
    # x + y in [1.5, 1.8] with x, y binary: the sums 0, 1, 2 all miss, the
    # relaxation holds (0.75, 0.75), and no equality row proves anything
    ("var 0 1 0 I\nvar 0 1 0 I\nrow > 1.5 0:1 1:1\nrow < 1.8 0:1 1:1\n", -1, OWN_SEARCH, None),
    ("var 0 1 0 I\nvar 0 1 0 I\nrow > 1.5 0:1 1:1\nrow < 1.8 0:1 1:1\n", 0,
     "a search for any point finds none either", None),
    # 2x = 1 with x integer in [0, 10]: no whole x, which the integer rows
    # prove; the first run's own search is evidence enough, so they are not
    # read there (without presolve it was no such search, and they are)
    ("var 0 10 0 I\nrow = 1 0:2\n", -1, OWN_SEARCH, "integer rows"),
    ("var 0 10 0 I\nrow = 1 0:2\n", 0, "integer rows: row 0", None),
])
def test_an_infeasible_mip_without_an_objective_stands_on_its_own_search(text, presolve, evidence, not_sought):
    """Without an objective, a first search with presolve at the default
    tolerances is the search for any point the check would make again."""
    r, checks = checked(text, ("Presolve", presolve))
    assert r.status == INFEASIBLE
    assert any(evidence in line for line in checks), checks
    assert not_sought is None or not any(not_sought in line for line in checks), checks


# A continuous QP goes to the interior-point method, whose answer stands on
# its evidence: an unbounded one's direction and point (HiGHS's QP solver
# would not say unbounded), a bounded one HiGHS's QP solver calls unbounded
# its optimum, polished on its active set.
@pytest.mark.parametrize("text, status, objval, x, evidence", [
    (QP_UNBOUNDED, UNBOUNDED, None, None, "Interior point: unbounded; the direction and a point hold"),
    (QP_BOUNDED, OPTIMAL, -9.45005, [4.99, 0.0], "Interior point: optimal"),
])
def test_a_qp_status_gets_its_evidence(text, status, objval, x, evidence):
    r, checks = checked(text)
    assert r.status == status
    if objval is not None:
        assert r.objval == pytest.approx(objval, abs=1e-5)
        assert r.x == pytest.approx(x, abs=1e-6)
    assert any(evidence in line for line in r.log)


@pytest.mark.parametrize("text, status, objval", [
    # max x + 2y, x + y <= 4, x + 3y <= 6: (3, 1) gives 5
    ("sense max\nvar 0 10 1\nvar 0 10 2\nrow < 4 0:1 1:1\nrow < 6 0:1 1:3\n", OPTIMAL, 5.0),
    # the same over integers with 4.5 and 6.5: (3, 1) and (4, 0)... best 5 at (3, 1)
    ("sense max\nvar 0 10 1 I\nvar 0 10 2 I\nrow < 4.5 0:1 1:1\nrow < 6.5 0:1 1:3\n", OPTIMAL, 5.0),
    # min x^2 + y^2, x + y >= 2: 2 at (1, 1)
    ("var -inf inf 0\nvar -inf inf 0\nq 0 0 1\nq 1 1 1\nrow > 2 0:1 1:1\n", OPTIMAL, 2.0),
    # x + y >= 5 with x, y <= 1: infeasible, the row price 1 proves it
    ("var 0 1 1\nvar 0 1 1\nrow > 5 0:1 1:1\n", INFEASIBLE, None),
    # min -x, x - y <= 1, x, y >= 0: the ray (1, 1) proves it unbounded
    ("var 0 inf -1\nvar 0 inf 0\nrow < 1 0:1 1:-1\n", UNBOUNDED, None),
])
@pytest.mark.parametrize("presolve", [-1, 0])
def test_answers_with_their_evidence_are_not_solved_again(text, status, objval, presolve):
    r, checks = checked(text, ("Presolve", presolve))
    assert r.status == status
    if objval is not None:
        assert r.objval == pytest.approx(objval, abs=1e-6)
    assert checks == []


def qp_optimum(Q, c, rows, lo, up):
    """min c'x + 0.5 x'Qx over rows (l, u, coefficients) and bounds, Q
    positive definite: the KKT point of the active set that is feasible and
    has multipliers of the right sign, found by trying every active set."""
    n = len(c)
    cons = []  # (a, b, sign): sign 1 for a'x >= b, -1 for a'x <= b
    for l, u, coef in rows:
        a = np.zeros(n)
        for j, v in coef:
            a[j] += v
        if l > -np.inf:
            cons.append((a, l, 1))
        if u < np.inf:
            cons.append((a, u, -1))
    for j in range(n):
        e = np.eye(n)[j]
        if lo[j] > -np.inf:
            cons.append((e, lo[j], 1))
        if up[j] < np.inf:
            cons.append((e, up[j], -1))
    best = None
    for k in range(0, n + 1):
        for act in itertools.combinations(range(len(cons)), k):
            A = np.array([cons[i][0] for i in act]).reshape(k, n)
            K = np.block([[Q, -A.T], [A, np.zeros((k, k))]])
            rhs = np.concatenate([-np.asarray(c, float), [cons[i][1] for i in act]])
            try:
                sol = np.linalg.solve(K, rhs)
            except np.linalg.LinAlgError:
                continue
            x, lam = sol[:n], sol[n:]
            if any(s * (a @ x - b) < -1e-9 for a, b, s in cons):
                continue
            if any(cons[i][2] * lam[t] < -1e-9 for t, i in enumerate(act)):
                continue
            val = c @ x + 0.5 * x @ Q @ x
            if best is None or val < best[0] - 1e-9:
                best = (val, x)
    return best


# HiGHS's check instance 2894: min c'x + 0.5 x'(20I + 4J)x over rows
# a'x <= b of one or two columns, every column free.
DEGENERATE_C = [-52.3261655315363, -40.5857349245861, -38.0713002868966, -45.9381039617941,
                -38.0417798577061]
DEGENERATE_ROWS = [
    (-2.70805020110221, [(0, -2)]), (-2.99573227355399, [(0, -1), (1, -1)]),
    (-2.07944154167984, [(0, -1), (2, -1)]), (-2.99573227355399, [(0, -1), (3, -1)]),
    (-2.30258509299405, [(0, -1), (4, -1)]), (-1.6094379124341, [(1, -2)]),
    (-2.83321334405622, [(1, -1), (2, -1)]), (-1.09861228866811, [(1, -1), (3, -1)]),
    (-1.6094379124341, [(1, -1), (4, -1)]), (-1.38629436111989, [(2, -2)]),
    (-1.6094379124341, [(2, -1), (3, -1)]), (-1.6094379124341, [(2, -1), (4, -1)]),
    (-2.89037175789616, [(3, -2)]), (-2.89037175789616, [(3, -1), (4, -1)]),
    (-1.09861228866811, [(4, -2)]),
]


class Qp:
    """min c'x + 0.5 x'Qx over rows (lower, upper, terms) and bounds."""

    def __init__(self, Q, c, lo, up, rows):
        self.Q, self.c, self.lo, self.up, self.rows = np.array(Q, float), np.array(c, float), lo, up, rows

    def text(self):
        n = len(self.c)
        text = "".join(f"var {lo} {up} {c}\n" for lo, up, c in zip(self.lo, self.up, self.c))
        for i in range(n):
            text += f"q {i} {i} {0.5 * self.Q[i, i]}\n"
            text += "".join(f"q {i} {j} {self.Q[i, j]}\n" for j in range(i + 1, n) if self.Q[i, j])
        for lo, up, coef in self.rows:
            terms = " ".join(f"{j}:{v}" for j, v in coef)
            if lo == up:
                text += f"row = {lo} {terms}\n"
            else:
                text += f"row > {lo} {terms}\n" if lo > -np.inf else f"row < {up} {terms}\n"
        return text


# Convex QPs (Hessian positive definite) HiGHS's QP solver fails on, with
# the words it fails with.
FAILING_QPS = {
    # eigenvalues 1.42 .. 14.2: the solver ends with a "Solve error"
    "solve error": (Qp([[3, -2, 2, 1], [-2, 5, 0, 0], [2, 0, 10, 4], [1, 0, 4, 12]], [-1, 6, -3, -3],
                       [-3, 0, -np.inf, 0], [4, np.inf, np.inf, np.inf],
                       [(5, 5, [(0, -2), (1, 3), (2, 1), (3, 1)]), (-np.inf, 8, [(2, -1)]),
                        (-np.inf, 4, [(1, -2)]), (-np.inf, 4, [(1, 1), (2, 3)]), (-8, np.inf, [(2, 1)])]),
                    'HiGHS: "QP solver claims optimality, but with'),
    # eigenvalues 0.026 .. 25.4: the solver stops at once, calling it non-convex
    "non-convex": (Qp([[6, 8, 3, -4, -4], [8, 13, 6, -4, -6], [3, 6, 5, 0, -3],
                       [-4, -4, 0, 5, 2], [-4, -6, -3, 2, 3]], [-1, 5, 3, -5, -3],
                      [-np.inf, -5, -np.inf, -1, -np.inf], [np.inf, 2, np.inf, 4, np.inf],
                      [(-5, np.inf, [(0, 2), (1, 1), (2, 3), (3, -2)]),
                       (4, np.inf, [(0, 3), (1, 1), (3, -2), (4, 1)]), (-np.inf, 0, [(0, -2), (2, 1)]),
                       (-3, np.inf, [(0, 1), (2, 3)]), (8, np.inf, [(0, 6), (1, 2), (3, -4), (4, 2)])]),
                   'HiGHS: "QP solver model status: Non-convex"'),
    # Q = 20I + 4J (eigenvalues 20 .. 40), five free columns, fifteen rows of
    # which three hold at the optimum: the solver fails "due to degeneracy"
    "degeneracy": (Qp(20 * np.eye(5) + 4, DEGENERATE_C, [-np.inf] * 5, [np.inf] * 5,
                      [(-np.inf, b, coef) for b, coef in DEGENERATE_ROWS]),
                   'HiGHS: "QP solver has failed due to degeneracy'),
}


def assert_kkt(qp, r, sense=1, tol=1e-6):
    """The answer's X, Pi and RC meet the KKT conditions of the minimization
    qp within tol (of its negation maximized with sense -1, whose prices
    and reduced costs are those of qp negated): RC = c + QX - A'Pi, X within
    the rows and bounds, each price and reduced cost of the sign its side
    asks and non-zero only where the point meets that side.  QCPi prices the
    rows after those Pi prices (quadratic rows without quadratic terms)."""
    n = len(qp.c)
    c, Q = qp.c, qp.Q
    x = np.array(r.x)
    pi = sense * np.array(r.get("pi", []) + r.get("qcpi", []))
    rc = sense * np.array(r.rc)
    A = np.zeros((len(qp.rows), n))
    for i, (_, _, coef) in enumerate(qp.rows):
        for j, v in coef:
            A[i, j] += v
    assert np.abs(rc - (c + Q @ x - A.T @ pi)).max() <= tol
    act = A @ x
    for (lo, up, _), a, p in zip(qp.rows, act, pi):
        assert lo - tol <= a <= up + tol
        assert p <= tol or a <= lo + tol  # a positive price presses on the lower side
        assert p >= -tol or a >= up - tol
    for lo, up, v, z in zip(qp.lo, qp.up, x, rc):
        assert lo - tol <= v <= up + tol
        assert z <= tol or v <= lo + tol
        assert z >= -tol or v >= up - tol


@pytest.mark.parametrize("case", FAILING_QPS)
def test_a_convex_qp_highs_fails_on_is_solved_by_the_interior_point_method(case):
    qp, _ = FAILING_QPS[case]
    assert min(np.linalg.eigvalsh(qp.Q)) > 0.02  # convex indeed
    best, x = qp_optimum(qp.Q, qp.c, qp.rows, qp.lo, qp.up)
    r, checks = checked(qp.text())
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(best, rel=1e-6, abs=1e-6)
    # the optimum is unique (Q definite), and an OPTIMAL point is at it
    # within the tolerances, its prices with it
    assert r.x == pytest.approx(list(x), abs=1e-6)
    assert_kkt(qp, r)
    assert any("Interior point: optimal" in line for line in r.log)
    assert not any("may not be convex" in line for line in r.log)


# The instance maximized (the objective negated), and with a row given as a
# quadratic constraint without quadratic terms (the interior-point method
# takes it).
@pytest.mark.parametrize("variant", ["max", "qrow"])
def test_a_qp_point_the_other_path_calls_optimal_meets_the_kkt_conditions(variant):
    qp, _ = FAILING_QPS["degeneracy"]
    best, x = qp_optimum(qp.Q, qp.c, qp.rows, qp.lo, qp.up)
    text, sense = qp.text(), 1
    if variant == "max":
        text, sense = Qp(-qp.Q, -qp.c, qp.lo, qp.up, qp.rows).text(), -1
        text = "sense max\n" + text
    else:
        # the last row moves to the end as a quadratic constraint
        b, coef = DEGENERATE_ROWS[-1]
        line = f"row < {b} " + " ".join(f"{j}:{v}" for j, v in coef) + "\n"
        assert line in text
        text = text.replace(line, "") + "q" + line
    r, checks = checked(text)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(sense * best, rel=1e-6, abs=1e-6)
    assert r.x == pytest.approx(list(x), abs=1e-6)
    assert_kkt(qp, r, sense)
    assert any("Interior point: optimal" in line for line in r.log)


# Semi-definite objectives with their last row given as a quadratic
# constraint without quadratic terms (a QP by the interior-point method):
# the point is polished on its active set, where the objective may be flat
# along the optimal face.
@pytest.mark.parametrize("qp, objval, x", [
    # min (x - y)^2 + x, x + y = 2, x <= 5, x, y >= 0: with y = 2 - x,
    # (2x - 2)^2 + x is least at x = 7/8: 15/16
    (Qp([[2, -2], [-2, 2]], [1, 0], [0, 0], [np.inf, np.inf], [(2, 2, [(0, 1), (1, 1)]), (-np.inf, 5, [(0, 1)])]),
     15 / 16, [7 / 8, 9 / 8]),
    # min (x + y)^2 - 2x - 2y on the unit box, x + y <= 3: -1 along x + y = 1
    (Qp([[2, 2], [2, 2]], [-2, -2], [0, 0], [1, 1], [(-np.inf, 3, [(0, 1), (1, 1)])]), -1.0, None),
    # the same with free columns and x - y >= -5
    (Qp([[2, 2], [2, 2]], [-2, -2], [-np.inf] * 2, [np.inf] * 2, [(-5, np.inf, [(0, 1), (1, -1)])]), -1.0, None),
])
def test_a_semidefinite_qp_finished_on_its_active_set_meets_the_kkt_conditions(qp, objval, x):
    text = qp.text()
    line = text.splitlines(keepends=True)[-1]
    assert line.startswith("row ")
    r, _ = checked(text[: -len(line)] + "q" + line)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(objval, abs=1e-9)
    if x is not None:
        assert r.x == pytest.approx(x, abs=1e-6)
    assert_kkt(qp, r)
    assert any("Interior point: optimal" in line for line in r.log)


@pytest.mark.parametrize("text", [MIP_GAP, MIP_NUMERIC, LP_UNBOUNDED, QP_UNBOUNDED, QP_BOUNDED])
def test_the_log_switch_does_not_change_the_answer(text):
    quiet = solve("set OutputFlag 0\n" + text)
    loud = solve("set OutputFlag 1\n" + text)
    assert quiet.status == loud.status
    if quiet.status == OPTIMAL:
        assert quiet.objval == loud.objval and quiet.x == loud.x


# 2a + 4b + 6c + 2d + 4e + 6f + z in [5.5, 5.9] with every column but z
# integer in [0, 3] and z continuous, fixed at 0: the sum is even, and no
# even number lies in [5.5, 5.9], so the problem is infeasible.  (Without
# z the library would move each row's side in to an even number, and the
# rows 6 and 4 would settle it before any search.)  Without presolve the
# first search spends LP iterations and a node on it; the answer check's
# search for any point (the last HiGHS run) gets only what that search left
# of the limit (a node counts 10 work steps, an iteration 1; WorkLimit 0.1
# is 1000 steps).
EVEN_SUM = "".join("var 0 3 1 I\n" for _ in range(6)) + "var 0 0 0\n" + "".join(
    f"row {sense} {rhs} 0:2 1:4 2:6 3:2 4:4 5:6 6:1\n" for sense, rhs in ((">", 5.5), ("<", 5.9)))


@pytest.mark.parametrize("param, option, left", [
    ("IterationLimit", "simplex_iteration_limit", lambda r: 1000 - r.itercount),
    ("NodeLimit", "mip_max_nodes", lambda r: 1000 - r.nodecount),
    ("WorkLimit", "simplex_iteration_limit", lambda r: 1000 - r.itercount - 10 * r.nodecount),
])
def test_the_answer_checks_searches_get_what_the_first_search_left(param, option, left):
    r, checks, last_run = checked_recording(EVEN_SUM, ("Presolve", 0),
                                            (param, 0.1 if param == "WorkLimit" else 1000))
    assert r.status == INFEASIBLE
    assert any("a search for any point finds none" in line for line in checks)
    assert r.itercount > 0 and r.nodecount > 0  # the first search spent some of each
    assert float(last_run[option]) == left(r)


def checked_recording(text, *settings):
    """checked(), with the options HiGHS held in the last run, as name -> text
    (test hook: storelib's vrx_highs_options_test)."""
    from storelib import lib
    from vrxlib import NO_HOOKS, TEST_HOOKS
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    lib.vrx_highs_options_test(1, None, 0)
    try:
        r, checks = checked(text, *settings)
        buf = ctypes.create_string_buffer(1 << 15)
        lib.vrx_highs_options_test(0, buf, len(buf))
    finally:
        lib.vrx_highs_options_test(0, None, 0)
    return r, checks, dict(line.split("=", 1) for line in buf.value.decode().splitlines())


# The search for any point that checks an INFEASIBLE MIP (the last run) goes
# without HiGHS's feasibility jump, which on an infeasible problem only
# spends; branching finds a point all the same where there is one (the
# false INFEASIBLE above).  The first run keeps it.
@pytest.mark.parametrize("text, status, jump", [
    # min x + y, x + y in [1.5, 1.8] with x, y binary: the sums 0, 1, 2 all
    # miss, the relaxation holds (0.75, 0.75)
    ("var 0 1 1 I\nvar 0 1 1 I\nrow > 1.5 0:1 1:1\nrow < 1.8 0:1 1:1\n", INFEASIBLE, "0"),
    # ... x + y in [0.5, 1.8]: 1 at (1, 0) or (0, 1), no search follows
    ("var 0 1 1 I\nvar 0 1 1 I\nrow > 0.5 0:1 1:1\nrow < 1.8 0:1 1:1\n", OPTIMAL, "1"),
])
def test_the_search_that_checks_an_infeasible_mip_goes_without_the_feasibility_jump(text, status, jump):
    r, checks, last_run = checked_recording(text)
    assert r.status == status
    if status == OPTIMAL:
        assert r.objval == pytest.approx(1.0, abs=1e-9)
    else:
        assert any("a search for any point finds none either" in line for line in checks), checks
    assert last_run["mip_heuristic_run_feasibility_jump"] == jump
