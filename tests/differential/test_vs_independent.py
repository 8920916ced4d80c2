"""vivazade's answers against SCIP's (through PySCIPOpt, a solver that
shares no code with HiGHS) on seeded random models of every class: status
class and objective must agree.

Each class gets a budget of models and of wall-clock time, run on up to 8
worker processes. The seed comes from VIVAZADE_DIFF_SEED (fixed default),
the budget from VIVAZADE_DIFF_MODELS; the seed and the counts are printed
at the end of the run. A disagreement fails with the models written out
(vivazade's .lp and .mps and a text with both answers) and the folder
named. A model where vivazade's point passes SCIP's check and is better,
or where a third opinion (feasibility and an improving recession direction)
shows SCIP wrong about unboundedness, is SCIP's error: counted, not
failed. For long runs: tools/differential.py.
"""
import math
import os
import tempfile
import threading
import time

import pytest

import diffcheck
from handmade import spec as _spec
import randmodel
import scipmodel

pytestmark = pytest.mark.differential

PER_CLASS = int(os.environ.get("VIVAZADE_DIFF_MODELS", "300"))
SECONDS_PER_CLASS = 5.0
SHOWN = 3


@pytest.mark.parametrize("cls", randmodel.CLASSES)
def test_answers_agree_with_scip(cls, workers, record):
    deadline = time.monotonic() + SECONDS_PER_CLASS
    tasks = ((cls, diffcheck.SEED, i) for i in range(PER_CLASS))
    results = list(diffcheck.run(workers, tasks, deadline))
    record(cls, results)
    assert results, "no model was solved within the time budget"
    bad = sorted((r for r in results if r.verdict == "disagree"), key=lambda r: r.spec().size())
    if bad:
        folder = tempfile.mkdtemp(prefix=f"vivazade-diff-{cls}-")
        for r in bad:
            diffcheck.write_model(r.spec(), folder, f"{cls}-{r.seed}-{r.index}", r.answers())
        shown = "\n\n".join(r.text() for r in bad[:SHOWN])
        pytest.fail(f"{len(bad)} of {len(results)} {cls} models (seed {diffcheck.SEED}) disagree "
                    f"with SCIP; all written to {folder}; the smallest:\n\n{shown}",
                    pytrace=False)


INF = math.inf
# Models whose answers are worked out by hand, to show that the way each
# feature is written for SCIP means what it means in vivazade.
HAND = {
    "semi-continuous off": (_spec([(2, 5, "S")], {0: 1}, [({0: 1}, "<", 1.5)], maximize=True),
                            "optimal", 0.0),
    "semi-continuous on": (_spec([(2, 5, "S")], {0: 1}, [({0: 1}, ">", 0.5)]), "optimal", 2.0),
    "semi-continuous, no upper bound": (_spec([(2, INF, "S")], {0: -1}, [({0: 1}, "<", 7)]),
                                        "optimal", -7.0),
    "semi-integer": (_spec([(1.5, 6, "N")], {0: 1}, [({0: 1}, ">", 0.5)]), "optimal", 2.0),
    "fractional integer bounds": (_spec([(-1.5, 2.5, "I")], {0: 1}), "optimal", -1.0),
    "SOS1: only one non-zero": (_spec([(0, 3), (0, 4)], {0: 1, 1: 1}, sos=[(1, [0, 1], [1, 2])],
                                      maximize=True), "optimal", 4.0),
    "SOS2: neighbours only": (_spec([(0, 1), (0, 1), (0, 1)], {0: 1, 2: 1},
                                    sos=[(2, [0, 1, 2], [1, 2, 3])], maximize=True),
                              "optimal", 1.0),
    # min x^2 - 2 x + 2 y^2 - 2 z over x + y >= 3, z <= 1: x = 7/3, y = 2/3
    "convex objective": (_spec([(-INF, INF), (-INF, INF), (-INF, 1)], {0: -2, 2: -2},
                               [({0: 1, 1: 1}, ">", 3)], objq={(0, 0): 1, (1, 1): 2}),
                         "optimal", 2 / 3 - 1),
    "concave objective, maximised": (_spec([(-INF, INF)], {0: 4}, objq={(0, 0): -1},
                                           maximize=True), "optimal", 4.0),
    # max x + y on the cone x^2 + y^2 <= t^2, t <= 1
    "second-order cone": (_spec([(-INF, INF), (-INF, INF), (0, 1)], {0: 1, 1: 1},
                                [({}, "<", 0, {(0, 0): 1, (1, 1): 1, (2, 2): -1})],
                                maximize=True), "optimal", math.sqrt(2)),
    # max x on x^2 <= y z with y <= 2, z <= 8
    "rotated cone": (_spec([(-INF, INF), (0, 2), (0, 8)], {0: 1},
                           [({}, "<", 0, {(0, 0): 1, (1, 2): -1})], maximize=True),
                     "optimal", 4.0),
    # max x + y over integers with x^2 + y^2 <= 5: (1, 2) or (2, 1)
    "integer points in a disc": (_spec([(-INF, INF, "I"), (-INF, INF, "I")], {0: 1, 1: 1},
                                       [({}, "<", 5, {(0, 0): 1, (1, 1): 1})], maximize=True),
                                 "optimal", 3.0),
    # f through (0, 0), (1, -1), (2, 0) goes on with slope 1 past x = 2:
    # f(3) = 1
    "piecewise-linear past its last point": (_spec([(-INF, INF)], {}, [({0: 1}, ">", 3)],
                                                   pwl={0: ([0, 1, 2], [0, -1, 0])}),
                                             "optimal", 1.0),
    # and with slope -1 before x = 0, so that over x <= -2 the least is f(-2) = 2
    "piecewise-linear before its first point": (_spec([(-INF, -2)], {},
                                                      pwl={0: ([0, 1, 2], [0, -1, 0])}),
                                                "optimal", 2.0),
    # a jump at x = 1 from 1 up to 3: the better value counts at x = 1
    "piecewise-linear jump, maximised": (_spec([(1, 1)], {}, maximize=True,
                                               pwl={0: ([0, 1, 1, 2], [0, 1, 3, 0])}),
                                         "optimal", 3.0),
    "piecewise-linear jump, minimised": (_spec([(1, 1)], {},
                                               pwl={0: ([0, 1, 1, 2], [0, 1, 3, 0])}),
                                         "optimal", 1.0),
    # f through (2, 5), (4, 1) carried back to x = 0 along slope -2: f(0) = 9
    "piecewise-linear on a semi-continuous column": (_spec([(2, 4, "S")], {}, maximize=True,
                                                           pwl={0: ([2, 4], [5, 1])}),
                                                     "optimal", 9.0),
    # not convex: f through (0, 0), (1, 4), (2, 0), (3, 4) on [0, 3] with
    # x + y = 2, y in [0, 1], min f(x) - y: x = 2, y = 0 gives 0; x = 1
    # gives 3
    "piecewise-linear, not convex": (_spec([(0, 3), (0, 1)], {1: -1}, [({0: 1, 1: 1}, "=", 2)],
                                           pwl={0: ([0, 1, 2, 3], [0, 4, 0, 4])}),
                                     "optimal", 0.0),
    "infeasible": (_spec([(0, 1)], {0: 1}, [({0: 1}, ">", 2)]), "infeasible", None),
    "unbounded": (_spec([(0, INF)], {0: 1}, maximize=True), "unbounded", None),
}


@pytest.mark.parametrize("name", HAND)
def test_scip_reads_each_feature_as_meant(name):
    spec, status, obj = HAND[name]
    got = diffcheck.solve_scip(spec)
    assert got.status == status
    if obj is not None:
        assert got.obj == pytest.approx(obj, rel=1e-6, abs=1e-6)
        assert spec.objective(got.x) == pytest.approx(obj, rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("name", HAND)
def test_vivazade_builds_each_feature_as_meant(name):
    spec, status, obj = HAND[name]
    got = diffcheck.solve_vivazade(spec, diffcheck._env())
    assert diffcheck.status_class(got.status) == diffcheck.status_class(status)
    if obj is not None:
        assert got.obj == pytest.approx(obj, rel=1e-6, abs=1e-6)


def test_a_wrong_answer_is_caught_and_scips_own_error_is_not():
    spec = HAND["semi-continuous on"][0]        # optimum 2 at x = 2
    scip = diffcheck.solve_scip(spec)
    worse = diffcheck.Answer("optimal", 3.0, [3.0])
    better_but_off = diffcheck.Answer("optimal", 0.7, [0.7])    # breaks x = 0 or x >= 2
    assert diffcheck.compare(spec, worse, scip)[0] == "disagree"
    assert diffcheck.compare(spec, better_but_off, scip)[0] == "disagree"
    assert diffcheck.compare(spec, diffcheck.Answer("infeasible"), scip)[0] == "disagree"
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 2.0 + 1e-7, [2.0]), scip)[0] \
        == "agree"
    wrong_scip = diffcheck.Answer("optimal", 3.0, [3.0])
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 2.0, [2.0]), wrong_scip) \
        == ("scip_error", "objective: vivazade better")
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 2.0, [2.0]),
                             diffcheck.Answer("infeasible"))[0] == "scip_error"


@pytest.mark.parametrize("answer, verdict", [
    (diffcheck.Answer("suboptimal", 2.0, [2.0], 1.5), "agree"),       # says it has a gap, and has
    (diffcheck.Answer("suboptimal", 2.0, [2.0], 2.5), "disagree"),    # its bound passes the optimum
    (diffcheck.Answer("suboptimal", 3.0, [3.0], 1.5), "disagree"),    # short of the optimum
    (diffcheck.Answer("suboptimal", 0.7, [0.7], 0.5), "disagree"),    # its point breaks the model
])
def test_a_suboptimal_answer_is_held_to_what_it_claims(answer, verdict):
    spec = HAND["semi-continuous on"][0]        # optimum 2 at x = 2
    assert diffcheck.compare(spec, answer, diffcheck.solve_scip(spec))[0] == verdict


# min -100 y  s.t.  y - x <= 0,  x in [0, 0]:  y = 0, optimum 0.  y = 9e-7
# breaks the row by less than either solver's tolerance and gains 9e-5;
# y = 1e-5 breaks it beyond them.
TOLERANCE_BUYS = _spec([(0, 0), (-math.inf, math.inf)], {1: -100}, [({1: 1, 0: -1}, "<", 0)])


@pytest.mark.parametrize("answer, verdict", [
    (diffcheck.Answer("suboptimal", -9e-5, [0.0, 9e-7], -1e-3), "agree"),     # beats it by a tolerance
    (diffcheck.Answer("suboptimal", -9e-5, [0.0, 9e-7], 1e-3), "disagree"),   # its bound passes the optimum
    (diffcheck.Answer("suboptimal", -1e-3, [0.0, 1e-5], -1e-2), "disagree"),  # its point breaks the row
])
def test_a_suboptimal_point_may_beat_the_optimum_by_what_a_tolerance_buys(answer, verdict):
    scip = diffcheck.Answer("optimal", 0.0, [0.0, 0.0])
    assert diffcheck.compare(TOLERANCE_BUYS, answer, scip)[0] == verdict


# min -x - y  s.t.  x^2 <= 0,  y^2 - z^2 <= 0,  z = 3:  x = 0, y = 3, optimum
# -3.  SCIP's x = 3.16e-5 breaks the first row by 1e-9 and gains 3.16e-5.
# y = 3 + 4e-7 breaks the cone as written by 2.4e-6 (SCIP's check refuses
# it) and as ||y|| - z by 4e-7, within vivazade's tolerance; y = 3 + 1e-4
# breaks it beyond.
CONE_AND_APEX = _spec([(0, 1), (-math.inf, math.inf), (3, 3)], {0: -1, 1: -1},
                      [({}, "<", 0, {(0, 0): 1}), ({}, "<", 0, {(1, 1): 1, (2, 2): -1})])


@pytest.mark.parametrize("y, verdict", [
    (3 + 4e-7, "scip_error"),
    (3 + 1e-4, "disagree"),
])
def test_scip_leaning_on_an_apex_is_its_error_where_vivazades_point_holds_its_own_tolerance(y, verdict):
    scip = diffcheck.Answer("optimal", -3 - 3.16e-5, [3.16e-5, 3.0, 3.0])
    viv = diffcheck.Answer("optimal", -y, [0.0, y, 3.0])
    assert not scipmodel.point_checks(CONE_AND_APEX, viv.x)
    assert diffcheck.compare(CONE_AND_APEX, viv, scip)[0] == verdict


# min -x  s.t.  x^2 <= 0,  x in [0, 1]:  x = 0, optimum 0.  SCIP's x = 3.16e-5
# breaks the row by 1e-9 and reaches -3.16e-5.
APEX = _spec([(0, 1)], {0: -1}, [({}, "<", 0, {(0, 0): 1})])


@pytest.mark.parametrize("answer, verdict", [
    (diffcheck.Answer("suboptimal", 0.0, [0.0], -1e-5), "agree"),     # its bound between the two
    (diffcheck.Answer("suboptimal", 0.0, [0.0], 1e-3), "disagree"),   # its bound passes its own point
])
def test_a_suboptimal_bound_may_pass_an_optimum_that_leans_on_scips_tolerance(answer, verdict):
    scip = diffcheck.Answer("optimal", -3.16e-5, [3.16e-5])
    assert diffcheck.compare(APEX, answer, scip)[0] == verdict


def test_a_better_claim_needs_its_point_to_hold_it():
    spec = HAND["piecewise-linear jump, maximised"][0]        # x = 1, optimum 3
    scip_low = diffcheck.Answer("optimal", 1.0, [1.0])        # the wrong side of the jump
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 3.0, [1.0]), scip_low)[0] \
        == "scip_error"
    # a feasible point claimed at more than its value, or off the column's bounds
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 4.0, [1.0]), scip_low)[0] \
        == "disagree"
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", 3.0, [1.5]), scip_low)[0] \
        == "disagree"
    semi = HAND["piecewise-linear on a semi-continuous column"][0]     # 9 at x = 0
    assert diffcheck.compare(semi, diffcheck.Answer("optimal", 9.0, [0.0]),
                             diffcheck.Answer("optimal", 5.0, [2.0]))[0] == "scip_error"
    assert diffcheck.compare(semi, diffcheck.Answer("optimal", 7.0, [1.0]),
                             diffcheck.Answer("optimal", 5.0, [2.0]))[0] == "disagree"


# y^2 + x^2 <= t^2 and x^2 <= y^2 over x in [2, 2.5], y, t >= 0, min x:
# 2 at x = y = 2, with t >= sqrt(8)
CHAINED = _spec([(2, 2.5), (0, INF), (0, INF)], {0: 1},
                [({}, "<", 0, {(1, 1): 1, (0, 0): 1, (2, 2): -1}), ({}, "<", 0, {(0, 0): 1, (1, 1): -1})])
# min y with x + y >= 0, x in {0} u [1, 5], y in [0, 10]: 0 at (0, 0)
SEMI_OFF = _spec([(1, 5, "S"), (0, 10)], {1: 1}, [({0: 1, 1: 1}, ">", 0)])
# max x on x^2 <= t^2, t <= 1e6: 1e6
# max x on x^2 <= y z, y <= 5, z <= 1e4: sqrt(5e4)
LOPSIDED = _spec([(-INF, INF), (0, 5), (0, 1e4)], {0: 1}, [({}, "<", 0, {(0, 0): 1, (1, 2): -1})],
                 maximize=True)
FAR_CONE = _spec([(-INF, INF), (0, 1e6)], {0: 1}, [({}, "<", 0, {(0, 0): 1, (1, 1): -1})],
                 maximize=True)


@pytest.mark.parametrize("spec, point, obj, verdict", [
    (CHAINED, [2.0, 2.0, 2.0], 2.0, "disagree"),                    # ||(y, x)|| - t = 0.83
    (CHAINED, [2.0, 2.0, math.sqrt(8)], 2.0, "agree"),
    (CHAINED, [2.0, 2.0 - 1e-4, math.sqrt(8)], 2.0, "disagree"),    # x^2 <= y^2 broken by 4e-4
    (SEMI_OFF, [1e-5, 0.0], 0.0, "disagree"),                       # neither 0 nor in [1, 5]
    (SEMI_OFF, [1.0 - 1e-7, 0.0], 0.0, "agree"),
    # far out along the cone: ||x|| - t = 1e-7, its written excess 0.2
    (FAR_CONE, [1e6, 1e6 - 1e-7], 1e6, "agree"),
    # a rotated cone with unequal sides: x^2 - y z = 2e-3 is 4e-7 of ||L|| - T
    # (T = y + z), within the tolerance
    (LOPSIDED, [math.sqrt(5e4 + 2e-3), 5.0, 1e4], math.sqrt(5e4 + 2e-3), "agree"),
])
def test_an_optimal_point_is_checked_against_quadratic_rows_and_ranges(spec, point, obj, verdict):
    scip = diffcheck.solve_scip(spec)
    assert scip.status == "optimal" and scip.obj == pytest.approx(obj, rel=1e-6, abs=1e-6)
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", obj, point), scip)[0] == verdict


def test_scips_optimum_at_its_infinity_leaves_the_model_undecided():
    # minimize 2y s.t. 2y^2 - x <= 10, x and y free: unbounded along
    # y -> -inf, x = 2y^2; SCIP stops near its infinity
    spec = _spec([(-INF, INF), (-INF, INF)], {1: 2}, [({0: -1}, "<", 10, {(1, 1): 2})])
    far = diffcheck.Answer("optimal", -2e10, [2e20, -1e10])
    assert diffcheck.compare(spec, diffcheck.Answer("inf_or_unbd"), far)[0] == "undecided"
    # a finite answer against it, or a far point with a small objective
    # (an infimum at infinity), is still judged
    assert diffcheck.compare(spec, diffcheck.Answer("optimal", -5.0, [0.0, -2.5]), far)[0] \
        == "disagree"
    # (judged, here, by points far below that small optimum: y = -101,
    # x = 2y^2 - 10 gives -202)
    near_zero = diffcheck.Answer("optimal", 2e-9, [1e9, 1e-9])
    assert diffcheck.compare(spec, diffcheck.Answer("inf_or_unbd"), near_zero)[0] == "scip_error"


UNBOUNDEDNESS = {
    # maximize 3x - 12y^2, y + z >= 8, x free, 0 <= y <= 10, z >= -3
    "unbounded along a free column": (_spec([(-INF, INF), (0, 10), (-3, INF)], {0: 3},
                                            [({1: 1, 2: 1}, ">", 8)], maximize=True,
                                            objq={(1, 1): -12}), "unbounded"),
    # minimize 0.5 (x + y)^2 - 4.99x - 3.52y + 3, x, y >= 0: the flat
    # direction (1, -1) leaves the bounds
    "bounded with a flat direction": (_spec([(0, INF), (0, INF)], {0: -4.99, 1: -3.52},
                                            objq={(0, 0): 0.5, (0, 1): 1, (1, 1): 0.5}),
                                      "bounded"),
    "integer, unbounded": (_spec([(-INF, 2.5, "I"), (0, 1)], {0: 1, 1: 1},
                                 [({0: 1, 1: -1}, "<", 3)]), "unbounded"),
    "infeasible": (HAND["infeasible"][0], "infeasible"),
    "a cone row: no opinion": (HAND["second-order cone"][0], None),
}


@pytest.mark.parametrize("name", UNBOUNDEDNESS)
def test_third_opinion_on_unboundedness(name):
    spec, truth = UNBOUNDEDNESS[name]
    assert scipmodel.unboundedness(spec) == truth


def test_an_infeasible_model_settles_an_infeasible_claim():
    # x0 = 2.55 x1 - 9.77 has no integer solution (2.55 x1 moves in steps
    # of 0.05); SCIP's 'unbounded' would be its own error
    spec = _spec([(-INF, INF, "I"), (-2, INF, "I"), (-INF, INF)], {2: 1},
                 [({0: -1, 1: 2.55}, "=", 9.77)], maximize=True)
    assert scipmodel.unboundedness(spec) == "infeasible"
    assert diffcheck.compare(spec, diffcheck.Answer("infeasible"),
                             diffcheck.Answer("unbounded"))[0] == "scip_error"
    feasible = HAND["semi-continuous on"][0]
    assert diffcheck.compare(feasible, diffcheck.Answer("infeasible"),
                             diffcheck.Answer("optimal", 2.0, [2.0]))[0] == "disagree"


def test_a_feasible_point_settles_an_infeasible_claim_of_scip():
    # max 8x0 + f(x1) + g(x3), x2 >= 12.5, 7x0 - 9x1 + x2 + 8x3 = 62,
    # 4x0 - x1 <= 58: (0, 0, 62, 0) is feasible, and x1 = 4 x0 -> inf (f is
    # flat past 3) raises the objective by 8 per unit: unbounded. SCIP
    # called it infeasible.
    spec = _spec([(-3, INF), (-8, INF), (-INF, INF), (2, 4, "S")], {0: 8},
                 [({2: 2}, ">", 25), ({0: 7, 1: -9, 2: 1, 3: 8}, "=", 62), ({0: 4, 1: -1}, "<", 58)],
                 maximize=True, pwl={1: ([1, 3], [-1, -1]), 3: ([-7, -3, 8], [9, -8, 8])})
    assert scipmodel.point_checks(spec, [0, 0, 62, 0])
    assert diffcheck.compare(spec, diffcheck.Answer("unbounded"),
                             diffcheck.Answer("infeasible"))[0] == "scip_error"
    assert diffcheck.solve_vivazade(spec, diffcheck._env()).status == "unbounded"
    infeasible = HAND["infeasible"][0]
    assert diffcheck.compare(infeasible, diffcheck.Answer("unbounded"),
                             diffcheck.Answer("infeasible"))[0] == "disagree"


def test_an_unbounded_model_settles_an_optimal_claim():
    spec = UNBOUNDEDNESS["unbounded along a free column"][0]
    boxed = diffcheck.Answer("optimal", 3e7, [1e7, 0.0, 8.0])     # a point on a 1e7 box
    scip_says_optimal = diffcheck.Answer("optimal", 30.0, [10.0, 0.0, 8.0])
    assert diffcheck.compare(spec, boxed, scip_says_optimal) == (
        "disagree", "objective: vivazade better, the model is unbounded")
    assert diffcheck.compare(spec, diffcheck.Answer("unbounded"), scip_says_optimal)[0] \
        == "scip_error"
    bounded = UNBOUNDEDNESS["bounded with a flat direction"][0]
    optimum = diffcheck.Answer("optimal", -12.45005, [4.99, 0.0])
    assert diffcheck.compare(bounded, optimum, diffcheck.Answer("unbounded"))[0] == "scip_error"
    assert diffcheck.compare(bounded, diffcheck.Answer("unbounded"),
                             diffcheck.solve_scip(bounded))[0] == "disagree"


def _hang():
    threading.Event().wait()


@pytest.mark.parametrize("fn, args, outcome", [
    (os.abort, (), "crashed"),
    (_hang, (), "hung"),
    (abs, (-3,), 3),
])
def test_a_worker_that_crashes_or_hangs_is_ended_and_named(fn, args, outcome, monkeypatch):
    monkeypatch.setattr(diffcheck, "HANG_SECONDS", 3.0)
    assert diffcheck._in_own_pool(fn, args) == outcome


def test_a_maximised_mip_with_a_concave_term_keeps_its_optimum():
    # 94.74 at (-6, 0, 11, 2, 5, 5, 8, 1): 7*5 + 7*5 + 0.5*8 - 8.63 + 21.37 + 8,
    # every row checked by hand; a form of the concave term that HiGHS's
    # presolve reduced ended OPTIMAL at 90.24
    spec = randmodel.draw("PWL", 72141, 3564)
    got = diffcheck.solve_vivazade(spec, None)
    assert got.status == "optimal" and got.obj == pytest.approx(94.74, abs=1e-6)
