"""Linear programs through the solve engine: optimum, duals, basis, statuses."""
import pytest

from solve_text import (CUTOFF, INFEASIBLE, ITERATION_LIMIT, NOT_SUPPORTED, OPTIMAL,
                        TIME_LIMIT, UNBOUNDED, isnan, solve)

# max x + y  s.t.  x + 2y <= 4,  3x + y <= 6,  x, y >= 0.
# Both rows bind: x = 1.6, y = 1.2, objective 2.8.  Duals from
# y1 + 3 y2 = 1, 2 y1 + y2 = 1: y1 = 0.4, y2 = 0.2 (positive: maximizing
# and relaxing a <= row helps).
MAX_LP = """
sense max
var 0 inf 1
var 0 inf 1
row < 4 0:1 1:2
row < 6 0:3 1:1
"""

# min 2x + 3y  s.t.  x + y >= 4,  x + 3y >= 6,  x, y >= 0.
# Vertices (6,0): 12, (0,4): 12, (3,1): 9 -> optimum 9 at (3, 1).
# Duals: y1 + y2 = 2, y1 + 3 y2 = 3 -> y1 = 1.5, y2 = 0.5.
MIN_LP = """
var 0 inf 2
var 0 inf 3
row > 4 0:1 1:1
row > 6 0:1 1:3
"""


def test_max_lp_solution_duals_and_basis():
    r = solve(MAX_LP)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(2.8)
    assert r.x == pytest.approx([1.6, 1.2])
    assert r.pi == pytest.approx([0.4, 0.2])
    assert r.rc == pytest.approx([0.0, 0.0], abs=1e-9)
    assert r.slack == pytest.approx([0.0, 0.0], abs=1e-9)
    assert r.vbasis == [0, 0]  # both columns basic
    assert r.cbasis == [-1, -1]  # both rows at their bound
    assert r.objbound == pytest.approx(2.8)
    assert not r.ismip and not r.isqp
    assert r.solcount == 1 and r.pool[0][0] == pytest.approx(2.8)


def test_min_lp_with_greater_rows_has_nonnegative_duals():
    r = solve(MIN_LP)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(9.0)
    assert r.x == pytest.approx([3.0, 1.0])
    assert r.pi == pytest.approx([1.5, 0.5])


def test_column_at_upper_bound_and_objective_constant():
    # max 3x + y + 10  s.t.  x + y <= 4,  0 <= x <= 1,  y >= 0.
    # x goes to its bound 1, y fills the row: y = 3; objective 3 + 3 + 10 = 16.
    # y basic prices the row at 1; x's reduced cost 3 - 1 = 2.
    r = solve("sense max\nobjcon 10\nvar 0 1 3\nvar 0 inf 1\nrow < 4 0:1 1:1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(16.0)
    assert r.x == pytest.approx([1.0, 3.0])
    assert r.pi == pytest.approx([1.0])
    assert r.rc == pytest.approx([2.0, 0.0], abs=1e-9)
    assert r.vbasis == [-2, 0]  # x non-basic at its upper bound


def test_slack_is_rhs_minus_activity():
    # min x  s.t.  x >= 2 (binds: slack 0),  x <= 10 (slack 10 - 2 = 8)
    r = solve("var -inf inf 1\nrow > 2 0:1\nrow < 10 0:1\n")
    assert r.x == pytest.approx([2.0])
    assert r.slack == pytest.approx([0.0, 8.0])


@pytest.mark.parametrize("lb", ["-1e100", "-inf", "-1e300"])
def test_infinite_lower_bounds(lb):
    # min x  s.t.  x >= -5: only the row stops x, whatever spelling the
    # infinite bound has.
    r = solve(f"var {lb} 1e100 1\nrow > -5 0:1\n")
    assert r.status == OPTIMAL and r.x == pytest.approx([-5.0])


@pytest.mark.parametrize("method", [-1, 0, 1, 2])
@pytest.mark.parametrize("presolve", [-1, 0, 1])
def test_every_method_and_presolve_reaches_the_optimum(method, presolve):
    r = solve(MIN_LP + f"set Method {method}\nset Presolve {presolve}\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(9.0, rel=1e-7)
    assert r.x == pytest.approx([3.0, 1.0], rel=1e-6, abs=1e-6)


@pytest.mark.parametrize("text, status", [
    ("var 0 1 1\nrow > 2 0:1\n", INFEASIBLE),              # x <= 1 and x >= 2
    ("var 2 1 0\n", INFEASIBLE),                           # lb above ub
    ("sense max\nvar 0 inf 1\nrow > 2 0:1\n", UNBOUNDED),  # x grows freely
    ("row > 1\n", INFEASIBLE),                             # 0 >= 1 without columns
])
def test_infeasible_and_unbounded(text, status):
    r = solve(text)
    assert r.code == 0 and r.status == status
    assert r.solcount == 0 and "x" not in r and isnan(r.objval)


def test_empty_model_is_optimal_at_its_constant():
    r = solve("objcon 3\nrow < 1\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(3.0)


@pytest.mark.parametrize("cutoff, status", [(8.0, CUTOFF), (10.0, OPTIMAL)])
def test_cutoff(cutoff, status):
    # optimum 9: a cutoff of 8 asks for better than 9 and must refuse it.
    r = solve(MIN_LP + f"set Cutoff {cutoff}\n")
    assert r.status == status
    assert (r.solcount == 0) == (status == CUTOFF)


def larger_lp():
    # 60 x 80 dense-ish LP that needs many simplex iterations
    import random
    rnd = random.Random(3)
    text = "sense max\n" + "".join(f"var 0 inf {rnd.randint(1, 20)}\n" for _ in range(80))
    for _ in range(60):
        terms = " ".join(f"{j}:{rnd.randint(1, 9)}" for j in range(80) if rnd.random() < 0.5)
        text += f"row < {rnd.randint(50, 100)} {terms}\n"
    return text + "set Presolve 0\n"


@pytest.mark.parametrize("setting, status", [
    ("IterationLimit 3", ITERATION_LIMIT),
    ("TimeLimit 0", TIME_LIMIT),
])
def test_limits(setting, status):
    r = solve(larger_lp() + f"set {setting}\n")
    assert r.code == 0 and r.status == status


def test_log_goes_to_the_log_function_only_with_output_flag():
    with_log = solve(MAX_LP + "set OutputFlag 1\n")
    assert any("rows" in line for line in with_log.log)
    assert solve(MAX_LP + "set OutputFlag 0\n").log == []


def test_maximizing_log_shows_the_objective_in_its_own_sense():
    r = solve(MAX_LP + "set OutputFlag 1\n")
    assert any("Objective value" in line and "2.8" in line and "-2.8" not in line for line in r.log)


@pytest.mark.parametrize("text, code, words", [
    ("var 0 1 1\nrow < 1 5:1\n", 10006, "Index 5 out of range"),
    ("var 0 1 1\nrow ! 1 0:1\n", 10003, "sense"),
    ("var 0 1 1 X\n", 10003, "variable type"),
])
def test_refused_problems(text, code, words):
    r = solve(text)
    assert r.code == code and words in r.error
    assert r.status == 1  # LOADED: nothing was solved


@pytest.mark.parametrize("terms, x", [
    ("0:1 0:2", 4 / 3),   # x + 2x <= 4  ->  x = 4/3
    ("0:1 0:0", 4.0),     # x + 0x <= 4  ->  x = 4
    ("0:3 1:1 0:-1", 2.0),  # 3x + y - x <= 4 with y >= 0  ->  2x <= 4
])
def test_repeated_columns_in_a_row_add_up(terms, x):
    r = solve(f"sense max\nvar 0 10 1\nvar 0 10 0\nrow < 4 {terms}\n")
    assert r.status == OPTIMAL and r.x[0] == pytest.approx(x)
