"""Multiple objectives through the solve engine.

objn PRIORITY WEIGHT RELTOL ABSTOL CONSTANT terms...; objectives are numbered
in the order given."""
import pytest

from solve_text import INFEASIBLE, ITERATION_LIMIT, NOT_SUPPORTED, OPTIMAL, solve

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
