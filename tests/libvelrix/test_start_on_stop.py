"""A solve stopped before a point of its own keeps the caller's MIP start
where the start holds the model, and only then."""
import pytest

from solve_text import INTERRUPTED, TIME_LIMIT, solve

# max 5a + 4b + 3c, 2a + 3b + c <= 5, binaries: the optimum is (1, 1, 0) at 9
KNAPSACK = "sense max\nvar 0 1 5 B\nvar 0 1 4 B\nvar 0 1 3 B\nrow < 5 0:2 1:3 2:1\n"


# VRXterminate at the solve's first log line (its banner): the solve stops
# at once, before the library lowers the problem.
AT_ONCE = "terminate_on_log vivazade\n"


def starts(*values):
    return "".join(f"start {j} {v}\n" for j, v in enumerate(values) if v is not None)


@pytest.mark.parametrize("extra, status", [
    (AT_ONCE, INTERRUPTED),                              # stopped before the library lowers it
    ("set TimeLimit 0\n", TIME_LIMIT),                  # no time for any step
    ("set Presolve 0\nset Threads 1\n" + AT_ONCE, INTERRUPTED),
])
def test_a_start_that_holds_is_the_stopped_solves_solution(extra, status):
    r = solve(KNAPSACK + starts(1, 0, 1) + extra)
    assert r.code == 0 and r.status == status
    assert r.solcount == 1 and r.x == [1.0, 0.0, 1.0] and r.objval == 8.0
    assert r.pool == [(8.0, [1.0, 0.0, 1.0])]
    assert r.objbound >= 9.0  # a max problem's bound is never below its optimum


@pytest.mark.parametrize("start, extra", [
    ((1, 1, 1), ""),                       # misses the row
    ((1, None, 1), ""),                    # a column not given
    ((1, 0, 0.5), ""),                     # a binary at a fraction
    ((1, 0, 1), "set Cutoff 8.5\n"),       # worse than the Cutoff admits
    ((1, 0, 1), "var 0 1 0 B\ngen ind 3 1 > 1 1:1\n"),  # misses an indicator: z = 1 => b >= 1
])
def test_a_start_that_misses_the_model_is_not_a_solution(start, extra):
    text = KNAPSACK + extra + starts(*start) + ("start 3 1\n" if "gen ind" in extra else "")
    r = solve(text + AT_ONCE)
    assert r.code == 0 and r.status == INTERRUPTED and r.solcount == 0


def test_a_stopped_multi_objective_solve_keeps_the_start_with_each_objectives_value():
    text = (KNAPSACK + starts(1, 0, 1) + "objn 0 1 0 0 0 0:1 1:1 2:1\nobjn 1 1 0 0 0 0:5 1:4 2:3\n")
    r = solve(text + AT_ONCE)
    assert r.status == INTERRUPTED and r.solcount == 1 and r.x == [1.0, 0.0, 1.0]
    assert r.objnval == [2.0, 8.0] and r.objval == 2.0


def test_a_start_within_a_semi_continuous_columns_domain_is_kept():
    # min -x - y, x semi-continuous in {0} u [2, 4], x + y <= 5, y integer in [0, 3]
    text = "var 2 4 -1 S\nvar 0 3 -1 I\nrow < 5 0:1 1:1\n" + starts(2, 3)
    r = solve(text + AT_ONCE)
    assert r.status == INTERRUPTED and r.solcount == 1 and r.x == [2.0, 3.0] and r.objval == -5.0
    outside = solve("var 2 4 -1 S\nvar 0 3 -1 I\nrow < 5 0:1 1:1\n" + starts(1, 3) + AT_ONCE)
    assert outside.status == INTERRUPTED and outside.solcount == 0
