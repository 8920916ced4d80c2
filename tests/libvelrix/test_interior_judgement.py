"""Continuous convex models in mixed units that the interior-point method
answers: the status and the objective against each model's known optimum
(worked out analytically or by numpy), and the method's own answer taken
rather than a fallback's."""
import ctypes
import math
from fractions import Fraction as F

import numpy as np
import pytest

from solve_text import INFEASIBLE, NUMERIC, OPTIMAL, UNBOUNDED, solve
from vrxlib import NO_HOOKS, TEST_HOOKS, lib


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


def scaled_qp(n, seed=1):
    # min sum x_j^2 on two rows a_i'x >= b_i of entries 1e-12..1e-4, x >= 0,
    # scaled to an objective near 3.5e11.  With a >= 0 the optimum is
    # x = A'l / 2 for the rows' multipliers l >= 0 on the rows held
    # (G = AA'/2: G_hh l_h = b_h): the active set that leaves l >= 0 and
    # the other row met
    rng = np.random.default_rng(seed)
    a = 10 ** rng.uniform(-12, -4, size=(2, n))
    g = a @ a.T / 2

    def optimum(b):
        for held in ([0], [1], [0, 1]):
            lam = np.zeros(2)
            lam[held] = np.linalg.solve(g[np.ix_(held, held)], b[held])
            if (lam >= 0).all() and (g @ lam >= b * (1 - 1e-12)).all():
                x = a.T @ lam / 2
                return float(x @ x)
        raise AssertionError("no active set")

    b = np.array([1.0, 0.7]) * a.sum(axis=1)
    b *= math.sqrt(3.5e11 / optimum(b))
    text = "".join(f"var 0 inf 0\nq {j} {j} 1\n" for j in range(n))
    for i in range(2):
        text += f"row > {float(b[i])!r} " + " ".join(f"{j}:{float(a[i, j])!r}" for j in range(n)) + "\n"
    return text, optimum(b)


def soc_least_squares(m, n, seed=2):
    # min t on ||Ax - b|| <= t, written with r = Ax - b: the least-squares
    # residual's norm
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(m, n))
    b = 3 * rng.normal(size=m)
    x, *_ = np.linalg.lstsq(a, b, rcond=None)
    text = "".join("var -inf inf 0\n" for _ in range(n + m)) + "var 0 inf 1\n"
    for i in range(m):
        text += f"row = {float(-b[i])!r} " + " ".join(f"{j}:{float(a[i, j])!r}" for j in range(n)) + f" {n + i}:-1\n"
    text += f"qrow < 0 {terms([(n + i, n + i, 1) for i in range(m)] + [(n + m, n + m, -1)])}\n"
    return text, float(np.linalg.norm(a @ x - b))


def rotated_cone(n):
    # min y + z on x'x <= 2yz, sum x = n, x >= 0: x = 1, yz = n/2, sqrt(2n)
    text = "".join("var 0 inf 0\n" for _ in range(n)) + "var 0 inf 1\nvar 0 inf 1\n"
    text += f"row = {n} " + " ".join(f"{j}:1" for j in range(n)) + "\n"
    text += f"qrow < 0 {terms([(j, j, 1) for j in range(n)] + [(n, n + 1, -2)])}\n"
    return text, math.sqrt(2 * n)


@pytest.mark.parametrize("text, optimum", [
    scaled_qp(1000),
    soc_least_squares(200, 100),
    *[rotated_cone(n) for n in (2, 10, 393, 400, 430, 514, 549)],
], ids=["scaled-qp", "soc-least-squares", *[f"rotated-{n}" for n in (2, 10, 393, 400, 430, 514, 549)]])
def test_answers_in_their_own_units_are_taken(text, optimum):
    # the method's answer is judged by residuals relative to the data they
    # come from: a reduced cost of 4.8 on a column whose neighbours' terms
    # are 1e4, beside an objective of 3.5e11, is rounding, and so is a
    # multiplier on a row met to 1e-5 in terms of size 400
    r = solve("set OutputFlag 1\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6)
    assert taken_by_interior(r)


def cone_apex(n, seed):
    # min c'x + t on x'x <= t^2, t >= 0, ||c|| < 1: c'x + t >= (1 - ||c||) t,
    # zero at the apex x = 0, t = 0 only
    rng = np.random.default_rng(seed)
    c = rng.normal(size=n)
    c *= 0.9 / np.linalg.norm(c)
    text = "".join(f"var -inf inf {float(v)!r}\n" for v in c) + "var 0 inf 1\n"
    text += f"qrow < 0 {terms([(j, j, 1) for j in range(n)] + [(n, n, -1)])}\n"
    return text, 0.0


def many_apexes(cones=1000, d=3, seed=1):
    # sum over cones of c_k'x_k + t_k on ||x_k|| <= t_k, ||c_k|| < 1: zero
    # at every apex; a side put on its bound of zero alone would leave the
    # other columns' costs, a thousand of them
    rng = np.random.default_rng(seed)
    cols, rows = "", ""
    for k in range(cones):
        c = rng.normal(size=d)
        c *= rng.uniform(0.1, 0.95) / np.linalg.norm(c)
        base = k * (d + 1)
        cols += "".join(f"var -inf inf {float(v)!r}\n" for v in c) + "var 0 inf 1\n"
        rows += f"qrow < 0 {terms([(base + j, base + j, 1) for j in range(d)] + [(base + d, base + d, -1)])}\n"
    return cols + rows, 0.0


def group_lasso(m=12, groups=4, size=3, seed=5):
    # min ||Ax - b||^2 + lam sum_g ||x_g|| with lam above every 2||A_g'b||:
    # x = 0, every group at its cone's apex, value ||b||^2
    rng = np.random.default_rng(seed)
    n = groups * size
    a = rng.normal(size=(m, n))
    b = rng.normal(size=m)
    lam = 1.5 * max(2 * np.linalg.norm(a[:, g * size:(g + 1) * size].T @ b) for g in range(groups))
    # columns: x (n), r = Ax - b (m), t_g (groups)
    text = "".join("var -inf inf 0\n" for _ in range(n + m))
    text += "".join(f"var 0 inf {float(lam)!r}\n" for _ in range(groups))
    text += "".join(f"q {n + i} {n + i} 1\n" for i in range(m))
    for i in range(m):
        text += f"row = {float(b[i])!r} " + " ".join(f"{j}:{float(a[i, j])!r}" for j in range(n)) + f" {n + i}:-1\n"
    for g in range(groups):
        cols = range(g * size, (g + 1) * size)
        text += f"qrow < 0 {terms([(j, j, 1) for j in cols] + [(n + m + g, n + m + g, -1)])}\n"
    return text, float(b @ b)


def robust_lp(n=6, seed=4):
    # min -a'x on a'x + rho ||x|| <= 0 (rho = ||a|| / 2), -10 <= x <= 10:
    # -a'x >= rho ||x|| >= 0, zero at x = 0, the cone's apex
    rng = np.random.default_rng(seed)
    a = rng.normal(size=n)
    rho = 0.5 * np.linalg.norm(a)
    text = "".join(f"var -10 10 {float(-v)!r}\n" for v in a) + "var 0 inf 0\n"
    text += "row < 0 " + " ".join(f"{j}:{float(a[j])!r}" for j in range(n)) + f" {n}:{float(rho)!r}\n"
    text += f"qrow < 0 {terms([(j, j, 1) for j in range(n)] + [(n, n, -1)])}\n"
    return text, 0.0


@pytest.mark.parametrize("text, optimum", [
    cone_apex(2, 2), cone_apex(5, 5), cone_apex(30, 30), many_apexes(), group_lasso(), robust_lp(),
], ids=["apex-2", "apex-5", "apex-30", "1000-apexes", "group-lasso", "robust-lp"])
def test_an_optimum_at_a_cone_apex_is_taken(text, optimum):
    # the row's gradient vanishes at the apex; its multiplier is the
    # method's dual of the cone, which exists there
    r = solve("set OutputFlag 1\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert taken_by_interior(r)


def two_balls(n, apart, settings="", radius=1.0):
    # ||x|| <= R and ||x - (2R + apart) e_1|| <= R, both written expanded
    text = settings + "".join("var -inf inf 1\n" for _ in range(n))
    squares = [(j, j, 1) for j in range(n)]
    c = 2.0 * radius + apart
    text += f"qrow < {radius * radius!r} {terms(squares)}\n"
    text += f"qrow < {radius * radius - c * c!r} 0:{-2 * c!r} {terms(squares)}\n"
    return text


@pytest.mark.parametrize("n", [2, 100])
@pytest.mark.parametrize("settings", ["", "set DualReductions 0\n"])
@pytest.mark.parametrize("radius", [1.0, 1e3])
def test_two_balls_apart_are_infeasible(n, settings, radius):
    # a thousandth of the radius between them: the cones' certificate
    # separates them by far more than the rows' tolerances give
    r = solve(two_balls(n, 1e-3 * radius, settings, radius))
    assert r.status == INFEASIBLE


@pytest.mark.parametrize("n, apart", [(2, -1e-3), (100, -1e-3), (2, 0.0)])
def test_two_balls_that_meet_are_not_infeasible(n, apart):
    # overlapping by a thousandth, or touching at e_1: min sum x on the
    # lens's rim, the sphere of radius sqrt(1 - h^2) about h e_1 (h = 1 +
    # apart/2) across the axis, is h - sqrt(1 - h^2) sqrt(n - 1)
    h = 1 + apart / 2
    r = solve(two_balls(n, apart))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(h - math.sqrt(max(1 - h * h, 0.0) * (n - 1)), abs=1e-6)


@pytest.mark.parametrize("lo", ["0", "-inf"])
def test_a_disk_and_its_tangent_meet_in_one_point(lo):
    # x^2 + y^2 <= 17000^2 and 8x + 15y >= 289000 hold together only at
    # (8000, 15000), where both are met exactly: rows held tighter to bring
    # a point onto them leave no point, which says nothing of the model
    text = (f"var {lo} inf 3\nvar {lo} inf -2\nqrow < 289000000 {terms([(0, 0, 1), (1, 1, 1)])}\n"
            "row > 289000 0:8 1:15\n")
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(3 * 8000 - 2 * 15000, rel=1e-4)


def rows_meeting_on_a_ray(cost, lo):
    # x0^2 + x1^2 <= x2^2, x2^2 <= x1^2 and x1^2 + x3^2 <= x2^2 (x1, x2 >= 0)
    # meet only where x0 = 0, x1 = x2, x3 = 0: min cost x3 is 0.  Only
    # lambda1 = lambda0 + lambda2 cancels the Lagrangian's x1^2 and x2^2
    return (f"set OutputFlag 1\nvar -inf inf 0\nvar 0 inf 0\nvar 0 inf 0\nvar {lo} inf {cost!r}\n"
            "qrow < 0 0:0:1 1:1:1 2:2:-1\nqrow < 0 1:1:-1 2:2:1\nqrow < 0 1:1:1 2:2:-1 3:3:1\n")


def cone_side_at_zero(a, b):
    # max a x0 + b x1 on x0^2 + x1^2 <= x2 x3 with x3 in [0, 0]: x0 = x1 = 0
    return (f"set OutputFlag 1\nsense max\nvar -inf inf {a!r}\nvar 0 inf {b!r}\nvar 0 inf 0\nvar 0 0 0\n"
            "qrow < 0 0:0:1 1:1:1 2:3:-1\n")


@pytest.mark.parametrize("text", [
    rows_meeting_on_a_ray(4.0, -8), rows_meeting_on_a_ray(4e6, -8), rows_meeting_on_a_ray(4e-6, -8),
    # far out along the ray the rows' gradients nearly agree and no move
    # brings the method's point onto them: the Lagrangian's minimizer does
    rows_meeting_on_a_ray(4.0, -8e6),
    cone_side_at_zero(3.0, 2.0), cone_side_at_zero(3e6, 2e-6), cone_side_at_zero(2e-6, 3e6),
], ids=["ray", "ray, dear", "ray, cheap", "ray, far bound", "cone side", "cone side, mixed units",
        "cone side, mixed units swapped"])
def test_an_optimum_whose_dual_has_none_is_taken(text):
    # rows that hold no point strictly: the multipliers grow without end as
    # the iterates near the optimum 0, and the Lagrangian bounds it
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(0.0, abs=1e-6)
    cols, rows = read_text(text)
    x = [F(v) for v in r.x]
    for (lb, ub, _), v in zip(cols, x):
        assert (lb == "-inf" or v >= F(lb)) and (ub == "inf" or v <= F(ub))
    for _, rhs, lin, quad in rows:
        assert value(lin, quad, x) <= rhs + F(1e-9)
    assert taken_by_interior(r)
    assert no_other_path(r)


# columns at zero that bring a QP to the method's size
PAD = "".join("var 0 1 1\n" for _ in range(1000))


@pytest.mark.parametrize("a, b", [(1e-10, 1.0), (1e-4, 1e6), (1e-8, 1e4)])
def test_a_faint_curvature_bounds_the_objective(a, b):
    # min -x - y + a x^2 + b y^2: x = 1/(2a), y = 1/(2b), value
    # -1/(4a) - 1/(4b); along x the objective falls only until 1/(2a)
    r = solve(f"set OutputFlag 1\nvar -inf inf -1\nvar -inf inf -1\nq 0 0 {a!r}\nq 1 1 {b!r}\n" + PAD)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-1 / (4 * a) - 1 / (4 * b), rel=1e-7)
    assert taken_by_interior(r)


def test_an_objective_flat_along_a_column_is_unbounded():
    # min -x + y^2: no curvature along x at all
    r = solve("var -inf inf -1\nvar -inf inf 0\nq 1 1 1\n" + PAD)
    assert r.status == UNBOUNDED


def parabola(a, b, c, y_up="inf", ball=False):
    # max a x on b x^2 <= 1 + c y: with y open above, x = t, y = (b t^2 - 1)
    # / c holds the row for every t and the objective grows without end,
    # though no ray does (a ray along x leaves the row, one along y leaves
    # the objective); with y <= Y the optimum is a sqrt((1 + c Y) / b).
    # `ball`: two more columns held in a disk and beside a line, rows the
    # curve leaves as they are
    text = (f"set OutputFlag 1\nsense max\nvar -inf inf {a!r}\nvar -inf {y_up} 0\n"
            f"qrow < 1 1:{-c!r} 0:0:{b!r}\n")
    if ball:
        text += "var -inf inf 0\nvar -inf inf 0\nqrow < 1 2:2:1 3:3:1\nrow > 0.5 2:1 3:1\n"
    return text


def no_other_path(r):
    return not any("the other path follows" in line for line in r.log)


@pytest.mark.parametrize("a, b, c, ball", [
    (a, b, c, ball)
    for a, b, c in [(1, 1, 1), (1e-6, 1e6, 1), (1e6, 1e-6, 1e-6), (1e3, 1e-3, 1e6),
                    (1e-6, 1e-6, 1e6),
                    # the method stops at a far iterate it reads at its
                    # reduced tolerances, where the multipliers that vanish
                    # along the curve leave residuals small
                    (1e-3, 1, 1), (1, 1, 1e-3), (1e3, 1, 1e-3), (1e-6, 1, 1e6),
                    # the run scaled to its far point ends on a direction: it
                    # is judged on the row as written, where the scale set to
                    # the point would read the curve's bend there as a miss
                    (1e6, 1e3, 1e6),
                    # a far iterate the method read as an optimum: the row's
                    # side, judged grown against its own constant (1e-3 of
                    # the row normalized), not against 1
                    (1e-6, 1e3, 1e-6)]
    for ball in (False, True)
] + [
    # an optimum refused at the reduced tolerances (its dual residual
    # just past them), where the iterates stopped on their way out
    (1e-6, 1e-3, 1e3, False), (1e-3, 1, 1e6, False), (1, 1e6, 1, False), (1e3, 1e6, 1, False),
    (1e-3, 1, 1e3, True),
    # the scaled run's direction, on the row as written
    (1e6, 1e-3, 1e3, False), (1e6, 1e3, 1e-6, False), (1e6, 1e3, 1, False), (1e6, 1e6, 1e-3, False),
    (1e6, 1e6, 1e3, False), (1e6, 1, 1e3, True), (1e6, 1e3, 1e3, True), (1e6, 1e6, 1e-6, True),
    (1e6, 1e6, 1e6, True),
    # the first run stops short and its iterate heads nowhere; the run
    # scaled to its far point, whose end is not taken, went farther out
    (1e-6, 1, 1e3, False), (1e-3, 1e-3, 1e3, False), (1, 1e6, 1e6, False), (1e3, 1e6, 1e6, False),
    (1e-3, 1, 1e-3, True),
    # the row's side judged grown against its own constant
    (1e-6, 1e6, 1e-6, True), (1e-6, 1e6, 1e-3, False), (1e-3, 1e6, 1e-6, True), (1e6, 1e6, 1e6, False),
    # the last run scaled to a far point collapses at its first iterate:
    # the direction is read from the scaled run before it, which went
    # farther, not from that run's starting point
    (1e3, 1e-3, 1e3, True), (1e6, 1e-6, 1e6, True), (1e6, 1e-3, 1e-3, True), (1e6, 1e-3, 1e6, True),
])
def test_an_objective_that_grows_along_a_curve_is_unbounded(a, b, c, ball):
    # the method's iterates head out along the parabola: its direction holds
    # in the limit beside a point of the rows, so the answer is UNBOUNDED,
    # its ray the limit's direction: the objective grows along it, the row's
    # square grows along it no faster than its side, and the disk's columns
    # stay where they are
    r = solve(parabola(a, b, c, ball=ball))
    assert r.status == UNBOUNDED
    x, y = r.ray[:2]
    assert a * x > 0.0 and y > 0.0
    assert b * x * x <= c * y
    assert r.ray[2:] == [0.0, 0.0][:len(r.ray) - 2]
    assert no_other_path(r)


@pytest.mark.parametrize("a, b, c, ball", [
    (1, 1, 1, False), (1, 1, 1, True), (1e6, 1e-6, 1e-6, False), (1e6, 1e-6, 1e-6, True),
    # the row's side reaches 1e10 where its constant is 1: its cone's sides
    # differ by that much unless scaled to the point
    (1e-6, 1e-6, 1e6, True),
    # there the step length collapses before the gap is met: solved again
    # with the cone scaled to the last iterate
    (1e-6, 1e-6, 1e6, False), (1e3, 1e-3, 1e6, True), (1e3, 1e-3, 1e6, False),
    # and the run scaled to it stops short again, its side moved on by
    # decades toward 1e10: scaled anew from its own last iterate
    (1e6, 1e-6, 1e6, False), (1e3, 1e-6, 1e3, True),
    # with the disk, the second scaled run ends at reduced tolerances, its
    # side read from an iterate that ran short a tenth of its optimum's:
    # scaled once more to that optimum's side it meets them
    (1e6, 1e-6, 1e6, True),
    # the row's side held by y's bound to 1.01e-6 of its normalized units:
    # its cone's sides 1 and 1e-6 left the square of x known to 1e-4, and
    # the point missed the row however often it was held tighter
    (1e3, 1e6, 1e-6, False), (1e6, 1e6, 1e-6, False),
    # twins of curves found unbounded from the farthest scaled run's iterate
    (1e3, 1e-3, 1e3, True), (1e6, 1e-3, 1e-3, True), (1e6, 1e-3, 1e6, True),
])
def test_the_parabola_with_its_side_bounded_keeps_its_optimum(a, b, c, ball):
    r = solve(parabola(a, b, c, "1e4", ball))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(a * math.sqrt((1 + c * 1e4) / b), rel=1e-6)
    assert no_other_path(r)
    # the point holds the row as written, to FeasibilityTol of its terms' size
    x, y = r.x[:2]
    assert b * x * x - c * y - 1 <= 1e-6 * max(1.0, b * x * x, abs(c * y))
    assert y <= 1e4


@pytest.mark.parametrize("a", [1e3, 1e6])
def test_the_parabola_with_its_side_held_small_by_a_row_keeps_its_optimum(a):
    # y + w <= 1e4 (w >= 0) in place of y's bound: no bound says the row's
    # side stays near 1.01e-6 of its normalized units, where the point
    # read it the cone is scaled to it, and the method meets its own
    # tolerances (its gap 1e-8) rather than ending short with 3e-7 off
    b, c = 1e6, 1e-6
    r = solve(f"set OutputFlag 1\nsense max\nvar -inf inf {a!r}\nvar -inf inf 0\nvar 0 inf 0\n"
              f"qrow < 1 1:{-c!r} 0:0:{b!r}\nrow < 1e4 1:1 2:1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(a * math.sqrt((1 + c * 1e4) / b), rel=1e-8)
    assert no_other_path(r)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.usefixtures("interior_fails")
@pytest.mark.parametrize("ball", [False, True])
@pytest.mark.parametrize("a, b, c", [(1, 1, 1), (1e-6, 1e-6, 1e6)])
def test_the_outer_approximation_never_takes_a_master_without_a_bound(a, b, c, ball):
    # the method made to stall and hand over, so the outer approximation
    # answers alone: its first cut, at x = 0, has no entry in x, whose cost
    # of 1e-6 is then held by no row; a master left at x = 0 proves no
    # bound, and its objective 0 is not the optimum a sqrt((1 + c 1e4) / b)
    r = solve(parabola(a, b, c, "1e4", ball))
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(a * math.sqrt((1 + c * 1e4) / b), rel=1e-6)
    else:
        assert r.status == NUMERIC


# objectives of the rows below: one whose loosened program has a point far
# out, one that grows along x3 = x4 (a direction of unboundedness, the rows
# without it left open), one whose runs end in numerical trouble
SIDES_OBJECTIVES = {"far point": (0, 0, -5.75, 2, -5), "direction": (0, 0, 0, 1, 1), "trouble": (0, 1, 0, 0, 0)}


def sides_held_equal(x2_up, settings="", costs=SIDES_OBJECTIVES["far point"]):
    # max c'x over x2^2 + x4^2 <= x3^2 and x1^2 + x3^2 <= x4^2: the rows add
    # up to x1^2 + x2^2 <= 0, so x1 = x2 = 0 and x3 = x4 >= 7.83 / 7 (the
    # linear rows then hold at x0 = 0).  As cones (x3 >= ||(x2, x4)||,
    # x4 >= ||(x1, x3)||) both are missed by a share that falls like 1/x3 far
    # out along x3 = x4, whatever x2: no certificate of infeasibility holds
    # there, though the rows as written, with x2 kept off zero, add up to a
    # miss of x2_up^2
    cols = "".join(f"var {lo} {up} {c!r}\n" for (lo, up), c in
                   zip([("-inf", 0.1), (0, "inf"), (-3.63, x2_up), (0, "inf"), (0, "inf")], costs))
    return (f"set OutputFlag 1\n{settings}sense max\n{cols}qrow < 0 2:2:1 3:3:-1 4:4:1\nqrow < 0 1:1:1 3:3:1 4:4:-1\n"
            "row < -7.83 4:-7\nrow > -6.22 0:9\nrow < 5.65 0:5 1:6 2:-4\nrow < 9.69 1:7 2:-9 4:-6\n")


@pytest.mark.parametrize("objective", SIDES_OBJECTIVES)
@pytest.mark.parametrize("x2_up, settings, infeasible", [
    # every point breaks one of the rows by x2_up^2 / 2 at least, beyond
    # FeasibilityTol (by 1.33 down to 5e-5)
    (-1.63, "", True), (-0.01, "", True), (-0.5, "set FeasibilityTol 1e-2\n", True),
    # x2 = x2_up, x1 = 0 and x4^2 - x3^2 = -x2_up^2 / 2 break each row by
    # half of x2_up^2, within FeasibilityTol: the model has a point
    (-1e-3, "", False), (-0.1, "set FeasibilityTol 1e-2\n", False),
])
def test_rows_whose_cones_are_missed_only_far_out(x2_up, settings, infeasible, objective):
    r = solve(sides_held_equal(x2_up, settings, SIDES_OBJECTIVES[objective]))
    if infeasible:
        assert r.status == INFEASIBLE
        assert r.solcount == 0
    else:
        assert r.status != INFEASIBLE
    assert no_other_path(r)


@pytest.mark.parametrize("x2_up", [0.0, 1e-4])
def test_rows_whose_cones_meet_in_their_edge_keep_their_optimum(x2_up):
    # x2 may be zero: the optimum is x1 = x2 = 0, x3 = x4 = 7.83 / 7
    r = solve(sides_held_equal(x2_up))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-3 * 7.83 / 7, rel=1e-6)
    assert no_other_path(r)


@pytest.mark.parametrize("x0, status", [("9.89", INFEASIBLE), ("-9.89", INFEASIBLE), ("0", OPTIMAL)])
def test_a_cone_side_held_at_zero_by_a_row_of_one_entry(x0, status):
    # x0^2 + x1^2 <= x2 x3 with 3 x2 = 0: x0 = x1 = 0, which 4 x0 = 9.89
    # forbids (rows of one entry are bounds); with 4 x0 = 0 the optimum is
    # x3 = 1 (x1 and x2 at zero)
    text = ("set OutputFlag 1\nvar -inf 13 -2\nvar 0 inf -0.5\nvar 0 inf -8\nvar 1 inf 1\n"
            f"qrow < 0 0:0:1 1:1:1 2:3:-1\nrow = 0 2:3\nrow = {x0} 0:4\n")
    r = solve(text)
    assert r.status == status
    if status == OPTIMAL:
        assert r.objval == pytest.approx(1.0, rel=1e-6)
    else:
        assert any("has a side held at zero" in line for line in r.log)
    assert no_other_path(r)


@pytest.mark.parametrize("text, optimum", [rotated_cone(400), cone_apex(5, 5)], ids=["rotated-400", "apex-5"])
def test_tolerances_below_the_methods_still_take_its_answer(text, optimum):
    # FeasibilityTol and OptimalityTol of 1e-9, below the method's 1e-8:
    # its residuals are held to ten times its own
    r = solve("set OutputFlag 1\nset FeasibilityTol 1e-9\nset OptimalityTol 1e-9\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    assert taken_by_interior(r)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.parametrize("runs", [-(1 << 30), 1 << 30], ids=["trouble", "no-progress"])
@pytest.mark.parametrize("text", [
    # a disk row, and a QP
    "set OutputFlag 1\nvar -inf inf 1\nvar -inf inf 1\nqrow < 1 0:0:1.0 1:1:1.0\n",
    "set OutputFlag 1\nvar -1 1 1\nvar -1 1 -1\nq 0 0 1\nq 1 1 1\n",
])
def test_a_run_without_an_answer_ends_numeric_with_no_weaker_path(text, runs):
    # the method's runs made to end in numerical trouble, or to go to and
    # fro without progress: the solve ends NUMERIC, saying why, and no
    # other path (the outer approximation, HiGHS's QP solver) answers in the
    # method's place
    lib.vrx_interior_fail_test.argtypes = [ctypes.c_int]
    lib.vrx_interior_fail_test(runs)
    try:
        r = solve(text)
    finally:
        lib.vrx_interior_fail_test(0)
    assert r.status == NUMERIC
    assert r.solcount == 0
    assert any("the solve ends NUMERIC" in line for line in r.log)
    assert not any("the other path follows" in line for line in r.log)
    assert not any(line.startswith(("Outer approximation", "QP solved", "Recession")) for line in r.log)


CURVE_10 = """set OutputFlag 1
sense max
var -5.75 inf -6
var 0 inf 0
var 0 inf -2.9
var 4 4 0
var -inf inf 1.25
var 0 inf 0
var -inf inf 6.1
var 0 5 -5
var 1 inf -8.5
var 0 inf 0
q 1 1 -2
q 5 5 -27
q 5 7 -54
q 7 7 -27
qrow < 0 3:3:1 7:9:-1
qrow < 247.98 0:-7 2:7 3:7 4:-3 6:-2.5 7:6 9:-7 3:3:27 3:4:-18 4:4:3
row > -2.55 0:2 4:-5.5 6:-3.75 7:9
row < -47.24 0:4 2:-2 4:-7.63 7:-6.5 9:-8
"""


def test_a_curve_whose_tangent_leaves_it_soon_is_unbounded():
    # x6 = t, x4 = -0.7 t, x9 = (283 + 75 s + 3 s^2) / 7 + 1 (s = 0.7 t),
    # x0 = -5.75, x3 = 4, x7 = 5, x8 = 1, the rest 0 hold every row (checked
    # here in exact arithmetic) at objective 5.225 t - 674: unbounded, though
    # x9 grows as t^2 and a straight line along the method's direction leaves
    # the rows long before its fall reaches a thousand times the objective's
    # size at a point of the rows
    from fractions import Fraction as F
    for t in (F(10) ** k for k in range(7)):
        s = F(7, 10) * t
        x = [F(-575, 100), 0, 0, 4, -s, 0, t, 5, 1, (283 + 75 * s + 3 * s * s) / 7 + 1]
        assert x[3] ** 2 - x[7] * x[9] <= 0
        r1 = (-7 * x[0] + 7 * x[2] + 7 * x[3] - 3 * x[4] - F(5, 2) * x[6] + 6 * x[7] - 7 * x[9] + 27 * x[3] ** 2
              - 18 * x[3] * x[4] + 3 * x[4] ** 2)
        assert r1 <= F(24798, 100)
        assert 2 * x[0] - F(55, 10) * x[4] - F(375, 100) * x[6] + 9 * x[7] >= F(-255, 100)
        assert 4 * x[0] - 2 * x[2] - F(763, 100) * x[4] - F(65, 10) * x[7] - 8 * x[9] <= F(-4724, 100)
        objective = (-6 * x[0] - F(29, 10) * x[2] + F(125, 100) * x[4] + F(61, 10) * x[6] - 5 * x[7]
                     - F(85, 10) * x[8] - 27 * x[7] ** 2)
        assert objective == F(5225, 1000) * t - 674
    r = solve(CURVE_10)
    assert r.status == UNBOUNDED
    cost = [-6, 0, -2.9, 0, 1.25, 0, 6.1, -5, -8.5, 0]
    assert sum(c * d for c, d in zip(cost, r.ray)) > 0.0
    assert r.ray[3] == 0.0 and r.ray[7] == 0.0  # fixed and bounded columns stay
    assert no_other_path(r)


# max 3.1 x1 - x0 - 3 x3 - 5 x4 - 3 x6 over a row whose square (3 (x0 + x3)^2
# + 8 x3^2) its free column x5 pays for, and bounded rows of the other
# columns; and the same cut down to its square, its payer and one bounded
# row of columns without cost.  Points (fractions: x_j) for t = 1, 2, ...
CURVE_ROWS = {
    "random model": (
        """set OutputFlag 1
sense max
var 0 inf -1
var 0 inf 3.1
var 0 inf 0
var -inf 12 -3
var -4 5 -5
var -inf inf 0
var -1 -1 -3
qrow > 41.73 0:7 1:-4.63 2:5.5 3:-6 4:2 5:-8.1 0:0:-3 0:3:-6 3:3:-11
row < 10.04 1:-8 2:2 4:-4.5 6:-5
row > -40.04 2:-6.63 6:-0.5
row < 70.37 0:8 1:0.25 2:7 4:-2.63
row < 1.43 3:2
""",
        lambda t: [0, 0, 0, -t, 0, -(11 * t * t + 6 * t + 42) / F(81, 10), -1]),
    "cut down": (
        """set OutputFlag 1
sense max
var 0 inf 0
var 0 inf 0
var 0 inf 0
var -inf inf -3
var -4 inf -5
var -inf inf 0
var -1 -1 0
qrow > 41.73 5:-8 3:3:-11
row > -40.04 6:1
row < 70 0:8 1:1 2:7
row < 1 3:2
""",
        lambda t: [0, 0, 0, -t, -4, -(11 * t * t + 42) / F(8), -1]),
}


def read_text(text):
    # the columns (lb, ub, cost) and rows (sense, rhs, linear, quadratic)
    # of a problem text, in fractions
    cols, rows = [], []
    for line in text.splitlines():
        w = line.split()
        if w and w[0] == "var":
            cols.append((w[1], w[2], F(w[3])))
        elif w and w[0] in ("row", "qrow"):
            lin, quad = {}, {}
            for t in w[3:]:
                p = t.split(":")
                (lin if len(p) == 2 else quad)[tuple(int(i) for i in p[:-1])] = F(p[-1])
            rows.append((w[1], F(w[2]), lin, quad))
    return cols, rows


def value(lin, quad, x):
    return sum(v * x[j] for (j,), v in lin.items()) + sum(v * x[i] * x[j] for (i, j), v in quad.items())


@pytest.mark.parametrize("name", CURVE_ROWS)
def test_a_curve_beside_bounded_rows_of_small_terms_is_unbounded(name):
    # the points hold every bound and row exactly while the objective grows
    # by 3 per unit of t; no ray does (its square's curvature holds x0 and x3
    # still, and along the rest the objective cannot grow), so only the
    # iterates' direction in the limit shows it.  Its bounded columns' share
    # of that direction fades as the iterates go out; the rows they alone
    # fill, judged each on its own small terms, have them kept where the
    # point has them, and the square's payer and x3 carry the ray
    text, point = CURVE_ROWS[name]
    cols, rows = read_text(text)
    last = None
    for t in (F(10) ** k for k in range(8)):
        x = point(t)
        for (lb, ub, _), v in zip(cols, x):
            assert (lb == "-inf" or v >= F(lb)) and (ub == "inf" or v <= F(ub))
        for sense, rhs, lin, quad in rows:
            assert value(lin, quad, x) <= rhs if sense == "<" else value(lin, quad, x) >= rhs
        objective = sum(c * v for (_, _, c), v in zip(cols, x))
        assert last is None or objective - last >= 3 * (t - t / 10)
        last = objective
    r = solve(text)
    assert r.status == UNBOUNDED
    d = r.ray
    assert sum(float(c) * v for (_, _, c), v in zip(cols, d)) > 0.0
    assert d[3] < 0.0 and d[5] < 0.0 and d[6] == 0.0
    sense, rhs, lin, quad = rows[0]
    assert value(lin, quad, d) >= 0.0  # the square's row as a direction
    assert no_other_path(r)


def test_a_curve_whose_iterates_pass_a_point_that_looks_optimal_is_unbounded():
    # max -x1 on x1^2 + x2 <= -5, x0 <= 70, x1 <= 1: x1 = -t, x2 = -5 - t^2,
    # x0 = 0 hold every row exactly at objective t, for every t; no ray does
    # (the square holds x1 still along one).  Far out the multiplier of the
    # row, 1 / (2t), leaves every residual small on the model's scale: an
    # iterate there met the method's reduced tolerances and was answered
    # OPTIMAL (at 1.4e5), though the run's later iterates went on to 4e6;
    # judged in the limit, x0's share of its direction (35 / 1.4e5) fills
    # the row x0 <= 70 and is kept at the point
    text = ("set OutputFlag 1\nsense max\nvar 0 inf 0\nvar -inf inf -1\nvar -inf inf 0\n"
            "qrow < -5 2:1 1:1:1\nrow < 70 0:1\nrow < 1 1:1\n")
    for t in (F(10) ** k for k in range(8)):
        x = [0, -t, -5 - t * t]
        assert x[1] ** 2 + x[2] <= -5 and x[0] <= 70 and x[1] <= 1 and -x[1] == t
    r = solve(text)
    assert r.status == UNBOUNDED
    x0, x1, x2 = r.ray
    assert x0 == 0.0 and x1 < 0.0 and x2 < 0.0
    assert x1 * x1 + x2 <= 0.0  # the row as a direction
