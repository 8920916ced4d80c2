"""Multiple objectives through the solve engine.

objn PRIORITY WEIGHT RELTOL ABSTOL CONSTANT terms...; objectives are numbered
in the order given."""
import pytest

from solve_text import INFEASIBLE, ITERATION_LIMIT, NODE_LIMIT, NOT_SUPPORTED, OPTIMAL, solve

# x in [0, 4], y in [0, 10], x + y <= 10
BOX = "var 0 4 0\nvar 0 10 0\nrow < 10 0:1 1:1\n"
# x, y in [0, 10], x + y <= 10
SQUARE = "var 0 10 0\nvar 0 10 0\nrow < 10 0:1 1:1\n"


@pytest.mark.parametrize("objectives, objnval, x", [
    # maximize x + y first (10, with x = 4, y = 6), then -y: y stays 6
    ("objn 2 1 0 0 0 0:1 1:1\nobjn 1 1 0 0 0 1:-1\n", [10, -6], [4, 6]),
    # the other way round: -y first (y = 0), then x + y: x = 4
    ("objn 1 1 0 0 0 0:1 1:1\nobjn 2 1 0 0 0 1:-1\n", [4, 0], [4, 0]),
])
def test_priorities_decide_the_order(objectives, objnval, x):
    r = solve("sense max\n" + BOX + objectives)
    assert r.code == 0 and r.status == OPTIMAL and r.ismultiobj
    assert r.objnval == pytest.approx(objnval)
    assert r.x == pytest.approx(x)
    assert r.objval == pytest.approx(objnval[0])  # ObjVal is objective 0


@pytest.mark.parametrize("reltol, abstol, first", [
    # max x + y (10), then max -x - 2y, i.e. least x + 2y: x takes all of
    # the allowed x + y >= 10 - d, so objective 0 ends at 10 - d
    (0.0, 2.0, 8.0),   # d = abstol
    (0.1, 0.0, 9.0),   # d = 0.1 * 10
    (0.1, 0.5, 9.0),   # d = max(0.5, 1)
    (0.1, 3.0, 7.0),   # d = max(3, 1)
])
def test_degradation_tolerances(reltol, abstol, first):
    r = solve("sense max\n" + SQUARE +
              f"objn 2 1 {reltol} {abstol} 0 0:1 1:1\nobjn 1 1 0 0 0 0:-1 1:-2\n")
    assert r.status == OPTIMAL
    assert r.objnval == pytest.approx([first, -first])
    assert r.x == pytest.approx([first, 0.0])


def test_degradation_when_minimizing():
    # min x + y with x + y >= 2 (value 2), abstol 1 allows up to 3;
    # then min -y: y = 3, x = 0.
    r = solve("var 0 10 0\nvar 0 10 0\nrow > 2 0:1 1:1\n"
              "objn 5 1 0 1 0 0:1 1:1\nobjn 0 1 0 0 0 1:-1\n")
    assert r.objnval == pytest.approx([3.0, -3.0])
    assert r.x == pytest.approx([0.0, 3.0])


@pytest.mark.parametrize("w1, objnval, x", [
    (2.0, [0, 10], [0, 10]),    # blended x + 2y: all on y
    (-1.0, [10, 0], [10, 0]),   # blended x - y: all on x
])
def test_same_priority_is_blended_by_weight(w1, objnval, x):
    r = solve("sense max\n" + SQUARE + f"objn 0 1 0 0 0 0:1\nobjn 0 {w1} 0 0 0 1:1\n")
    assert r.objnval == pytest.approx(objnval)
    assert r.x == pytest.approx(x)


def test_objective_constants_count():
    # max x + y + 5 over SQUARE: 15; second objective 7 - x with x + y = 10
    # kept: x = 0, value 7
    r = solve("sense max\n" + SQUARE + "objn 1 1 0 0 5 0:1 1:1\nobjn 0 1 0 0 7 0:-1\n")
    assert r.objnval == pytest.approx([15.0, 7.0])


def test_integer_levels():
    # integers, 2x + 2y <= 7: max x + y = 3; then max y - x: (0, 3)
    r = solve("sense max\nvar 0 10 0 I\nvar 0 10 0 I\nrow < 7 0:2 1:2\n"
              "objn 1 1 0 0 0 0:1 1:1\nobjn 0 1 0 0 0 0:-1 1:1\n")
    assert r.status == OPTIMAL and r.ismip
    assert r.objnval == pytest.approx([3.0, 3.0])
    assert r.x == pytest.approx([0.0, 3.0])


def test_infeasible_multiobjective_model():
    r = solve("var 0 1 0\nrow > 2 0:1\nobjn 1 1 0 0 0 0:1\nobjn 0 1 0 0 0 0:-1\n")
    assert r.status == INFEASIBLE and r.solcount == 0 and "objnval" not in r


@pytest.mark.parametrize("extra, words", [
    ("q 0 0 1\n", "quadratic"),
    ("pwl 0 0:0 1:1\n", "piecewise-linear"),
])
def test_unsupported_combinations(extra, words):
    r = solve(SQUARE + extra + "objn 1 1 0 0 0 0:1\nobjn 0 1 0 0 0 1:1\n")
    assert r.code == NOT_SUPPORTED and words in r.error


def test_settings_of_a_later_level_apply_to_it_alone():
    # The first level (max x + y = 10) solves normally; the second may not
    # iterate, stops at its limit and keeps a point optimal for the first.
    r = solve("sense max\n" + BOX + "set Presolve 0\n"
              "objn 2 1 0 0 0 0:1 1:1\nobjn 1 1 0 0 0 1:-1\nlevelset 1 IterationLimit 0\n")
    assert r.status == ITERATION_LIMIT
    assert r.objnval[0] == pytest.approx(10.0)


def test_settings_of_the_first_level():
    r = solve("sense max\n" + BOX + "set Presolve 0\n"
              "objn 2 1 0 0 0 0:1 1:1\nobjn 1 1 0 0 0 1:-1\nlevelset 0 IterationLimit 0\n")
    assert r.status == ITERATION_LIMIT


# Five integer columns in [0, 3]; 3x0 + 5x1 + 2x2 + 4x3 + 6x4 <= 19 and
# x0 + ... + x4 >= 3.  VALUE (maximised) and SPREAD = x4 - x1, enumerated.
PACK = ("sense max\n" + "var 0 3 0 I\n" * 5 + "row < 19 0:3 1:5 2:2 3:4 4:6\nrow > 3 0:1 1:1 2:1 3:1 4:1\n")
VALUE, SPREAD = [4, 7, 3, 5, 8], [0, -1, 0, 0, 1]


def pack_points():
    import itertools
    for x in itertools.product(range(4), repeat=5):
        if sum(a * v for a, v in zip((3, 5, 2, 4, 6), x)) <= 19 and sum(x) >= 3:
            yield x


def value_of(c, x):
    return sum(a * v for a, v in zip(c, x))


def terms(c):
    return " ".join(f"{j}:{a}" for j, a in enumerate(c) if a)


def assert_gap(r):
    gap = abs(r.objbound - r.objval) / abs(r.objval)
    assert r.mipgap == pytest.approx(gap, abs=1e-12)


def test_objective_zero_first_has_its_levels_bound():
    """Objective 0 (VALUE) is the first level: its search's bound holds for
    it over every point; the level after it moves no further than its
    tolerance (abstol 2)."""
    best = max(value_of(VALUE, x) for x in pack_points())
    r = solve(PACK + f"objn 2 1 0 2 0 {terms(VALUE)}\nobjn 1 1 0 0 0 {terms(SPREAD)}\n")
    assert r.status == OPTIMAL and r.ismip
    assert best - 2 - 1e-6 <= r.objval <= best + 1e-6
    assert best - 1e-6 <= r.objbound <= best * (1 + 1e-4) + 1e-6  # within the level's gap
    assert_gap(r)


def test_objective_zero_below_another_has_the_bound_over_what_that_level_admits():
    """SPREAD first (its best, 3, kept within abstol 1), then VALUE: the
    bound holds for VALUE over the points with SPREAD >= 2, and ObjVal
    meets it within the gap."""
    top = max(value_of(SPREAD, x) for x in pack_points())
    best = max(value_of(VALUE, x) for x in pack_points() if value_of(SPREAD, x) >= top - 1)
    assert best < max(value_of(VALUE, x) for x in pack_points())  # the first level holds it back
    r = solve(PACK + f"objn 1 1 0 0 0 {terms(VALUE)}\nobjn 2 1 0 1 0 {terms(SPREAD)}\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(best, abs=1e-6)
    assert best - 1e-6 <= r.objbound <= best * (1 + 1e-4) + 1e-6
    assert_gap(r)


def test_objective_zero_blended_with_another_has_no_bound_of_its_own():
    """VALUE and SPREAD blended in one level: the level's bound is the
    blend's; alone VALUE has none (+inf maximising), and MIPGap is inf."""
    r = solve(PACK + f"objn 1 1 0 0 0 {terms(VALUE)}\nobjn 1 3 0 0 0 {terms(SPREAD)}\n")
    assert r.status == OPTIMAL and r.solcount >= 1
    assert r.objbound == float("inf") and r.mipgap == float("inf")


def knapsack_levels(items=50, seed=3):
    """A strongly correlated 0-1 knapsack (values the weights plus 100),
    which a search does not settle at its root, as the first level (VALUE,
    maximised) and a second level; the knapsack's optimum by dynamic
    programming over the weights."""
    import random
    rnd = random.Random(seed)
    w = [rnd.randint(100, 1000) for _ in range(items)]
    v = [wi + 100 for wi in w]
    cap = sum(w) // 2
    best = [0] * (cap + 1)
    for wi, vi in zip(w, v):
        for c in range(cap, wi - 1, -1):
            best[c] = max(best[c], best[c - wi] + vi)
    text = ("sense max\n" + "var 0 1 0 B\n" * items + f"row < {cap} {terms(w)}\n"
            + f"objn 2 1 0 0 0 {terms(v)}\nobjn 1 1 0 0 0 0:1\n")
    return text, best[cap]


@pytest.mark.parametrize("limit, status", [("NodeLimit 1", NODE_LIMIT), ("IterationLimit 30", ITERATION_LIMIT)])
def test_a_limit_in_the_first_level_leaves_its_bound(limit, status):
    text, best = knapsack_levels()
    r = solve(text + f"set {limit}\n")
    assert r.code == 0 and r.status == status and r.solcount >= 1
    assert r.objbound >= best - 1e-6  # no point beats it
    assert r.objval <= best + 1e-6
    assert_gap(r)
