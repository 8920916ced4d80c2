"""The GENC class: each kind of general constraint means the same in the
model SCIP is given as in vivazade's, built either way (addGenConstr* or
the expression forms), on models whose optima are worked out by hand; and
the harness catches a point that misses a general constraint."""
import math

import pytest

import diffcheck
import genmodel
import randmodel
import scipmodel

pytestmark = pytest.mark.differential

INF = math.inf
G = genmodel.Gen


def _spec(cols, obj, gens, rows=(), maximize=False):
    return randmodel.Spec("hand", [randmodel.Col(*c) for c in cols], dict(obj), maximize=maximize,
                          rows=[randmodel.Row(*r) for r in rows], gens=list(gens))


CASES = {
    # r = max(x, y, 2.5) with x >= 3: 3
    "max with a constant": (_spec([(3, 5), (1, 4), (-INF, INF)], {2: 1},
                                  [G("max", 2, [0, 1], 2.5)]), 3.0),
    "min": (_spec([(0, 4), (-1, 2.5), (-INF, INF)], {2: 1}, [G("min", 2, [0, 1])],
                  maximize=True), 2.5),
    # max |x| - x/2 over [-4, 3]: 6 at x = -4 (the negative side)
    "abs": (_spec([(-4, 3), (-INF, INF)], {1: 1, 0: -0.5}, [G("abs", 1, [0])],
                  maximize=True), 6.0),
    # max and(a, b) - 0.4a - 0.4b: 0.2 at a = b = 1
    "and": (_spec([(0, 1, "B"), (0, 1, "B"), (0, 1, "B")], {2: 1, 0: -0.4, 1: -0.4},
                  [G("and", 2, [0, 1])], maximize=True), 0.2),
    # min -or(a, b) + 0.6a + 0.7b: -0.4 at a = 1
    "or": (_spec([(0, 1, "B"), (0, 1, "B"), (0, 1, "B")], {2: -1, 0: 0.6, 1: 0.7},
                 [G("or", 2, [0, 1])]), -0.4),
    "norm 1": (_spec([(-3, 1), (-2, 2), (-INF, INF)], {2: 1}, [G("norm", 2, [0, 1], 1.0)],
                     maximize=True), 5.0),
    # max ||(x, y)||_2 over [-3, 1] x [-4, 2]: 5 at (-3, -4), on the side
    # r <= ||x|| that needs the operands' boxes
    "norm 2 maximized": (_spec([(-3, 1), (-4, 2), (-INF, INF)], {2: 1},
                               [G("norm", 2, [0, 1], 2.0)], maximize=True), 5.0),
    # min ||(x, y)||_2 - y/2 over [1, 3] x [-4, -2]: at x = 1 the minimum of
    # sqrt(1 + y^2) - y/2 on y <= -2 is sqrt(5) + 1, at y = -2
    "norm 2 minimized": (_spec([(1, 3), (-4, -2), (-INF, INF)], {2: 1, 1: -0.5},
                               [G("norm", 2, [0, 1], 2.0)]), math.sqrt(5) + 1),
    "norm inf": (_spec([(1, 3), (-4, -2), (-INF, INF)], {2: 1}, [G("norm", 2, [0, 1], INF)]), 2.0),
    # max count - x1/2 over integers: x0 != 0, x1 = 1: 1.5
    "norm 0": (_spec([(-2, 2, "I"), (1, 3, "I"), (0, INF)], {2: 1, 1: -0.5},
                     [G("norm", 2, [0, 1], 0.0)], maximize=True), 1.5),
    # b = 0 => x + y <= 1; max x + y - 3.5b: b = 0 gives 1, b = 1 gives 0.5
    "indicator on zero": (_spec([(0, 2), (0, 2), (0, 1, "B")], {0: 1, 1: 1, 2: -3.5},
                                [G("ind", 2, [0, 1], 0.0, randmodel.Row({0: 1, 1: 1}, "<", 1))],
                                maximize=True), 1.0),
    # f through (0, 0), (1, 1), (1, 5), (2, 6); max f(x) - 4x: 1 at x = 1 on
    # the jump's upper value
    "pwl jump": (_spec([(0, 2), (-INF, INF)], {1: 1, 0: -4},
                       [G("pwl", 1, [0], xs=[0, 1, 1, 2], ys=[0, 1, 5, 6])], maximize=True), 1.0),
    # f through (0, 0), (1, 2) goes on with slope 2: f(3) = 6
    "pwl beyond its points": (_spec([(-2, 3), (-INF, INF)], {1: 1},
                                    [G("pwl", 1, [0], xs=[0, 1], ys=[0, 2])], maximize=True), 6.0),
    # (1, 10) lies on no segment: max f(x) - 2x = 8 at x = 1
    "pwl isolated point": (_spec([(0, 2), (-INF, INF)], {1: 1, 0: -2},
                                 [G("pwl", 1, [0], xs=[0, 1, 1, 1, 2], ys=[0, 3, 10, 4, 5])],
                                 maximize=True), 8.0),
}


@pytest.mark.parametrize("name", CASES)
def test_scip_reads_each_kind_as_meant(name):
    spec, obj = CASES[name]
    got = diffcheck.solve_scip(spec)
    assert got.status == "optimal"
    assert got.obj == pytest.approx(obj, abs=1e-6)
    assert all(genmodel.breach(g, got.x) <= 1e-6 for g in spec.gens)


@pytest.mark.parametrize("by_expr", [False, True], ids=["addGenConstr", "expression"])
@pytest.mark.parametrize("name", CASES)
def test_vivazade_builds_each_kind_as_meant(name, by_expr):
    spec, obj = CASES[name]
    got = diffcheck.solve_vivazade(spec, diffcheck._env(), by_expr=by_expr)
    assert got.status == "optimal"
    assert got.obj == pytest.approx(obj, abs=1e-6)
    assert all(genmodel.breach(g, got.x) <= 1e-6 for g in spec.gens)


def test_a_point_that_misses_a_general_constraint_is_caught():
    spec, _ = CASES["max with a constant"]          # optimum 3 at x = 3
    scip = diffcheck.solve_scip(spec)
    off = diffcheck.Answer("optimal", 2.5, [3.0, 1.0, 2.5])      # r below max(x, y)
    assert not scipmodel.point_checks(spec, off.x)
    assert diffcheck.compare(spec, off, scip)[0] == "disagree"
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 3.0, [3.0, 1.0, 3.0]), scip)[0] \
        == "agree"
    # f(1) takes both values of the jump, and no other
    jump, _ = CASES["pwl jump"]
    g = jump.gens[0]
    assert genmodel.breach(g, [1.0, 5.0]) == 0.0 and genmodel.breach(g, [1.0, 1.0]) == 0.0
    assert genmodel.breach(g, [1.0, 3.0]) == pytest.approx(2.0)


def test_scips_point_that_misses_a_general_constraint_is_scips_error():
    # y = f(x) through (0, 0), (1, 4000); max y - 3999x: 1 at x = 1.  SCIP's
    # point off the curve by 2e-4 claims 1.0002; vivazade's, on it, 1
    spec = _spec([(0, 1), (-INF, INF)], {1: 1, 0: -3999},
                 [G("pwl", 1, [0], xs=[0, 1], ys=[0, 4000])], maximize=True)
    leaning = diffcheck.Answer("optimal", 1.0002, [1.0, 4000.0002])
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 1.0, [1.0, 4000.0]), leaning) == (
        "scip_error", "objective: vivazade worse, SCIP's point misses a general constraint")
    # a worse answer of vivazade against a point on the curve stays a disagreement
    on_curve = diffcheck.Answer("optimal", 1.0, [1.0, 4000.0])
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 0.5, [0.5, 2000.0]), on_curve)[0] \
        == "disagree"


def test_the_class_draws_every_kind_with_finite_operand_bounds():
    kinds = set()
    for i in range(200):
        spec = randmodel.draw("GENC", 5, i)
        for g in spec.gens:
            kinds.add(g.kind)
            ops = list(g.args) + ([] if g.row is None else list(g.row.lin))
            assert all(math.isfinite(spec.cols[j].lb) and math.isfinite(spec.cols[j].ub) for j in ops)
    assert kinds == set(genmodel.KINDS)


def test_vivazade_ahead_only_by_its_tolerance_on_a_norm_agrees():
    # min -8.5 r, r = ||(x, y)||_2 over [0, b]^2
    def spec(b):
        return _spec([(0, b), (0, b), (-INF, INF)], {2: -8.5}, [G("norm", 2, [0, 1], 2.0)])
    at_zero = diffcheck.Answer("optimal", 0.0, [0.0, 0.0, 0.0])
    # the box a point: optimum 0; vivazade's r lifted 7e-7 above ||x|| = 0 is
    # within FeasibilityTol and SCIP's 0 is right
    lifted = diffcheck.Answer("optimal", -8.5 * 7e-7, [0.0, 0.0, 7e-7])
    assert diffcheck.compare(spec(0), lifted, at_zero)[0] == "agree"
    # lifted beyond FeasibilityTol: vivazade's point is wrong
    too_far = diffcheck.Answer("optimal", -8.5 * 2e-6, [0.0, 0.0, 2e-6])
    assert diffcheck.compare(spec(0), too_far, at_zero)[0] == "disagree"
    # over [0, 1]^2 the optimum is -8.5 sqrt(2): SCIP's 0 stays its error
    # even where vivazade's point leans on the tolerance too
    corner = diffcheck.Answer("optimal", -8.5 * (math.sqrt(2) + 7e-7), [1.0, 1.0, math.sqrt(2) + 7e-7])
    assert diffcheck.compare(spec(1), corner, at_zero)[0] == "scip_error"


def test_scip_ahead_only_by_its_tolerance_on_a_row_agrees():
    # max x + 2y, y = f(x) through (0, 0), (10, 10), x + y <= 2: 3 at
    # x = y = 1.  SCIP's point over the row by 2.7e-6 claims 3 + 4e-6
    spec = _spec([(0, 10), (-INF, INF)], {0: 1, 1: 2},
                 [G("pwl", 1, [0], xs=[0, 10], ys=[0, 10])],
                 rows=[({0: 1, 1: 1}, "<", 2.0)], maximize=True)
    exact = diffcheck.Answer("optimal", 3.0, [1.0, 1.0])
    leaning = diffcheck.Answer("optimal", 3.0 + 4.05e-6, [1.00000135, 1.00000135])
    assert diffcheck.compare(spec, exact, leaning) == (
        "agree", "objective: vivazade worse, SCIP's point leans on its tolerance")
    # ahead by more than its breach can buy, SCIP's answer stays a disagreement
    far = diffcheck.Answer("optimal", 3.01, [1.00000135, 1.00000135])
    assert diffcheck.compare(spec, exact, far)[0] == "disagree"


def test_scip_ahead_only_by_its_tolerance_on_a_norm_at_its_bound_agrees():
    # max 4x, r = ||(x, y)||_2, y fixed at 9, r <= 9: x = 0, 0.  SCIP's
    # point keeps the norm within 1.3e-9, which lets x reach 1.5e-4 (the
    # cone's side at its tangent); a gain of 0.1 is beyond any tolerance
    spec = _spec([(-1, 1), (9, 9), (-INF, 9)], {0: 4}, [G("norm", 2, [0, 1], 2.0)], maximize=True)
    exact = diffcheck.Answer("optimal", 0.0, [0.0, 9.0, 9.0])
    leaning = diffcheck.Answer("optimal", 4 * 1.5e-4, [1.5e-4, 9.0, 9.0])
    assert diffcheck.compare(spec, exact, leaning) == (
        "agree", "objective: vivazade worse, SCIP's point leans on its tolerance")
    # the same through r's bound: the norm kept, r 1.25e-9 over its 9
    over = diffcheck.Answer("optimal", 4 * 1.5e-4, [1.5e-4, 9.0, math.hypot(1.5e-4, 9.0)])
    assert diffcheck.compare(spec, exact, over)[0] == "agree"
    far = diffcheck.Answer("optimal", 0.4, [0.1, 9.0, 9.0])
    assert diffcheck.compare(spec, exact, far)[0] != "agree"
