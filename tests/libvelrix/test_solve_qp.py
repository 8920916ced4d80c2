"""Quadratic objectives through the solve engine (terms q i j v: v * x_i * x_j)."""
import math

import pytest

from solve_text import OPTIMAL, Q_NOT_PSD, Q_NOT_PSD_TEXT, solve

SUBOPTIMAL = 13


@pytest.mark.parametrize("text, objval, x", [
    # min x^2 + y^2  s.t.  x + y >= 2: symmetric, (1, 1), objective 2
    ("var -inf inf 0\nvar -inf inf 0\nq 0 0 1\nq 1 1 1\nrow > 2 0:1 1:1\n", 2.0, [1.0, 1.0]),
    # min x^2 + xy + y^2 - 3x, free: gradient 2x + y = 3, x + 2y = 0
    # -> x = 2, y = -1, objective 4 - 2 + 1 - 6 = -3
    ("var -inf inf -3\nvar -inf inf 0\nq 0 0 1\nq 0 1 1\nq 1 1 1\n", -3.0, [2.0, -1.0]),
    # the same cross term split over (0,1) and (1,0) and a diagonal in two
    # halves: terms of the same pair add up
    ("var -inf inf -3\nvar -inf inf 0\nq 0 0 0.5\nq 0 0 0.5\nq 0 1 0.5\nq 1 0 0.5\nq 1 1 1\n",
     -3.0, [2.0, -1.0]),
    # max -x^2 + 4x + 1: concave, x = 2, objective -4 + 8 + 1 = 5
    ("sense max\nobjcon 1\nvar -inf inf 4\nq 0 0 -1\n", 5.0, [2.0]),
    # min (x - 3)^2 = x^2 - 6x + 9 with x <= 1: bound binds, x = 1, objective 4
    ("objcon 9\nvar 0 1 -6\nq 0 0 1\n", 4.0, [1.0]),
])
def test_convex_qp_optimum(text, objval, x):
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL and r.isqp and not r.ismip
    assert r.objval == pytest.approx(objval, abs=1e-6)
    assert r.x == pytest.approx(x, abs=1e-5)


def test_qp_dual_of_binding_row():
    # min x^2 + y^2, x + y >= 2: stationarity 2x = pi, so pi = 2
    r = solve("var -inf inf 0\nvar -inf inf 0\nq 0 0 1\nq 1 1 1\nrow > 2 0:1 1:1\n")
    assert r.pi == pytest.approx([2.0], abs=1e-5)


@pytest.mark.parametrize("text, words", [
    ("var 0 1 0\nvar 0 1 0\nq 0 1 1\n", "not positive semi-definite"),     # min xy: saddle
    ("sense max\nvar 0 1 0\nq 0 0 1\n", "not negative semi-definite"),     # max x^2
    ("var 0 1 0\nvar 0 1 0\nq 0 0 1\nq 1 1 1\nq 0 1 3\n", "not positive"),  # x^2+3xy+y^2
    ("var 0 1 0 B\nvar 0 1 0\nq 0 1 1\n", "not positive semi-definite"),    # MIQP, saddle
])
def test_what_cannot_be_solved_is_refused(text, words):
    r = solve(text)
    assert r.code == Q_NOT_PSD and r.error.startswith(Q_NOT_PSD_TEXT + ": ") and words in r.error
    assert "x" not in r


@pytest.mark.parametrize("text, objval, x", [
    # min x^2 - 3.4x, x integer in [0, 5]: 2 gives -2.8, 1 gives -2.4
    ("var 0 5 -3.4 I\nq 0 0 1\n", -2.8, [2.0]),
    # min x^2 - 0.8x, x = 0 or in [1, 5]: 0 at x = 0, 0.2 at x = 1 (the
    # relaxation's 0.4 is not allowed)
    ("var 1 5 -0.8 S\nq 0 0 1\n", 0.0, [0.0]),
    # min (x0 - 1)^2 + (x1 - 1)^2 with at most one of them non-zero: 1
    ("var 0 2 -2\nvar 0 2 -2\nobjcon 2\nq 0 0 1\nq 1 1 1\nsos 1 0:1 1:2\n", 1.0, None),
    # min f(x0) + x1^2, f through (0,0) (1,2) (3,3) (not convex), x0 + x1 >= 2:
    # x0 = 2 - x1 >= 1 gives 2 + 0.5(1 - x1) + x1^2, least at x1 = 1/4: 2.4375
    ("var 0 3 0\nvar 0 1 0\nq 1 1 1\npwl 0 0:0 1:2 3:3\nrow > 2 0:1 1:1\n", 2.4375, [1.75, 0.25]),
    # max -(x - 2.6)^2 = -x^2 + 5.2x - 6.76 over integers: x = 3, -0.16
    ("sense max\nvar -inf inf 5.2 I\nobjcon -6.76\nq 0 0 -1\n", -0.16, [3.0]),
])
def test_convex_miqp_is_solved(text, objval, x):
    r = solve(text)
    # a non-convex piecewise-linear term is solved as a MIP, but the model
    # has no integer column of its own (IsMIP 0)
    assert r.status == OPTIMAL and r.ismip == ("pwl" not in text) and r.isqp == 1
    assert r.objval == pytest.approx(objval, abs=1e-5)
    if x is not None:  # near a smooth optimum x moves with the square root of the gap
        assert r.x == pytest.approx(x, abs=5e-3)
    assert r.objbound == pytest.approx(objval, abs=1e-3 * max(1, abs(objval)))


def test_semidefinite_but_not_definite_is_accepted():
    # (x - y)^2 = x^2 - 2xy + y^2 is PSD with a zero eigenvalue.
    # min (x - y)^2 + x  s.t.  x + y = 2, x, y >= 0.
    # With y = 2 - x: (2x - 2)^2 + x, derivative 8x - 8 + 1 = 0 -> x = 7/8,
    # y = 9/8, objective (-1/4)^2 + 7/8 = 15/16.
    r = solve("var 0 inf 1\nvar 0 inf 0\nq 0 0 1\nq 0 1 -2\nq 1 1 1\nrow = 2 0:1 1:1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(15 / 16, abs=1e-6)
    assert r.x == pytest.approx([7 / 8, 9 / 8], abs=1e-4)


def test_qp_with_convex_piecewise_term():
    # min x^2 + f(y), f(y) = |y - 1| (convex, stays an LP-type extension),
    # x + y >= 3, y in [0, 4].  y >= 1 region: x^2 + y - 1 with y = 3 - x:
    # x^2 - x + 2 -> x = 1/2, y = 5/2, objective 1/4 + 3/2 = 1.75.
    r = solve("var -inf inf 0\nvar 0 4 0\nq 0 0 1\npwl 1 0:1 1:0 4:3\nrow > 3 0:1 1:1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(1.75, abs=1e-6)
    assert r.x == pytest.approx([0.5, 2.5], abs=1e-4)


def chain(n, twist=None):
    """sum (x_i - x_{i+1})^2 + sum (x_i - 1)^2 over n free columns: PSD,
    optimum 0 at x = 1.  `twist` = (k, v) adds v * x_k * x_{k+1}."""
    text = f"objcon {n}\n" + "var -inf inf -2\n" * n
    text += "".join(f"q {i} {i} 1\n" for i in range(n))
    for i in range(n - 1):
        text += f"q {i} {i} 1\nq {i + 1} {i + 1} 1\nq {i} {i + 1} -2\n"
    if twist:
        text += f"q {twist[0]} {twist[0] + 1} {twist[1]}\n"
    return text


@pytest.mark.parametrize("n", [3, 2500])
def test_long_chain_objective_is_convex_and_solved(n):
    r = solve(chain(n))
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(0.0, abs=1e-6)
    assert r.x[0] == pytest.approx(1.0, abs=1e-4) and r.x[-1] == pytest.approx(1.0, abs=1e-3)


@pytest.mark.parametrize("text", [
    chain(2500, twist=(2400, -8.0)),   # one 2x2 knot of the long chain turns indefinite
    chain(2500, twist=(5, 9.0)),       # ... near its start
    # separable: thousands of squares, one of them negative
    "".join("var 0 1 0\n" for _ in range(4000)) +
    "".join(f"q {i} {i} {-1 if i == 3999 else 1}\n" for i in range(4000)),
    # two blocks: a convex one, then x y alone (a saddle)
    "var 0 1 0\nvar 0 1 0\nvar 0 1 0\nvar 0 1 0\nq 0 0 1\nq 0 1 1\nq 1 1 1\nq 2 3 1\n",
])
def test_non_convex_parts_of_large_or_split_objectives_are_refused(text):
    r = solve(text)
    assert r.code == Q_NOT_PSD and "not positive semi-definite" in r.error


def near_rank_one(eps, sense="min"):
    """min x'Qx - 2 x0 - 2 x1 on [0, 1]^2 with Q = [[1, 1], [1, 1 - eps]]
    (smallest eigenvalue about -eps / 2): (x0 + x1)^2 - eps x1^2 - 2 (x0 + x1)
    is least at x = (0, 1), -1 - eps.  Maximizing the negation gives 1 + eps."""
    s = -1 if sense == "max" else 1
    return (f"sense {sense}\nvar 0 1 {-2 * s}\nvar 0 1 {-2 * s}\n"
            f"q 0 0 {s}\nq 0 1 {2 * s}\nq 1 1 {s * (1 - eps)}\nset OutputFlag 1\n")


@pytest.mark.parametrize("eps, sense, psdtol, accepted", [
    (1e-8, "min", None, True),    # eigenvalue -5e-9 within the default 1e-6
    (1e-8, "min", 1e-3, True),
    (1e-8, "min", 1.0, True),
    (1e-8, "max", None, True),
    (1e-8, "min", 1e-9, False),   # beyond a tolerance below it
    (1e-8, "min", 0.0, False),
    (1e-2, "min", None, False),   # eigenvalue about -5e-3
    (1e-2, "min", 1e-3, False),
    (1e-2, "min", 1e-2, True),
    (1e-2, "max", 1e-2, True),
])
def test_psdtol_bounds_the_negative_eigenvalue_taken(eps, sense, psdtol, accepted):
    text = near_rank_one(eps, sense) + (f"set PSDTol {psdtol}\n" if psdtol is not None else "")
    r = solve(text)
    if not accepted:
        assert r.code == Q_NOT_PSD and r.error.startswith(Q_NOT_PSD_TEXT + ": ")
        assert "x" not in r
        return
    tol = 1e-6 if psdtol is None else psdtol
    assert r.code == 0 and r.status == OPTIMAL
    shift = [line for line in r.log if "diagonal shifted by" in line]
    assert len(shift) == 1 and "PSDTol" in shift[0]
    by = abs(float(shift[0].rsplit(" ", 1)[1]))
    # at least the eigenvalue, less the convexity test's own tolerance
    # (1e-9 of the largest entry)
    assert eps / 2 - 2e-9 <= by <= tol
    # the diagonal moved by `by`, so on the box (|x|^2 <= 2) the optimum
    # moves by at most 2 by
    best = -1 - eps if sense == "min" else 1 + eps
    assert r.objval == pytest.approx(best, abs=2 * by + 1e-7)


def shifted_objective(sense, y_bounds="-1 1", x_type=""):
    """x^2 + 2xy + (1 - 1e-8) y^2 + x (Q's eigenvalues about -5e-9 and 2)
    over x in [-1, 1] and y in y_bounds under PSDTol 1, minimized (or its
    negation maximized): least at x = -1, y = 1 (1.00000001 with y free),
    -1 - 1e-8; the diagonal is raised by about 2.4e-4."""
    s = 1 if sense == "min" else -1
    return (f"sense {sense}\nvar -1 1 {s} {x_type}\nvar {y_bounds} 0\n"
            f"q 0 0 {s}\nq 0 1 {2 * s}\nq 1 1 {s * (1 - 1e-8)}\nset PSDTol 1\nset OutputFlag 1\n")


def model_objective(x):
    return x[0] ** 2 + 2 * x[0] * x[1] + (1 - 1e-8) * x[1] ** 2 + x[0]


@pytest.mark.parametrize("sense, y_bounds, x_type, bounded", [
    ("min", "-1 1", "", True),
    ("max", "-1 1", "", True),
    ("min", "-1 1", "I", True),   # the MIQP's outer approximation takes the raised diagonal too
    ("max", "-1 1", "I", True),
    # y has no bound: x's diagonal is raised alone (Q + diag(d, 0) passes
    # for d >= 1e-8), so the raise and the bound stay finite
    ("min", "-inf inf", "", True),
    ("max", "-inf inf", "", True),
    ("min", "-inf inf", "I", True),
])
def test_a_raised_diagonal_leaves_the_model_its_own_objective_and_bound(sense, y_bounds, x_type, bounded):
    r = solve(shifted_objective(sense, y_bounds, x_type))
    assert r.code == 0 and r.status == OPTIMAL
    assert [line for line in r.log if "diagonal shifted by" in line]
    s = 1 if sense == "min" else -1
    best = s * (-1 - 1e-8)
    # ObjVal and every pool value are the model's objective at their points
    assert r.objval == pytest.approx(s * model_objective(r.x), abs=1e-12)
    assert [v for v, _ in r.pool] == pytest.approx([s * model_objective(x) for _, x in r.pool], abs=1e-12)
    # ObjBound is one of the model (the raised problem's optimum, -0.999512,
    # is none), or none is claimed
    if bounded:
        assert s * r.objbound <= s * best + 1e-12 and s * r.objbound <= s * r.objval
    else:
        assert r.objbound == -s * float("inf")
    if x_type:
        assert r.mipgap == pytest.approx(abs(r.objbound - r.objval) / abs(r.objval), rel=1e-9)
    assert s * r.objval >= s * best - 1e-12  # a point of the model, no better than its optimum


@pytest.mark.parametrize("sense", ["min", "max"])
def test_a_raise_on_a_column_without_a_bound_leaves_no_bound(sense):
    """x^2 + x - 1e-8 y^2 with y free but held in [-1, 1] by rows (PSDTol 1):
    only y's diagonal can be raised, y has no bound of its own, so no bound
    of the model's objective is claimed; the optimum is -0.25 - 1e-8 at
    x = -1/2, y = +-1 (its negation maximized)."""
    s = 1 if sense == "min" else -1
    r = solve(f"sense {sense}\nvar -1 1 {s}\nvar -inf inf 0\nq 0 0 {s}\nq 1 1 {-1e-8 * s}\n"
              "row < 1 1:1\nrow > -1 1:1\nset PSDTol 1\nset OutputFlag 1\n")
    assert r.code == 0 and r.status == OPTIMAL
    x, y = r.x
    assert r.objval == pytest.approx(s * (x * x + x - 1e-8 * y * y), abs=1e-12)
    assert r.objval == pytest.approx(s * (-0.25 - 1e-8), abs=1e-7)
    assert r.objbound == -s * float("inf")


def test_a_semi_definite_objective_is_not_shifted():
    r = solve(near_rank_one(0.0))  # Q = [[1, 1], [1, 1]]: eigenvalues 0 and 2
    assert r.code == 0 and r.status == OPTIMAL and r.objval == pytest.approx(-1.0, abs=1e-7)
    assert not [line for line in r.log if "diagonal shifted" in line]


def test_an_unbounded_psdtol_shifts_no_more_than_needed():
    # min x0 x1 on [0, 1]^2 (Q's eigenvalues +-1/2) under PSDTol 1e100: the
    # diagonal rises by 1/2, making 0.5 (x0 + x1)^2, least (0) where the
    # model's objective is least too
    r = solve("var 0 1 0\nvar 0 1 0\nq 0 1 1\nset OutputFlag 1\nset PSDTol 1e100\n")
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(0.0, abs=1e-7)
    shift = [line for line in r.log if "diagonal shifted by" in line]
    assert len(shift) == 1 and float(shift[0].rsplit(" ", 1)[1]) == pytest.approx(0.5, rel=1e-3)


# A MIQP whose Q is not concave by 5e-8 (its largest eigenvalue), within the
# default PSDTol: maximize -0.2 x0 - 4 x1 - 2 x2 + x'Qx with x0 integer >= 0,
# x1 in [-2, 5], x2 in [-2, 2], x3 >= 0.
NEAR_CONCAVE = {(0, 0): -4.5004526700284755, (0, 1): 6.000142022687163, (0, 2): 5.999999978150486,
                (1, 1): -1.9998934583995114, (1, 2): -4.000000032781836, (2, 2): -2.9999999999974785,
                (3, 3): -0.25}
NEAR_CONCAVE_C = [-0.2, -4.0, -2.0, 0.0]


def near_concave_value(x):
    return sum(c * v for c, v in zip(NEAR_CONCAVE_C, x)) + sum(v * x[i] * x[j] for (i, j), v in NEAR_CONCAVE.items())


def near_concave_optimum():
    """The optimum by enumeration.  x3 only adds -0.25 x3^2: 0.  For fixed x0
    the objective in (x1, x2) has the Hessian [[-4, -4], [-4, -6]] (negative
    definite), so its maximum over the box is the stationary point of one of
    the nine faces (each of x1, x2 at its lower bound, upper bound or free)
    that lies in the box, the best of them.  x0 >= 8 cannot win: the terms
    with x0 are at most -4.5 x0^2 + 6 x0 (5 + 2), and the rest at most
    4 * 2 + 2 * 2 + 4 * 2 * 5 = 52 in magnitude, below 3 for x0 >= 8 then."""
    best = (-math.inf, None)
    for x0 in range(8):
        for s1 in ("lo", "hi", "free"):
            for s2 in ("lo", "hi", "free"):
                fixed = {1: {"lo": -2.0, "hi": 5.0}.get(s1), 2: {"lo": -2.0, "hi": 2.0}.get(s2)}
                free = [j for j in (1, 2) if fixed[j] is None]
                # gradient in the free columns = 0: a linear system
                def grad(x, j):
                    g = NEAR_CONCAVE_C[j]
                    for (a, b), v in NEAR_CONCAVE.items():
                        if a == j: g += v * x[b]
                        if b == j: g += v * x[a]
                    return g
                x = [float(x0), fixed[1] or 0.0, fixed[2] or 0.0, 0.0]
                if free:
                    base = [grad(x, j) for j in free]
                    cols = []
                    for k in free:
                        y = list(x); y[k] += 1.0
                        cols.append([grad(y, j) - base[i] for i, j in enumerate(free)])
                    if len(free) == 1:
                        step = [-base[0] / cols[0][0]]
                    else:
                        (a, c), (b, d) = cols  # column k: d grad / d x_k
                        det = a * d - b * c
                        step = [(-base[0] * d + base[1] * b) / det, (-base[1] * a + base[0] * c) / det]
                    for k, t in zip(free, step):
                        x[k] += t
                if -2 - 1e-12 <= x[1] <= 5 + 1e-12 and -2 - 1e-12 <= x[2] <= 2 + 1e-12:
                    best = max(best, (near_concave_value(x), x))
    return best


def near_concave_text(psdtol=None, mipgap=None, x0_ub="inf"):
    text = f"sense max\nvar 0 {x0_ub} -0.2 I\nvar -2 5 -4\nvar -2 2 -2\nvar 0 inf 0\n"
    text += "".join(f"q {i} {j} {v}\n" for (i, j), v in NEAR_CONCAVE.items())
    if psdtol is not None:
        text += f"set PSDTol {psdtol}\n"
    if mipgap is not None:
        text += f"set MIPGap {mipgap}\n"
    return text


def test_the_near_concave_miqp_optimum_by_enumeration():
    value, x = near_concave_optimum()
    assert value == pytest.approx(3.00043, abs=1e-5) and x[:3] == pytest.approx([0, -2, 1], abs=1e-6)


@pytest.mark.parametrize("psdtol, mipgap, x0_ub", [
    (None, 0, "inf"),      # the search's factors of the raised Q had lost 0.15 here
    (None, None, "inf"),
    (1e-5, 0, "inf"),
    (1e-3, None, "inf"),
    (1e-3, 0, "6"),
    (1.0, None, "inf"),    # a raise of 2.4e-4 over x1, x2: a bound 6e-3 off
])
def test_a_miqp_within_psdtol_reports_its_own_objective_and_a_true_bound(psdtol, mipgap, x0_ub):
    best, _ = near_concave_optimum()
    r = solve(near_concave_text(psdtol, mipgap, x0_ub))
    assert r.code == 0 and r.status in (OPTIMAL, SUBOPTIMAL)
    # ObjVal is the model's objective at X, and X within the gap of the optimum
    assert r.objval == pytest.approx(near_concave_value(r.x), abs=1e-9)
    assert r.objval <= best + 1e-9
    # the bound holds for the model's own objective (the raised diagonal's
    # cost within the bounds of the columns raised: x1 and x2), so the gap is
    # the one the status stands on
    assert best <= r.objbound + 1e-9
    assert r.objbound - r.objval <= 1e-2
    gap = max(1e-10, (1e-4 if mipgap is None else mipgap) * abs(r.objval))
    assert (r.status == OPTIMAL) == (r.objbound - r.objval <= gap)
    if r.status == OPTIMAL:
        assert r.objval >= best - gap
