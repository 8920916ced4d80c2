"""The 2-norm constraint r = ||x||_2 solved as the exact relation: answers
against optima worked out by hand, every reported point (pool included) on
r = ||x|| within FeasibilityTol, and the refusal where the side r <= ||x||
has no finite range to work on."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

from gclib import make_model

FORMS = ["addGenConstrNorm", "expression"]
INF = VRX.INFINITY


@pytest.fixture
def model():
    e, m = make_model()
    yield m
    m.dispose()
    e.dispose()


def add_norm(m, form, r, xs):
    if form == "addGenConstrNorm":
        return m.addGenConstrNorm(r, xs, 2)
    return m.addConstr(r == vz.norm(xs, 2))


def assert_on_norm(m, r, xs):
    """Every stored solution keeps r = ||x||_2 within FeasibilityTol."""
    tol = m.Params.FeasibilityTol
    assert m.SolCount >= 1
    for k in range(m.SolCount):
        m.Params.SolutionNumber = k
        norm = math.sqrt(sum(x.Xn ** 2 for x in xs))
        assert abs(r.Xn - norm) <= tol, (k, r.Xn, norm)


# ---- the models that the piecewise-linear approximation got wrong ----------

def one_integer_column(m, form):
    """min r, r = ||x||, r and x integer, x in [1, 5]: r = x = 1."""
    r = m.addVar(vtype=VRX.INTEGER)
    x = m.addVar(lb=1, ub=5, vtype=VRX.INTEGER)
    add_norm(m, form, r, [x])
    m.setObjective(r)
    return r, [x], 1.0


def pythagorean_pair(m, form):
    """min r = ||(x, y)||, all integer, x + y = 7, 3 <= x <= 4: (3, 4) or
    (4, 3), r = 5; no other integer point has an integer norm."""
    r = m.addVar(vtype=VRX.INTEGER)
    x = m.addVar(lb=3, ub=4, vtype=VRX.INTEGER)
    y = m.addVar(vtype=VRX.INTEGER)
    m.addConstr(x + y == 7)
    add_norm(m, form, r, [x, y])
    m.setObjective(r)
    return r, [x, y], 5.0


def fixed_by_a_row(m, form):
    """min r = ||x||, r integer, x continuous held at 3 by a row: r = 3."""
    r = m.addVar(vtype=VRX.INTEGER)
    x = m.addVar()
    m.addConstr(x == 3)
    add_norm(m, form, r, [x])
    m.setObjective(r)
    return r, [x], 3.0


def bounded_below(m, form):
    """min r = ||x||, x >= 3.3: r = 3.3 exactly, not a breakpoint's value."""
    r = m.addVar()
    x = m.addVar(lb=3.3)
    add_norm(m, form, r, [x])
    m.setObjective(r)
    return r, [x], 3.3


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("build", [one_integer_column, pythagorean_pair, fixed_by_a_row, bounded_below])
def test_models_the_approximation_got_wrong(model, form, build):
    r, xs, best = build(model, form)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(best, abs=1e-6)
    assert_on_norm(model, r, xs)


# ---- small cases with optima by hand ----------------------------------------
# (r bounds and type, operand boxes and types (repeats by index), rows as
# (coefficients, sense, rhs), objective (r coefficient, operand
# coefficients), sense, optimum)

CASES = {
    # the convex side alone: the point nearest the origin on a line
    "min_on_a_line": ((0, INF, "C"), [(0, 10, "C"), (0, 10, "C")], [([1, 1], ">", 5)],
                      (1, [0, 0]), VRX.MINIMIZE, 5 / math.sqrt(2)),
    "min_in_negative_box": ((0, INF, "C"), [(-3, -1, "C"), (2, 4, "C")], [],
                            (1, [0, 0]), VRX.MINIMIZE, math.sqrt(5)),
    # r maximized: only r <= ||x|| holds r down, at a vertex
    "max_over_a_cut_box": ((0, INF, "C"), [(0, 2, "C"), (0, 2, "C")], [([1, 1], "<", 3)],
                           (1, [0, 0]), VRX.MAXIMIZE, math.sqrt(5)),
    "max_three_operands": ((0, INF, "C"), [(-2, 3, "C")] * 3, [([1, 1, 1], "<", 1)],
                           (1, [0, 0, 0]), VRX.MAXIMIZE, math.sqrt(17)),
    "max_on_a_segment": ((0, INF, "C"), [(-1, 2, "C"), (-3, 1, "C")], [([1, 1], "=", 0.5)],
                         (1, [0, 0]), VRX.MAXIMIZE, 2.5),
    # r integer: pushed up from 5/sqrt(2) to 4, a norm the continuous x meet
    "integer_r_minimized": ((0, INF, "I"), [(0, 10, "C"), (0, 10, "C")], [([1, 1], ">", 5)],
                            (1, [0, 0]), VRX.MINIMIZE, 4.0),
    # r integer maximized: the largest norm 2.5 sqrt(2) = 3.54 rounds down
    "integer_r_maximized": ((0, INF, "I"), [(0, 2.5, "C"), (0, 2.5, "C")], [],
                            (1, [0, 0]), VRX.MAXIMIZE, 3.0),
    # r fixed: x on a quarter circle, x + y least at its ends
    "circle_arc_ends": ((5, 5, "C"), [(0, 10, "C"), (0, 10, "C")], [],
                        (0, [1, 1]), VRX.MINIMIZE, 5.0),
    "circle_tangent": ((5, 5, "C"), [(-10, 10, "C"), (-10, 10, "C")], [],
                       (0, [1, 1]), VRX.MINIMIZE, -5 * math.sqrt(2)),
    # r bounded, x free: the box comes from r's bound
    "free_operands_in_a_ball": ((0, 5, "C"), [(-INF, INF, "C"), (-INF, INF, "C")], [],
                                (0, [1, 2]), VRX.MAXIMIZE, 5 * math.sqrt(5)),
    # a repeated operand counts twice: sqrt(2 x^2 + y^2) on x + y = 3
    "repeated_operand": ((0, INF, "C"), [(-5, 5, "C"), (-5, 5, "C"), 0], [([1, 1], "=", 3)],
                         (1, [0, 0]), VRX.MINIMIZE, math.sqrt(6)),
    # one operand counted twice: sqrt(2) |x|, largest at x = -3
    "one_operand_twice": ((0, INF, "C"), [(-3, 2, "C"), 0], [],
                          (1, [0]), VRX.MAXIMIZE, 3 * math.sqrt(2)),
    # one free operand: r's bound gives its range, |x| <= 4
    "one_free_operand": ((0, 4, "C"), [(-INF, INF, "C")], [],
                         (0, [-1]), VRX.MAXIMIZE, 4.0),
    # integer operands over a wide range (breakpoints added where needed)
    "integer_operands_maximized": ((0, INF, "C"), [(-100, 100, "I"), (-100, 100, "I")],
                                   [([3, 4], "<", 50), ([3, 4], ">", -50), ([1, -1], "<", 10),
                                    ([-1, 1], "<", 10)],
                                   (1, [0, 0]), VRX.MAXIMIZE, math.sqrt(153)),
    # flat along an axis: sqrt(x^2 + y^2) - x - y is 0 wherever x = 0, and
    # below 0 elsewhere
    "flat_along_an_axis": ((0, 100, "C"), [(0, 2, "I"), (1, 3, "C")], [],
                           (1, [-1, -1]), VRX.MAXIMIZE, 0.0),
    # r in the objective with the operands: min r - x, r = ||(x, y)||, y >= 1
    "r_against_an_operand": ((0, INF, "C"), [(0, 4, "C"), (1, 3, "C")], [],
                             (1, [-1, 0]), VRX.MINIMIZE, math.sqrt(17) - 4),
}


def build_case(m, form, case):
    (rlb, rub, rtype), boxes, rows, (rc, xc), sense, _ = case
    r = m.addVar(lb=rlb, ub=rub, vtype=rtype)
    cols = []
    for b in boxes:
        if isinstance(b, int):  # a repeat of an earlier operand
            cols.append(cols[b])
        else:
            cols.append(m.addVar(lb=b[0], ub=b[1], vtype=b[2]))
    own = [c for k, c in enumerate(cols) if not isinstance(boxes[k], int)]
    for coef, s, rhs in rows:
        lhs = vz.quicksum(a * x for a, x in zip(coef, own))
        m.addConstr(lhs <= rhs if s == "<" else lhs >= rhs if s == ">" else lhs == rhs)
    add_norm(m, form, r, cols)
    m.setObjective(rc * r + vz.quicksum(a * x for a, x in zip(xc, own)), sense)
    return r, cols


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("name", sorted(CASES))
def test_optimum_by_hand(model, form, name):
    r, xs = build_case(model, form, CASES[name])
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(CASES[name][-1], abs=1e-5)
    assert_on_norm(model, r, xs)
    if model.IsMIP:
        # the bound is one of the exact problem: never past its optimum
        best = CASES[name][-1]
        sense = CASES[name][4]
        assert (model.ObjBound <= best + 1e-5) if sense == VRX.MINIMIZE else (model.ObjBound >= best - 1e-5)


@pytest.mark.parametrize("rtype, boxes", [
    # no x with ||x|| <= 1 meets x + y >= 2
    ("C", [(0, 10, "C"), (0, 10, "C")]),
    # no integer point of [1, 2]^2 has a whole norm (sqrt 2, sqrt 5, sqrt 8)
    ("I", [(1, 2, "I"), (1, 2, "I")]),
])
def test_infeasible(model, rtype, boxes):
    r = model.addVar(ub=1 if rtype == "C" else INF, vtype=rtype)
    x, y = (model.addVar(lb=a, ub=b, vtype=t) for a, b, t in boxes)
    if rtype == "C":
        model.addConstr(x + y >= 2)
    model.addGenConstrNorm(r, [x, y], 2)
    model.setObjective(r)
    model.optimize()
    assert model.Status == VRX.INFEASIBLE


@pytest.mark.parametrize("vtype", ["I", "C"])
def test_infeasible_where_rs_bound_is_below_an_operands_box(model, vtype):
    # |y| >= 6 on [-8, -6] while r <= 3
    r = model.addVar(ub=3)
    x = model.addVar(lb=1, ub=6)
    y = model.addVar(lb=-8, ub=-6, vtype=vtype)
    model.addGenConstrNorm(r, [x, y], 2)
    model.setObjective(r, VRX.MAXIMIZE)
    model.optimize()
    assert model.Status == VRX.INFEASIBLE


def test_pool_solutions_keep_the_norm(model):
    """r integer over an integer box with many solutions: every stored
    solution is on r = ||x||."""
    model.Params.PoolSolutions = 20
    r = model.addVar(vtype=VRX.INTEGER)
    x, y = model.addVar(ub=4, vtype=VRX.INTEGER), model.addVar(ub=4, vtype=VRX.INTEGER)
    model.addGenConstrNorm(r, [x, y], 2)
    model.setObjective(r - y, VRX.MAXIMIZE)
    model.optimize()
    # integer points of [0, 4]^2 with a whole norm: axis points (r - y = x
    # or 0) and (3, 4), (4, 3): the best is (4, 0) with 4
    assert model.Status == VRX.OPTIMAL and model.ObjVal == pytest.approx(4.0)
    assert_on_norm(model, r, [x, y])


def test_unbounded_operands_where_r_is_pushed_down(model):
    """x >= 1, y >= 2 with no upper bounds: minimizing r needs only
    r >= ||x||, whose answer (1, 2) keeps the norm."""
    r = model.addVar()
    x, y = model.addVar(lb=1), model.addVar(lb=2)
    model.addConstr(r == vz.norm([x, y], 2))
    model.setObjective(r)
    model.optimize()
    assert model.Status == VRX.OPTIMAL and model.ObjVal == pytest.approx(math.sqrt(5), abs=1e-6)
    assert_on_norm(model, r, [x, y])


def test_refused_where_r_is_pushed_up_without_a_range(model):
    """max r with x, y >= 0 unbounded and only x - y <= 1: r <= ||x|| has
    no range to relax it on; the solve says so rather than answer."""
    r = model.addVar()
    x, y = model.addVar(name="x"), model.addVar(name="y")
    model.addConstr(x - y <= 1)
    model.addGenConstrNorm(r, [x, y], 2, name="reach")
    model.setObjective(r, VRX.MAXIMIZE)
    with pytest.raises(vz.VelrixError) as info:
        model.optimize()
    assert info.value.errno == 10024
    assert "'reach'" in str(info.value) and "r <= ||x||_2" in str(info.value)


def test_rows_give_the_range(model):
    """max r with y unbounded above but held by x + y <= 3, x in [0, 2]:
    the rows close y's range, and the best is (0, 3), r = 3."""
    r = model.addVar()
    x, y = model.addVar(ub=2), model.addVar()
    model.addConstr(x + y <= 3)
    model.addGenConstrNorm(r, [x, y], 2)
    model.setObjective(r, VRX.MAXIMIZE)
    model.optimize()
    assert model.Status == VRX.OPTIMAL and model.ObjVal == pytest.approx(3.0, abs=1e-6)
    assert_on_norm(model, r, [x, y])


@pytest.mark.parametrize("param, value, status", [
    ("SolutionLimit", 1, VRX.SOLUTION_LIMIT), ("NodeLimit", 0, VRX.NODE_LIMIT),
    ("IterationLimit", 1, VRX.ITERATION_LIMIT)])
def test_a_limit_never_reports_a_point_off_the_norm(model, param, value, status):
    """Stopped by a limit, the solve reports a point only where it keeps the
    norm, and never OPTIMAL short of the optimum sqrt(5)."""
    model.setParam(param, value)
    r = model.addVar()
    x, y = model.addVar(ub=2), model.addVar(ub=2)
    model.addConstr(x + y <= 3)
    model.addGenConstrNorm(r, [x, y], 2)
    model.setObjective(r, VRX.MAXIMIZE)
    model.optimize()
    assert model.Status in (status, VRX.OPTIMAL)
    if model.Status == VRX.OPTIMAL:
        assert model.ObjVal == pytest.approx(math.sqrt(5), abs=1e-6)
    if model.IsMIP and model.Status == status:
        assert model.ObjBound >= math.sqrt(5) - 1e-6  # a bound of the exact problem
    if model.SolCount:
        assert_on_norm(model, r, [x, y])


def test_two_norms_sharing_an_operand(model):
    """max ||(x, y)|| + ||(y, z)|| over x + y + z <= 3, [0, 2]^3: a convex
    function, largest at a vertex; (1, 2, 0) and (0, 2, 1) give 2 + sqrt(5),
    every other vertex less."""
    x, y, z = (model.addVar(ub=2) for _ in range(3))
    r1, r2 = model.addVar(), model.addVar()
    model.addConstr(x + y + z <= 3)
    model.addGenConstrNorm(r1, [x, y], 2)
    model.addConstr(r2 == vz.norm([y, z], 2))
    model.setObjective(r1 + r2, VRX.MAXIMIZE)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(2 + math.sqrt(5), abs=1e-5)
    assert_on_norm(model, r1, [x, y])
    assert_on_norm(model, r2, [y, z])


# ---- a norm over a piecewise-linear function of an integer ------------------

@pytest.mark.parametrize("sense, best", [
    (None, 0.0),  # any point: (5, 1, 6.6) among them
    # x2 = 4 x0 - 13.4 on the integers 3..5 (x2 <= 8 stops it at 5):
    # ||(x1, x2)|| least at x0 = 3, x1 = 0 and largest at x0 = 5, x1 = 1
    (VRX.MINIMIZE, 1.4),
    (VRX.MAXIMIZE, math.sqrt(1 + 6.6 ** 2)),
])
def test_norm_of_a_piecewise_linear_term(model, sense, best):
    """HiGHS's presolve called the relaxation's lambda form of the curve
    infeasible, and with r minimized cut off its optimum (x0 = 3); the
    model is feasible, and the answer its optimum."""
    x0 = model.addVar(lb=3, ub=11, vtype=VRX.INTEGER)
    x1 = model.addVar(lb=0, ub=1, vtype=VRX.BINARY)
    x2 = model.addVar(lb=-INF, ub=8)
    r = model.addVar(lb=-INF, ub=12)
    # through (2.1, -5) and (5.37, 8.08): slope 4, extended past both ends
    model.addGenConstrPWL(x0, x2, [2.1, 5.37], [-5, 8.08])
    model.addGenConstrNorm(r, [x1, x2], 2)
    if sense is not None:
        model.setObjective(r, sense)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(best, abs=1e-5)
    assert_on_norm(model, r, [x1, x2])
    assert x2.X == pytest.approx(4 * round(x0.X) - 13.4, abs=1e-6)


# ---- answers near the cone's tip, and rounds that settle ---------------------

@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("form", FORMS)
def test_optimum_at_the_cone_tip(model, form, presolve):
    """min 2.5 x + 3 b - 2 r, r = ||(b, x)||, 7 x + 3 c >= 5 r, c = 1 ->
    4.63 x + 2 b = 7, x in [-1, 4], b and c binary.  With c = 0, 7 x >= 5 r
    needs x >= 0; b = 1 then needs x >= 5/sqrt(24) (objective above 2.6),
    b = 0 leaves 0.5 x, least at x = 0.  With c = 1 the row fixes x: 0.76
    (b = 0) or 2.76 (b = 1).  The optimum is 0 at the cone's tip, where a
    tolerance in squares lets r stray by its square root (the answer was
    4.6e-4): the bound must meet it within the gap as well."""
    model.Params.Presolve = presolve
    x = model.addVar(lb=-1, ub=4)
    b, c = model.addVar(vtype=VRX.BINARY), model.addVar(vtype=VRX.BINARY)
    r = model.addVar()
    model.addConstr(7 * x + 3 * c - 5 * r >= 0)
    model.addGenConstrIndicator(c, 1, -4.63 * x - 2 * b == -7)
    add_norm(model, form, r, [b, x])
    model.setObjective(2.5 * x + 3 * b - 2 * r)
    model.Params.MIPGap = 0
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(0.0, abs=1e-6)
    assert model.ObjBound == pytest.approx(model.ObjVal, abs=1e-6)
    assert (b.X, c.X) == (pytest.approx(0.0, abs=1e-6), pytest.approx(0.0, abs=1e-6))
    assert_on_norm(model, r, [b, x])


def test_norm_set_by_an_equality_row(model):
    """min -0.5 b3 - 5.63 b7 + 2.1 r, r = ||(b4, b3, x1)||, with
    7.1 x0 + 4 b3 - 9 b4 - r >= -23.61 and -8 x0 - 7 x1 + 2 b3 + 6 b7 + 9 r
    = 20.48, x0 integer in [-2, 1], x1 in [1.37, 11.37], b binary.  The
    optimum (SCIP's too) has x0 = -1, b3 = 0, b4 = b7 = 1; the row then
    reads 9 sqrt(1 + x1^2) = 6.48 + 7 x1, whose larger root of
    32 x1^2 - 90.72 x1 + 39.0096 = 0 is x1, and the objective is
    -5.63 + 2.1 sqrt(1 + x1^2) = -0.3507762.  One breakpoint a round
    approached x1 from below by a fifth of the gap at a time, past any time
    limit; the answer must be that optimum."""
    x0 = model.addVar(lb=-2, ub=1, vtype=VRX.INTEGER)
    x1 = model.addVar(lb=1.37, ub=11.37)
    b3, b4, b7 = (model.addVar(vtype=VRX.BINARY) for _ in range(3))
    r = model.addVar(lb=-INF)
    model.addConstr(7.1 * x0 + 4 * b3 - 9 * b4 - r >= -23.61)
    model.addConstr(-8 * x0 - 7 * x1 + 2 * b3 + 6 * b7 + 9 * r == 20.48)
    model.addGenConstrNorm(r, [b4, b3, x1], 2)
    model.setObjective(-0.5 * b3 - 5.63 * b7 + 2.1 * r)
    model.Params.MIPGap = 0
    model.optimize()
    root = (90.72 + math.sqrt(90.72 ** 2 - 4 * 32 * 39.0096)) / 64
    best = -5.63 + 2.1 * math.sqrt(1 + root ** 2)
    assert model.Status == VRX.OPTIMAL
    # r may sit below ||x|| by FeasibilityTol, which the objective weighs 2.1
    assert model.ObjVal == pytest.approx(best, abs=5e-6)
    assert model.ObjBound == pytest.approx(model.ObjVal, abs=1e-6)
    assert (round(x0.X), round(b3.X), round(b4.X), round(b7.X)) == (-1, 0, 1, 1)
    assert_on_norm(model, r, [b4, b3, x1])


@pytest.mark.parametrize("operands, weight, best", [
    ([0, 1, 2], 0.6, 0.4),                        # one on: 1 - 0.6
    ([0, 1, 2], 0.3, math.sqrt(3) - 0.9),         # all on
    ([0, 0, 1], 0.6, math.sqrt(2) - 0.6),         # the first, counted twice
])
def test_norm_of_binaries(model, operands, weight, best):
    """max r - weight * (sum of the binaries), r = ||(b_i)||: r is sqrt(k)
    with k the number on (each as often as it is listed), so the answer
    is the best k."""
    b = [model.addVar(vtype=VRX.BINARY) for _ in range(3)]
    r = model.addVar()
    model.addGenConstrNorm(r, [b[i] for i in operands], 2)
    model.setObjective(r - weight * vz.quicksum(b[i] for i in set(operands)), VRX.MAXIMIZE)
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(best, abs=1e-6)
    assert model.ObjBound == pytest.approx(best, abs=1e-6)
    assert_on_norm(model, r, [b[i] for i in operands])


@pytest.mark.parametrize("form", FORMS)
def test_no_answer_leans_on_an_integer_column_under_a_steep_curve(model, form):
    """max 7.5a + 3b + 6d + 9e  s.t.  -4a - 7c - 4d + g >= 67.91,
    9a - 8c + 2e - f - 9g - 5h >= -806.25,  -5.9b - 2c + 4e <= -2.9,
    8a - 3b + c - 3d + 8e - 9g - 9h >= -808.91,  d = and(c),  e = and(b),
    f = and(d),  g = p(a) through (-8, 1000), (-1, 4900), (-1, 2000),
    (1.5, -1000), (7, 3000),  h = ||(f, d)||;  a integer in [2, 11], b..f
    binary.  So d = f = c, e = b, and right of 1.5 g = -1000 + (a - 1.5)
    4000/5.5.  The third row needs b = c = 1; the first then needs
    723.27a >= 2169.82, a >= 4 (a = 3 misses it by 9.1e-4), where the second
    fails (-9g = -7363.6).  Infeasible.  A point with a = 3 + 1.25e-6 meets
    every row within IntFeasTol: it is no answer."""
    a = model.addVar(lb=2, ub=11, vtype=VRX.INTEGER)
    b, c, d, e, f = (model.addVar(vtype=VRX.BINARY) for _ in range(5))
    g = model.addVar(lb=-INF)
    h = model.addVar()
    model.addConstr(-4 * a - 7 * c - 4 * d + g >= 67.91)
    model.addConstr(9 * a - 8 * c + 2 * e - f - 9 * g - 5 * h >= -806.25)
    model.addConstr(-5.9 * b - 2 * c + 4 * e <= -2.9)
    model.addConstr(8 * a - 3 * b + c - 3 * d + 8 * e - 9 * g - 9 * h >= -808.91)
    for r, x in ((d, c), (e, b), (f, d)):
        model.addGenConstrAnd(r, [x])
    model.addGenConstrPWL(a, g, [-8, -1, -1, 1.5, 7], [1000, 4900, 2000, -1000, 3000])
    add_norm(model, form, h, [f, d])
    model.setObjective(7.5 * a + 3 * b + 6 * d + 9 * e, VRX.MAXIMIZE)
    model.Params.MIPGap = 0
    model.optimize()
    assert model.Status == VRX.INFEASIBLE
