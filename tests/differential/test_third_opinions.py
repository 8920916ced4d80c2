"""The harness's own faults and its third opinions from points: an error of
the harness leaves a model undecided and never ends a run; a point SCIP's
check accepts and that beats SCIP's optimum, or SCIP's point held in
vivazade's model, settles what the recession-cone opinion cannot (rows
with quadratic terms, semi-continuous columns, piecewise-linear terms).
Every answer below is worked out by hand; SCIP's answers are made up
where the fixture needs a wrong one.
"""
import concurrent.futures as cf
import math

import pytest

import diffcheck
from handmade import spec
import scipmodel
import witness

pytestmark = pytest.mark.differential

INF = math.inf
Answer = diffcheck.Answer

# x0 + x1 >= 5 with x0 <= 3, x1 <= 4 and at most one of them non-zero:
# no point
SOS1_SHORT = spec([(0, 3), (0, 4)], {0: 1}, [({0: 1, 1: 1}, ">", 5)], [(1, [0, 1], [1, 2])])


@pytest.mark.parametrize("point, holds", [
    ([2.0, 3.0], False),        # both members non-zero: SCIP refuses to check it at all
    ([0.0, 4.0], False),        # the row short by 1
    ([3.0, 0.0], False),
])
def test_a_point_breaking_an_sos1_set_is_refused_not_raised(point, holds):
    assert scipmodel.point_checks(SOS1_SHORT, point) is holds


@pytest.mark.parametrize("t", [3300000.1, 250000000.7])
def test_a_far_point_on_a_flat_direction_passes_scips_check(t):
    # minimize (x - y)^2 - x s.t. x - y <= 0: at x = y = t the quadratic
    # terms, of size t^2 (1e13 to 6e16), cancel exactly and the objective
    # is -t; the epigraph row must not fail on the rounding of those terms
    flat = spec([(-INF, INF), (-INF, INF)], {0: -1}, [({0: 1, 1: -1}, "<", 0)],
                objq={(0, 0): 1, (0, 1): -2, (1, 1): 1})
    assert flat.objective([t, t]) == pytest.approx(-t)
    assert scipmodel.point_checks(flat, [t, t])


def _raise(*_):
    raise Exception("SCIP: method cannot be called at this time in solution process!")


def test_an_error_of_the_harness_leaves_the_model_undecided(monkeypatch):
    monkeypatch.setattr(diffcheck, "compare", _raise)
    r = diffcheck.check("LP", 1, 0)
    assert r.verdict == "undecided"
    assert r.cause.startswith(diffcheck.HARNESS_ERROR)
    assert "cannot be called at this time" in r.cause


class _Threads:
    """Workers with threads in place of processes, so that a patched
    check() reaches them."""

    def __init__(self):
        self.pool = cf.ThreadPoolExecutor(2)


def test_a_model_whose_check_raises_does_not_end_the_run(monkeypatch):
    def check(cls, seed, index):
        if index == 1:
            _raise()
        return diffcheck.Result(cls, seed, index, "agree", "", Answer("optimal"),
                                Answer("optimal"), 0.0)

    monkeypatch.setattr(diffcheck, "check", check)
    workers = _Threads()
    try:
        got = {r.index: r for r in diffcheck.run(workers, [("LP", 1, i) for i in range(3)])}
    finally:
        workers.pool.shutdown()
    assert sorted(got) == [0, 1, 2]
    assert [got[i].verdict for i in range(3)] == ["agree", "undecided", "agree"]
    assert "cannot be called at this time" in got[1].cause


# vivazade says UNBOUNDED against SCIP's optimum, on models the recession
# cone opinion leaves alone: (model, SCIP's claimed optimum and point,
# verdict). The unbounded ones are unbounded by hand along the ray named.
UNBOUNDED_AGAINST_OPTIMAL = {
    # max x0, x0 semi-continuous in {0} + [2, inf): x0 -> inf
    "semi-continuous without a bound": (
        spec([(2, INF, "S")], {0: 1}, maximize=True), (5.0, [5.0]), "scip_error"),
    # the same with x0 <= 7: optimum 7, nothing beats it
    "semi-continuous, bounded by a row": (
        spec([(2, INF, "S")], {0: 1}, [({0: 1}, "<", 7)], maximize=True), (7.0, [7.0]),
        "disagree"),
    # max x on x^2 <= y z, y, z >= 0: (x, y, z) = (t, t, t)
    "rotated cone": (spec([(-INF, INF), (0, INF), (0, INF)], {0: 1},
                          [({}, "<", 0, {(0, 0): 1, (1, 2): -1})], maximize=True),
                     (4.0, [4.0, 2.0, 8.0]), "scip_error"),
    # with y <= 2, z <= 8: optimum 4
    "rotated cone, bounded": (spec([(-INF, INF), (0, 2), (0, 8)], {0: 1},
                                   [({}, "<", 0, {(0, 0): 1, (1, 2): -1})], maximize=True),
                              (4.0, [4.0, 2.0, 8.0]), "disagree"),
    # min 0.5 y^2 - x on x^2 <= y z: y = 1, x = t, z = t^2 gives 0.5 - t
    "quadratic objective on a cone": (
        spec([(-INF, INF), (0, INF), (0, INF)], {0: -1}, [({}, "<", 0, {(0, 0): 1, (1, 2): -1})],
             objq={(1, 1): 0.5}), (-3.5, [4.0, 1.0, 16.0]), "scip_error"),
    # max f(x), f through (0, 0), (1, 1) and on with slope 1: x -> inf
    "piecewise-linear past its last point": (
        spec([(0, INF)], {}, maximize=True, pwl={0: ([0, 1], [0, 1])}), (1.0, [1.0]),
        "scip_error"),
    # the same with x <= 3: optimum f(3) = 3
    "piecewise-linear, bounded": (
        spec([(0, 3)], {}, maximize=True, pwl={0: ([0, 1], [0, 1])}), (3.0, [3.0]), "disagree"),
}


@pytest.mark.parametrize("name", UNBOUNDED_AGAINST_OPTIMAL)
def test_a_point_far_beyond_scips_optimum_settles_unbounded(name):
    model, (obj, x), verdict = UNBOUNDED_AGAINST_OPTIMAL[name]
    assert scipmodel.unboundedness(model) is None      # the recession cone opinion is silent
    got, cause = diffcheck.compare(model, Answer("unbounded"), Answer("optimal", obj, x))
    assert got == verdict, cause


def test_a_point_a_little_beyond_scips_optimum_shows_scip_wrong_not_unboundedness():
    # max x0, x0 semi-continuous in {0} + [2, inf), x0 <= 7: SCIP's 6.99 is
    # beaten by 7, but nothing runs away, so UNBOUNDED stays wrong
    model = UNBOUNDED_AGAINST_OPTIMAL["semi-continuous, bounded by a row"][0]
    got, cause = diffcheck.compare(model, Answer("unbounded"), Answer("optimal", 6.99, [6.99]))
    assert got == "disagree"
    assert "not by far" in cause


# vivazade says INFEASIBLE against SCIP's optimum: (model, SCIP's claimed
# optimum and point, verdict, what the cause names).
INFEASIBLE_AGAINST_OPTIMAL = {
    # min x, x semi-continuous in {0} + [2, 5], x >= 0.5: optimum 2
    "SCIP's point holds": (spec([(2, 5, "S")], {0: 1}, [({0: 1}, ">", 0.5)]), (2.0, [2.0]),
                           "disagree", "holds in vivazade's model"),
    # x in [0, 1], x >= 2: no point; SCIP's 1.5 is off x's bounds
    "off a bound": (spec([(0, 1)], {0: 1}, [({0: 1}, ">", 2)]), (1.5, [1.5]), "scip_error",
                    "breaks x0's bounds by 0.5"),
    # SOS1_SHORT: SCIP's (2, 3) has two members non-zero
    "both members of an SOS1 set": (SOS1_SHORT, (2.0, [2.0, 3.0]), "scip_error", "breaks s0 by 2"),
    # x^2 + y^2 <= 1 and x + y >= 2: x + y is at most sqrt(2)
    "a disc and a row": (spec([(-INF, INF), (-INF, INF)], {0: 1},
                              [({}, "<", 1, {(0, 0): 1, (1, 1): 1}), ({0: 1, 1: 1}, ">", 2)]),
                         (1.0, [1.0, 1.0]), "scip_error", "breaks r0 by 1"),
    # x integer in [0, 3], 2x = 3: no integer point; SCIP's 1.5
    "a fractional integer": (spec([(0, 3, "I")], {0: 1}, [({0: 2}, "=", 3)]), (1.5, [1.5]),
                             "scip_error", "breaks x0's integrality by 0.5"),
}


@pytest.mark.parametrize("status", ["infeasible", "inf_or_unbd"])
@pytest.mark.parametrize("name", INFEASIBLE_AGAINST_OPTIMAL)
def test_scips_point_in_vivazades_model_settles_infeasible(name, status):
    model, (obj, x), verdict, named = INFEASIBLE_AGAINST_OPTIMAL[name]
    got, cause = diffcheck.compare(model, Answer(status), Answer("optimal", obj, x))
    assert (got, named in cause) == (verdict, True), cause


@pytest.mark.parametrize("x, holds", [
    ([0.0], True), ([2.0], True), ([5.0], True), ([3.7], True),
    ([1.0], False),     # between zero and the semi-continuous range
    ([5.5], False),     # above it
])
def test_a_point_held_in_vivazades_model(x, holds):
    # x semi-continuous in {0} + [2, 5], no row
    assert diffcheck.holds_in_vivazade(spec([(2, 5, "S")], {0: 1}), x) is holds


# min f(x), f through (0, 3), (2, -1), (4, 5), x in [0, 4]: least -1 at x = 2
V_CURVE = spec([(0, 4)], {}, pwl={0: ([0, 2, 4], [3, -1, 5])})


@pytest.mark.parametrize("solve", ["vivazade", "SCIP"])
@pytest.mark.parametrize("bound, feasible",
                         [(-0.9, True), (-1.0, True), (-1.1, False), (4.0, True)])
def test_the_objective_as_a_row_admits_exactly_the_points_at_least_as_good(solve, bound, feasible):
    wanted = witness.objective_bounded(V_CURVE, bound)
    got = diffcheck.solve_vivazade(wanted, diffcheck._env()) if solve == "vivazade" \
        else diffcheck.solve_scip(wanted)
    assert (got.status == "optimal") is feasible
    if feasible:
        assert V_CURVE.objective(got.x[:1]) <= bound + 1e-6


@pytest.mark.parametrize("x, amount, what", [
    ([0.0, 4.0], 1.0, "r0"),
    ([2.0, 3.0], 2.0, "s0"),
    ([3.5, 1.5], 1.5, "s0"),
    ([0.0, 5.0], 1.0, "x1's bounds"),
])
def test_a_points_worst_breach_is_named(x, amount, what):
    assert witness.breach(SOS1_SHORT, x) == (pytest.approx(amount), what)


# minimize 0.1 x0 + 3 x1 - 9 x2 s.t. 12 x0 + 3 x2 - 0.5 (2 x0 + x2)^2
# >= -49.31 (x1 = 3 folded in), x0 integer <= 14.25, x2 >= 0. With
# s = 2 x0 + x2 the row reads 6 x0 + 3 s - 0.5 s^2 >= -49.31, so x0 >=
# -8.97 and x2 <= 3 + sqrt(12 x0 + 107.62) - 2 x0, which falls as x0
# grows from -8: the optimum is x0 = -8, x2 = 19 + sqrt(11.62),
# 0.1 (-8) + 9 - 9 x2 = -193.4793...
BOUNDED_CONE = spec([(-INF, 14.25, "I"), (3, 3, "I"), (0, INF)], {0: 0.1, 1: 3, 2: -9},
                    [({2: -3}, ">", -67.31, {(0, 0): -2, (0, 1): 4, (0, 2): -2, (1, 1): -2,
                                             (1, 2): 2, (2, 2): -0.5})])
OPTIMUM_X2 = 19 + math.sqrt(11.62)


def test_no_point_beating_vivazades_optimum_in_either_solver_settles_scips_unbounded():
    model, x2 = BOUNDED_CONE, OPTIMUM_X2
    optimum = Answer("optimal", -0.8 + 9 - 9 * x2, [-8.0, 3.0, x2])
    assert model.objective(optimum.x) == pytest.approx(optimum.obj)
    assert diffcheck.compare(model, optimum, Answer("unbounded"))[0] == "scip_error"
    # a point a little short of it is beaten by the optimum: not settled
    short = Answer("optimal", -0.8 + 9 - 9 * 22.35, [-8.0, 3.0, 22.35])
    verdict, cause = diffcheck.compare(model, short, Answer("unbounded"))
    assert verdict == "disagree"
    assert "beats vivazade's optimum" in cause


@pytest.mark.parametrize("past, verdict", [
    (1e-5, "scip_error"),   # r0 broken by 3.4e-5, 3e-8 of its terms (1120)
    (1e-2, "disagree"),     # by 3.4e-2, 3e-5 of them
])
def test_vivazades_optimum_may_break_a_row_by_its_relative_tolerance(past, verdict):
    # the optimum of BOUNDED_CONE with x2 a little past it: SCIP's check
    # refuses the point, which the outer approximation's row tolerance
    # (relative to the row's terms) admits up to 1e-6
    x = [-8.0, 3.0, OPTIMUM_X2 + past]
    assert not scipmodel.point_checks(BOUNDED_CONE, x)
    got, cause = diffcheck.compare(BOUNDED_CONE, Answer("optimal", BOUNDED_CONE.objective(x), x),
                                   Answer("unbounded"))
    assert got == verdict, cause
