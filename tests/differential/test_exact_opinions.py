"""The comparison's own arguments for models with quadratic rows and
semi-continuous columns, where SCIP's answer leans on its tolerance or on
its infinity (1e10 and up passes for a finite optimum there): an exact ray
from a point shows a model unbounded, a convex model with no direction to
run along is bounded, and rows held exactly with no point make it
infeasible. Each model's answer is worked out by hand in its comment; each
proof has a control a little changed that it must not decide. SCIP's
answers are the wrong ones it gave on models of this shape.
"""
from fractions import Fraction
import math

import pytest

import diffcheck
import exactbounds
import plantmodel
from handmade import spec
import recession
import scipmodel

pytestmark = pytest.mark.differential

INF = math.inf
Answer = diffcheck.Answer


def _parabola(x0_lb):
    # max -x0 s.t. 2 x0^2 - 8 x1 <= 24, x0^2 + 49 <= x1^2, x1 >= 2: x1 has no
    # cost and only loosens both rows, so x0 -> -inf with x1 = x0^2 keeps
    # them: unbounded along a curve (no ray of the model: x1 grows as x0^2)
    return spec([(x0_lb, INF), (2, INF)], {0: -1},
                [({1: -8}, "<", 24, {(0, 0): 2}), ({}, "<", -49, {(0, 0): 1, (1, 1): -1})],
                maximize=True)


def _cone_pair(x3_ub):
    # max -7 x0 - 6 x1 + 4 x2 s.t. x0^2 + x2^2 <= x1 x3, x0^2 + x1^2 <= x2 x3,
    # x0^2 <= x1^2, 4 x0 + 8 x3 >= 29.91, x2 <= 10: x0 = -t, x1 = t, x2 = 10,
    # x3 = t^2 / 5 holds every row and the objective is t + 40
    return spec([(-INF, INF), (0, INF), (0, 10), (0, x3_ub)], {0: -7, 1: -6, 2: 4},
                [({}, "<", 0, {(0, 0): 1, (1, 3): -1, (2, 2): 1}),
                 ({}, "<", 0, {(0, 0): 1, (1, 1): 1, (2, 3): -1}),
                 ({}, "<", 0, {(0, 0): 1, (1, 1): -1}), ({0: -4, 3: -8}, "<", -29.91)],
                maximize=True)


def _rotated(x0_ub):
    # max x2 s.t. x1^2 + x2^2 <= x0 x3, x3 <= 2: x3 = 2, x2 = t, x0 = t^2 / 2
    return spec([(0, x0_ub), (-5, 5), (1, INF), (0, 2)], {2: 1},
                [({}, "<", 0, {(1, 1): 1, (2, 2): 1, (0, 3): -1})], maximize=True)


def _two_stages(x1_lb):
    # min 9 x2 - 2 x5, x5^2 <= x0 x2, 8 x1 + x0^2 + 8 x5^2 <= 148, integers,
    # x2 binary: x1 -> -inf holds the second row whatever x0 and x5, then
    # x0 = x5^2 holds the first with x2 = 1, and x5 -> inf
    return spec([(0, INF, "I"), (x1_lb, INF, "I"), (0, 1, "B"), (-1.63, INF, "I")], {2: 9, 3: -2},
                [({}, "<", 0, {(3, 3): 1, (0, 2): -1}),
                 ({1: 8}, "<", 148, {(0, 0): 1, (3, 3): 8})])


def _semicontinuous(x1_ub):
    # max 8 x1 - 4 x0 s.t. 5 x1 - 4.9 x0 <= -42.66, x0 in {0} + [3.37, inf),
    # x1 in {0} + [3.9, x1_ub]: x0 = 50/49 x1 + 9 runs with x1 at a gain of
    # 3.92 a unit
    return spec([(3.37, INF, "S"), (3.9, x1_ub, "S")], {0: -4, 1: 8},
                [({0: -4.9, 1: 5}, "<", -42.66)], maximize=True)


def _flat_objective(x2_ub):
    # min -8 x0 - 6 x3 + 1.5 (x0 + x2 - 2 x3)^2 + 1.5 (x1 - x3 - 2 x4)^2
    # (written out term by term) s.t. x1^2 <= x0 x2, 3 x0 + x1 + 4.1 x2 - x3 - 3 x5 <= -13.89:
    # along d = (0, 0, 4, 2, -1, 24/5) every square stays, the row's
    # product loosens and the objective falls by 12 a unit. The ray must
    # keep the objective's Qd = 0 exactly beside the product's d'Qd <= 0
    return spec([(0, 1.5), (-8, -5), (0, x2_ub), (0, INF), (-INF, INF), (-4, INF)], {0: -8, 3: -6},
                [({}, "<", 0, {(0, 2): -1, (1, 1): 1}),
                 ({0: 3, 1: 1, 2: 4.1, 3: -1, 5: -3}, "<", -13.89)],
                objq={(0, 0): 1.5, (0, 2): 3, (0, 3): -6, (1, 1): 1.5, (1, 3): -3, (1, 4): -6,
                      (2, 2): 1.5, (2, 3): -6, (3, 3): 7.5, (3, 4): 6, (4, 4): 6})


def _pwl_beside(x0_ub, x1_ub=1):
    # min -8.1 x0 + f(x1) s.t. 7 x2 - 7 x0 + x1 >= 3, x0 in {0} + [5, x0_ub],
    # x1 in [0, x1_ub], x2 >= 0, f through (0, 0), (1, 2): x0 = x2 = t runs at
    # a gain of 8.1 a unit, x1 and f(x1) left as they are
    return spec([(5, x0_ub, "S"), (0, x1_ub), (0, INF)], {0: -8.1},
                [({0: -7, 1: 1, 2: 7}, ">", 3)], pwl={1: ([0, 1], [0, 2])})


# (model, whether the exact ray shows it unbounded)
UNBOUNDED = {
    "a column that only loosens its rows": (_parabola(-INF), True),
    "the same with x0 >= -3 (optimum 3)": (_parabola(-3), None),
    "cones whose long side runs away": (_cone_pair(INF), True),
    "the same with x3 <= 100": (_cone_pair(100), None),
    "a rotated cone with a bounded side": (_rotated(INF), True),
    "the same with x0 <= 1e4": (_rotated(1e4), None),
    # max x0 s.t. x0^2 <= x1 x2, x2 = 0: x0 = 0 however far x1 runs
    "a rotated cone with its other side at zero": (
        spec([(-INF, INF), (0, INF), (0, 0)], {0: 1}, [({}, "<", 0, {(0, 0): 1, (1, 2): -1})],
             maximize=True), None),
    "set aside in two stages, integers": (_two_stages(-INF), True),
    "the same with x1 >= -10": (_two_stages(-10), None),
    "a flat direction of a convex objective beside a product": (_flat_objective(INF), True),
    "the same with x2 <= 100": (_flat_objective(100), None),
    "semi-continuous columns with no upper bound": (_semicontinuous(INF), True),
    "the same with x1 <= 50": (_semicontinuous(50), None),
    "a piecewise-linear term on a bounded column beside the ray": (_pwl_beside(INF), True),
    "the same with x0 <= 50": (_pwl_beside(50), None),
    # unbounded still, but the term's column could move along a ray: not decided
    "the same with the term's column unbounded": (_pwl_beside(INF, INF), None),
}


@pytest.mark.parametrize("name", UNBOUNDED)
def test_an_exact_ray_shows_a_model_unbounded(name):
    model, truth = UNBOUNDED[name]
    assert scipmodel.unboundedness(model) is None     # the linear opinion is silent
    assert recession.unbounded(model) is truth


@pytest.mark.parametrize("name", [n for n, (_, truth) in UNBOUNDED.items() if truth])
def test_scips_optimum_at_its_infinity_is_its_error(name):
    model = UNBOUNDED[name][0]
    x = [4e5 if c.ub == INF else c.ub for c in model.cols]
    got, cause = diffcheck.compare(model, Answer("inf_or_unbd"),
                                   Answer("optimal", model.objective(x), x))
    assert got == "scip_error", cause
    assert "exact ray" in cause


def test_a_ray_must_hold_exactly():
    # max x0 + x1 s.t. x0^2 - x1^2 <= 0, x1 >= 1: from (0, 1) the ray (1, 1)
    # takes the row along -1 - 2t; the ray (1, 1 - 1e-9) leaves it at last
    # (its d'Qd is 2e-9 > 0); along (-1, 1) the objective stays
    model = spec([(-INF, INF), (1, INF)], {0: 1, 1: 1}, [({}, "<", 0, {(0, 0): 1, (1, 1): -1})],
                 maximize=True)
    assert recession.ray_holds(model, [0.0, 1.0], [Fraction(1), Fraction(1)])
    assert not recession.ray_holds(model, [0.0, 1.0], [Fraction(1), 1 - Fraction(1, 10 ** 9)])
    assert not recession.ray_holds(model, [0.0, 1.0], [Fraction(-1), Fraction(1)])


def _concave_row(linear):
    # min -x3 s.t. -linear x0 - 0.5 (2 x0 - x3)^2 >= -6 (a convex row):
    # with linear = 3, x3 <= 2 x0 + sqrt(2 (6 - 3 x0)), largest at x0 = 1.625,
    # x3 = 4.75; with linear = 0, x3 = 2 x0 runs away
    return spec([(-INF, INF), (-INF, INF)], {1: -1},
                [({0: -linear}, ">", -6, {(0, 0): -2, (0, 1): 2, (1, 1): -0.5})])


def test_a_convex_model_with_no_direction_is_bounded():
    model = _concave_row(3)
    assert recession.bounded(model) is True
    got, cause = diffcheck.compare(model, Answer("optimal", -4.75, [1.625, 4.75]),
                                   Answer("unbounded"))
    assert got == "scip_error", cause
    assert recession.bounded(_concave_row(0)) is None
    assert recession.unbounded(_concave_row(0)) is True
    # x0^2 - x1^2 <= 1 is not convex: no opinion
    assert recession.bounded(spec([(-INF, INF), (0, 3)], {0: 1},
                                  [({}, "<", 1, {(0, 0): 1, (1, 1): -1})])) is None


def _cone_chain(x2_lb, x1_ub):
    # x0^2 + x2^2 <= x4^2 and x1^2 + x3^2 + x4^2 <= x0^2 add up to
    # x1^2 + x2^2 + x3^2 <= 0: no point once x2 >= 4 (or x1 <= -2)
    return spec([(0, INF), (-8, x1_ub), (x2_lb, 6), (-INF, INF), (0, INF)],
                {0: 9, 1: -9, 2: 8, 3: 8, 4: 9},
                [({}, "<", 0, {(0, 0): 1, (2, 2): 1, (4, 4): -1}),
                 ({}, "<", 0, {(0, 0): -1, (1, 1): 1, (3, 3): 1, (4, 4): 1})], maximize=True)


def _pinched(x2_lb):
    # min 10 x1^2 s.t. x3^2 + x4^2 <= x0^2 - x2^2, x0^2 + x2^2 <= x1 x4,
    # x0 <= 5, x2 >= x2_lb: with x2_lb = 5 the first row holds x3 = x4 = 0
    # and the second asks 50 <= 0. Within 1e-9 of the first row, x4 =
    # 3.16e-5 and x1 = 50 / x4 hold both (SCIP's 'optimum' 2.5e13)
    return spec([(0, 5), (0, INF), (x2_lb, 9), (-1, INF), (0, INF)], {}, [
        ({}, "<", 0, {(0, 0): -1, (2, 2): 1, (3, 3): 1, (4, 4): 1}),
        ({}, "<", 0, {(0, 0): 1, (1, 4): -1, (2, 2): 1, (3, 3): 1})], objq={(1, 1): 10})


# (model, whether rows held exactly have no point, SCIP's answer)
NO_POINT = {
    "two cones added up": (_cone_chain(4, -2), True, Answer("unbounded")),
    "the same with x1, x2 free to reach 0": (_cone_chain(0, 0), False, Answer("unbounded")),
    "a cone pinched to its apex": (
        _pinched(5), True,
        Answer("optimal", 2.5e13, [5, 1581086.02, 5, -3.16196963e-05, 3.16238328e-05])),
    "the same with x2 >= 4 (x4 = 3, x1 = 41/3)": (
        _pinched(4), False, Answer("optimal", 10 * (41 / 3) ** 2, [5, 41 / 3, 4, 0, 3])),
}


@pytest.mark.parametrize("name", NO_POINT)
def test_rows_held_exactly_decide_an_infeasible_claim(name):
    model, empty, scip = NO_POINT[name]
    assert exactbounds.infeasible(model) is empty
    got, cause = diffcheck.compare(model, Answer("infeasible"), scip)
    assert (got == "scip_error") is empty, cause
    if scip.status == "optimal":       # SCIP's point passes its own check either way
        assert scipmodel.point_checks(model, scip.x)


# min 4.5 x4 - x3 s.t. 6 x4 - 2 (x3 - x4)^2 >= -444, x3 integer <= 9.4,
# x4 <= -4: with v = x3 - x4, x4 = (2 v^2 - 444) / 6 at best and the
# objective -259 + 7/6 v^2 - v; x3 = v + v^2 / 3 - 74 whole: x3 = -73 with
# v = (sqrt(21) - 3) / 2 gives the optimum -248.75 - 2.25 sqrt(21)
# (x3 = -74 gives -259, x3 = -72 -258.175). Far out along x3 = x4 the
# squares cancel, and SCIP's check, relative to terms of 1e38, takes
# x3 = x4 = -1e19 (which breaks the row by 6e19) as a point beating it:
# SCIP gave such a point (at 1e20) for the objective as a row on a model of
# this shape; here its solve is made to give it.
SQUARES_CANCEL = spec([(-INF, 9.4, "I"), (-INF, -4)], {0: -1, 1: 4.5},
                      [({1: 6}, ">", -444, {(0, 0): -2, (0, 1): 4, (1, 1): -2})])
V = (math.sqrt(21) - 3) / 2


@pytest.mark.parametrize("x, verdict", [
    ([-73, -73 - V], "scip_error"),
    ([-72, -72 - (math.sqrt(33) - 3) / 2], "disagree"),    # beaten by 0.886
])
def test_a_point_held_by_cancelling_terms_beats_no_optimum(x, verdict, monkeypatch):
    far = [-1e19, -1e19]
    monkeypatch.setattr(diffcheck, "solve_scip",
                        lambda model: Answer("optimal", SQUARES_CANCEL.objective(far), far))
    assert scipmodel.point_checks(SQUARES_CANCEL, far)
    assert diffcheck.cancels_to_hold(SQUARES_CANCEL, far)
    assert not diffcheck.cancels_to_hold(SQUARES_CANCEL, x)
    got, cause = diffcheck.compare(SQUARES_CANCEL, Answer("optimal", SQUARES_CANCEL.objective(x), x),
                                   Answer("unbounded"))
    assert got == verdict, cause


def test_planted_rows_with_tiny_and_decimal_coefficients_keep_their_point():
    """Equality rows through a planted integer point, with 1e-9 and decimal
    coefficients beside ordinary ones: every answer has a point (the planted
    one is there, every column bounded), which holds every row, measured
    exactly; an OPTIMAL one is at least as good as the planted point (a
    SUBOPTIMAL one claims no optimum)."""
    wrong = []
    for index in range(40):
        spec = plantmodel.draw(diffcheck.SEED, index, huge=False)
        viv = diffcheck.solve_vivazade(spec, diffcheck._env(), TimeLimit=120)  # a runaway bound
        if viv.status not in ("optimal", "suboptimal"):
            wrong.append((index, viv.status))
        elif fault := plantmodel.row_fault(spec, viv.x):
            wrong.append((index, fault))
        elif viv.status == "optimal" and plantmodel.short_of_planted(spec, viv.obj):
            wrong.append((index, "objective short of the planted point's"))
    assert not wrong, "\n\n".join(f"{plantmodel.draw(diffcheck.SEED, i, huge=False).text()}\n-> {w}"
                                  for i, w in wrong)
