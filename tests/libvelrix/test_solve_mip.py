"""Mixed-integer programs through the solve engine."""
import itertools

import pytest

from solve_text import (CUTOFF, INF_OR_UNBD, INFEASIBLE, ITERATION_LIMIT, NODE_LIMIT,
                        NOT_SUPPORTED, OPTIMAL, SOLUTION_LIMIT, TIME_LIMIT, UNBOUNDED,
                        USER_OBJ_LIMIT, knapsack, market_split, solve)


def knapsack_optimum(w, v, cap):
    # exact dynamic programme over the capacity
    best = [0] * (cap + 1)
    for wi, vi in zip(w, v):
        for c in range(cap, wi - 1, -1):
            best[c] = max(best[c], best[c - wi] + vi)
    return best[cap]


def test_small_knapsack():
    # max 5a + 4b + 3c  s.t.  2a + 3b + c <= 5, binaries.
    # Feasible sets: {a,b} w5 v9, {a,c} w3 v8, {b,c} w4 v7, {a,b,c} w6 too heavy.
    r = solve("sense max\nvar 0 1 5 B\nvar 0 1 4 B\nvar 0 1 3 B\nrow < 5 0:2 1:3 2:1\n")
    assert r.status == OPTIMAL and r.ismip
    assert r.objval == pytest.approx(9.0)
    assert r.x == pytest.approx([1.0, 1.0, 0.0])
    assert r.mipgap <= 1e-4
    assert r.objbound >= 9.0 - 1e-6


def test_general_integers_round_below_the_relaxation():
    # max x + y  s.t.  2x + 2y <= 7, integers >= 0: relaxation 3.5, integer optimum 3.
    r = solve("sense max\nvar 0 inf 1 I\nvar 0 inf 1 I\nrow < 7 0:2 1:2\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(3.0)
    assert sum(r.x) == pytest.approx(3.0)
    assert all(abs(v - round(v)) < 1e-9 for v in r.x)


@pytest.mark.parametrize("text, objval, x0", [
    # x in {0} u [2, 5], x >= 1  ->  x = 2
    ("var 2 5 1 S\nrow > 1 0:1\n", 2.0, 2.0),
    # min 2x + y, x + y >= 1, x in {0} u [3, 5], y in [0, 10]:
    # x = 3 costs 6, x = 0 with y = 1 costs 1  ->  zero is allowed and best
    ("var 3 5 2 S\nvar 0 10 1\nrow > 1 0:1 1:1\n", 1.0, 0.0),
    # semi-continuous with an infinite upper bound: x in {0} u [2, inf), x >= 1
    ("var 2 inf 1 S\nrow > 1 0:1\n", 2.0, 2.0),
    # semi-integer x in {0} u {2, ..., 8}, x >= 2.5  ->  3
    ("var 2 8 1 N\nrow > 2.5 0:1\n", 3.0, 3.0),
    # max x, semi-continuous x in {0} u [1, 4], x <= 3.5  ->  3.5 (not integral)
    ("sense max\nvar 1 4 1 S\nrow < 3.5 0:1\n", 3.5, 3.5),
    # zero inside the range: x in [-2, 5] plainly, min x -> -2
    ("var -2 5 1 S\n", -2.0, -2.0),
    # a negative range: x in {0} u [-3, -1]
    ("var -3 -1 1 S\n", -3.0, -3.0),                  # min x -> -3
    ("sense max\nvar -3 -1 1 S\n", 0.0, 0.0),        # max x -> 0
    ("sense max\nvar -3 -1 1 S\nrow < -0.5 0:1\n", -1.0, -1.0),  # nonzero forced: -1
    # semi-integer, negative: x in {0} u {-3, -2}, x <= -0.5, min x -> -3
    ("var -3.5 -1.5 1 N\nrow < -0.5 0:1\n", -3.0, -3.0),
])
def test_semi_continuous_and_semi_integer(text, objval, x0):
    r = solve(text)
    assert r.status == OPTIMAL and r.ismip
    assert r.objval == pytest.approx(objval)
    assert r.x[0] == pytest.approx(x0)


def test_negative_semi_continuous_range_needs_a_finite_lower_bound():
    r = solve("var -inf -1 1 S\n")
    assert r.code == NOT_SUPPORTED and "column 0" in r.error and "lower bound" in r.error


def test_knapsack_optimum_and_solution_pool():
    text, w, v, cap = knapsack()
    r = solve(text + "set Presolve 0\nset PoolSolutions 4\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(knapsack_optimum(w, v, cap))
    assert 1 <= r.solcount <= 4 and len(r.pool) == r.solcount
    assert r.pool[0] == (pytest.approx(r.objval), pytest.approx(r.x))
    objs = [obj for obj, _ in r.pool]
    assert objs == sorted(objs, reverse=True)  # best first when maximizing
    for obj, x in r.pool:
        assert sum(wi * xi for wi, xi in zip(w, x)) <= cap + 1e-6
        assert obj == pytest.approx(sum(vi * xi for vi, xi in zip(v, x)))


def test_pool_of_one_keeps_only_the_best():
    text, w, v, cap = knapsack()
    r = solve(text + "set Presolve 0\nset PoolSolutions 1\n")
    assert r.solcount == 1 and r.pool[0][0] == pytest.approx(knapsack_optimum(w, v, cap))


@pytest.mark.parametrize("setting, status", [
    ("SolutionLimit 1", SOLUTION_LIMIT),
    ("BestObjStop 100", USER_OBJ_LIMIT),  # any solution worth 100 is enough
    ("BestBdStop 1000", USER_OBJ_LIMIT),  # the bound is below 1000 from the start
])
def test_early_stops_keep_a_feasible_solution(setting, status):
    text, w, v, cap = knapsack()
    r = solve(text + f"set Presolve 0\nset {setting}\n")
    assert r.status == status
    if setting.startswith("BestObjStop"):
        assert r.objval >= 100
    if r.solcount:
        assert sum(wi * xi for wi, xi in zip(w, r.x)) <= cap + 1e-6
        assert r.objval == pytest.approx(sum(vi * xi for vi, xi in zip(v, r.x)))
        assert r.objval <= r.objbound + 1e-6
        gap = abs(r.objbound - r.objval) / abs(r.objval)
        assert r.mipgap == pytest.approx(gap)


# Six integer columns and three equality rows with no integer point (found by
# a seeded random search, checked by enumeration below): HiGHS's search
# reaches an infinite dual bound, which must not count as reaching a stop
# limit, set or not.
INFEASIBLE_EQUALITIES = (
    [(-2, 2, -5), (-1, 3, 4), (-2, 3, -1), (-3, 4, 5), (-1, 2, -3), (-3, 2, 5)],
    [((-5, 8, 6, 8, 3, 2), 7), ((1, 2, -9, -4, 7, 9), 6), ((3, -5, -4, -9, 8, -4), 2)])


def test_the_equalities_have_no_integer_point():
    cols, rows = INFEASIBLE_EQUALITIES
    for x in itertools.product(*(range(lb, ub + 1) for lb, ub, _ in cols)):
        assert any(sum(a * v for a, v in zip(coef, x)) != rhs for coef, rhs in rows)


@pytest.mark.parametrize("sense", ["min", "max"])
@pytest.mark.parametrize("setting", ["", "set BestBdStop 1e6\n", "set BestObjStop -1e6\n"])
def test_an_infeasible_search_is_no_objective_limit(sense, setting):
    cols, rows = INFEASIBLE_EQUALITIES
    text = f"sense {sense}\n" + "".join(f"var {lb} {ub} {c} I\n" for lb, ub, c in cols)
    text += "".join(f"row = {rhs} " + " ".join(f"{j}:{a}" for j, a in enumerate(coef)) + "\n"
                    for coef, rhs in rows)
    if sense == "max":
        setting = setting.replace("1e6", "-1e6") if "Bd" in setting else setting.replace("-1e6", "1e6")
    r = solve(text + setting)
    assert r.code == 0 and r.status == INFEASIBLE and r.solcount == 0


@pytest.mark.parametrize("setting, status", [
    ("NodeLimit 20", NODE_LIMIT),
    ("TimeLimit 0.2", TIME_LIMIT),
    ("IterationLimit 200", ITERATION_LIMIT),  # simplex iterations over the whole search
])
def test_search_limits_on_a_hard_model(setting, status):
    text, _ = market_split()
    r = solve(text + f"set {setting}\n")
    assert r.code == 0 and r.status == status


@pytest.mark.parametrize("kind", ["start", "hint"])
def test_start_values_give_a_solution_before_any_search(kind):
    # A hard model whose only known solution is the given point; with no
    # time at all, the point itself is the answer.
    point = [(j * 7) % 3 % 2 for j in range(40)]
    text, a = market_split(feasible_point=point)
    text += "".join(f"{kind} {j} {point[j]}\n" for j in range(40))
    r = solve(text + "set TimeLimit 0\n")
    assert r.status == TIME_LIMIT and r.solcount >= 1
    for row in a:
        assert sum(c * x for c, x in zip(row, r.x)) == pytest.approx(
            sum(c * x for c, x in zip(row, point)))


@pytest.mark.parametrize("text, statuses", [
    ("var 0 10 0 I\nrow = 3 0:2\n", {INFEASIBLE}),        # 2x = 3 has no integer x
    # min -x, x integer >= 1: unbounded; without a feasible point the MIP
    # search may only tell "infeasible or unbounded"
    ("var 0 inf -1 I\nrow > 1 0:1\n", {INF_OR_UNBD, UNBOUNDED}),
])
def test_mip_without_optimum(text, statuses):
    r = solve(text)
    assert r.status in statuses and r.solcount == 0


@pytest.mark.parametrize("cutoff, status", [(10.0, CUTOFF), (8.0, OPTIMAL)])
def test_mip_cutoff(cutoff, status):
    # small knapsack above: optimum 9; maximizing, a cutoff of 10 refuses it
    r = solve("sense max\nvar 0 1 5 B\nvar 0 1 4 B\nvar 0 1 3 B\nrow < 5 0:2 1:3 2:1\n"
              f"set Cutoff {cutoff}\n")
    assert r.status == status
    assert (r.solcount == 0) == (status == CUTOFF)


def test_violations_are_those_of_the_returned_point():
    # A loose integrality tolerance lets the solver stop on slightly
    # fractional points; the reported figures must be the point's own.
    text, w, v, cap = knapsack()
    r = solve(text + "set IntFeasTol 0.1\nset FeasibilityTol 1e-3\n")
    assert r.intvio == pytest.approx(max(abs(x - round(x)) for x in r.x), abs=1e-12)
    over = sum(wi * xi for wi, xi in zip(w, r.x)) - cap
    assert r.constrvio == pytest.approx(max(over, 0.0), abs=1e-9)
    assert r.boundvio == pytest.approx(max(max(-x, x - 1, 0.0) for x in r.x), abs=1e-12)


@pytest.mark.parametrize("seed", range(6))
@pytest.mark.parametrize("tol, focus", [(1e-3, 0), (0.1, 0), (0.1, 1)])
def test_loose_integrality_tolerance_still_gives_the_whole_number_optimum(seed, tol, focus):
    # HiGHS may stop on a point whose binaries are fractions within IntFeasTol
    # (0.06 of an item's value and weight); the answer is the knapsack's own
    # optimum, worked out by dynamic programming, at a point that stays
    # within the capacity with every binary rounded.  IntegralityFocus 1
    # asks for the binaries exactly whole.
    text, w, v, cap = knapsack(seed=seed)
    r = solve(text + f"set IntFeasTol {tol}\nset IntegralityFocus {focus}\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(knapsack_optimum(w, v, cap), abs=1e-6)
    whole = [round(x) for x in r.x]
    if focus:
        assert r.x == whole and r.intvio == 0.0
    assert sum(wi * xi for wi, xi in zip(w, whole)) <= cap
    assert sum(vi * xi for vi, xi in zip(v, whole)) == pytest.approx(r.objval, abs=1e-6)


def test_threads_and_seed_do_not_change_the_optimum():
    text, w, v, cap = knapsack()
    r = solve(text + "set Threads 1\nset Seed 7\n")
    assert r.objval == pytest.approx(knapsack_optimum(w, v, cap))


@pytest.mark.parametrize("text, objval, x", [
    # x in {0} u [2, inf), min x, x >= 3: the row alone sets x = 3.
    ("var 2 inf 1 S\nrow > 3 0:1\n", 3.0, [3.0]),
    # x in {0} u [2, 1e9]: min x, x >= 250000 -> 250000, far above 1e5.  No
    # cap may cut the range short (that made the model "infeasible").
    ("var 2 1e9 1 S\nrow > 250000 0:1\n", 250000.0, [250000.0]),
    # min -y, x >= 1e6 y, y binary, x in {0} u [2, 1e9]: y = 1 needs
    # x = 1e6 and is worth -1; y = 0, x = 0 is worth only 0.
    ("var 2 1e9 0 S\nvar 0 1 -1 B\nrow > 0 0:1 1:-1e6\n", -1.0, [1e6, 1.0]),
    # max -x + y, y <= x, y <= 10, x in {0} u [2, inf): y = x = 10 gives 0,
    # as does x = y = 0; going beyond 1e5 only costs.
    ("sense max\nvar 2 inf -1 S\nvar 0 10 1\nrow < 0 1:1 0:-1\n", 0.0, None),
    # semi-integer x in {0} u {150000, ..., 400000}, min x, x >= 200000.5 -> 200001
    ("var 150000 400000 1 N\nrow > 200000.5 0:1\n", 200001.0, [200001.0]),
])
def test_semi_continuous_with_large_upper_bounds(text, objval, x):
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(objval)
    if x is not None:
        assert r.x == pytest.approx(x)


@pytest.mark.parametrize("text", [
    # max x, x in {0} u [2, inf): unbounded, yet no point beyond a cap can
    # be handed back; it must not come out as "optimal" at the cap.
    "sense max\nvar 2 inf 1 S\n",
    # max x, x <= 200000, x in {0} u [2, inf): optimum 200000
    "sense max\nvar 2 inf 1 S\nrow < 200000 0:1\n",
    # min -y, x >= 1e6 y, y binary, x in {0} u [2, inf): y = 1, x = 1e6
    # is worth -1 (optimum 0 would be wrong)
    "var 2 inf 0 S\nvar 0 1 -1 B\nrow > 0 0:1 1:-1e6\n",
])
def test_semi_continuous_beyond_a_cap_is_never_answered_wrongly(text):
    r = solve(text)
    if r.code == 0:
        # the true answers: unbounded, 200000, -1
        if r.status == OPTIMAL:
            assert r.objval == pytest.approx(-1.0 if "B" in text else 200000.0)
        else:
            assert r.status in (UNBOUNDED, INF_OR_UNBD) and "row" not in text
    else:
        assert r.code == NOT_SUPPORTED
        assert "semi-continuous column 0" in r.error and "finite upper bound" in r.error


@pytest.mark.parametrize("seed", [2, 3, 5])
@pytest.mark.parametrize("above", [False, True])
def test_cutoff_within_a_wide_gap(seed, above):
    # A loose MIPGap lets the search stop on a weak solution.  When that
    # solution is worse than the cutoff while the bound still allows better
    # ones, "cutoff" would claim that nothing beats the cutoff: false when
    # the true optimum (exact dynamic programme) does.  Maximizing, a cutoff
    # half a unit below the optimum must give the optimum itself (the only
    # better values are integers >= the optimum); half a unit above, none.
    text, w, v, cap = knapsack(items=40, seed=seed)
    best = knapsack_optimum(w, v, cap)
    cutoff = best + 0.5 if above else best - 0.5
    r = solve(text + f"set MIPGap 0.5\nset Presolve 0\nset Cutoff {cutoff}\n")
    if above:
        assert r.status == CUTOFF and r.solcount == 0
    else:
        assert r.status == OPTIMAL and r.objval == pytest.approx(best)
        assert sum(wi * xi for wi, xi in zip(w, r.x)) <= cap + 1e-6
        assert all(obj > cutoff for obj, _ in r.pool)


@pytest.mark.parametrize("extra, words", [
    ("var 0 1 1 B\nsos 1 0:1 1:2\n", "SOS member"),
    ("pwl 0 2:0 4:1\n", "piecewise-linear"),
    ("objn 1 1 0 0 0 0:1\nobjn 0 1 0 0 0 0:-1\n", "multiple objectives"),
])
def test_semi_continuous_without_upper_bound_refused_where_it_cannot_be_checked(extra, words):
    # x in {0} u [2, inf): the part beyond the cap cannot be ruled out when
    # x also sits in an SOS set, carries a piecewise-linear term or meets
    # several objectives; refused, never answered from the capped range.
    r = solve("sense max\nvar 2 inf 1 S\n" + extra)
    assert r.code == NOT_SUPPORTED
    assert "semi-continuous column without a finite upper bound" in r.error and words in r.error
