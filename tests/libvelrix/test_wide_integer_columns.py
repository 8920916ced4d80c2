"""TimeLimit holds on MIPs whose rows carry a free integer column beyond
32-bit integers: terms of 1e12 to 4e14 on boxed columns beside a free
column with a five-digit coefficient, so that the free column's values lie
near 1e10.  HiGHS's heuristics that solve sub-MIPs gave such a column
bounds from the row in their sub-MIP, whose root then walked the values
between them without reading its clock: the solve did not come back (past
300 s at TimeLimit 10).  Each model is solved in a child process under a
wall-clock guard, so that a solve that does not come back fails the test.

What a solve reports is held against the models' own answers, worked out
by enumerating the boxed columns: each row has a free column of its own,
whose best whole value for the boxes follows from the row.  A row of terms
of 1e18 holds only to the rounding of its size, and two readings bracket
that: the answer check's (FeasibilityTol plus 1e-9 of the sum of the row's
|terms|) and a tight one (its sides widened by 64 units in the last place
of its size).  A reported point holds by the first; an OPTIMAL objective
lies between the two optima, each within the MIP gap.
"""
import json
import math
import os
import subprocess
import sys
import time
from fractions import Fraction

import pytest

from solve_text import INF_OR_UNBD, INFEASIBLE, OPTIMAL, SOLUTION_LIMIT, SUBOPTIMAL, UNBOUNDED, solve

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import wide_integer_fuzz  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TIME_LIMIT = 2.0
# The promise is TimeLimit plus 1 s; the slack is for a loaded machine and
# the sanitizer builds.  The guard only turns a solve that never comes back
# into a failure.
SLACK = 20.0
GUARD = 300.0
MIP_GAP = wide_integer_fuzz.MIP_GAP

# The MIP of the report: five integer columns, c1 free, one row.
ISSUE = ([(14537, 14545), (-math.inf, math.inf), (14900, 14908), (-8049, -8047), (7798, 7803)],
         [({0: -8001.0, 1: -50003.0, 2: 4000000000003.0, 3: -100000000000003.0, 4: -200000000000003.0}, "=",
           -6.951000001161651e17)],
         [-1.0, 2.0, -2.0, -4.0, -2.0])

# Models of tools/wide_integer_fuzz.py (seed 1) that did not come back.
CASES = {"issue": ISSUE, **{f"fuzz_1_{i}": wide_integer_fuzz.generate(1, i) for i in (18, 127, 152)}}


def text_of(model):
    cols, rows, costs = model
    lines = [f"var {lo} {up} {c} I" for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        lines.append(f"row {sense} {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in terms.items()))
    return "\n".join(lines) + "\n"


holds, optimum, point_holds = wide_integer_fuzz.holds, wide_integer_fuzz.optimum, wide_integer_fuzz.point_holds


_CHILD = """
import json, sys, time
sys.path.insert(0, {here!r})
from solve_text import solve
text = sys.stdin.read()
t = time.monotonic()
r = solve(text)
print(json.dumps({{"seconds": time.monotonic() - t, "code": r.code, "status": r.get("status"),
                  "objval": r.get("objval"), "solcount": r.get("solcount"), "x": r.get("x")}}))
"""


def solve_in_child(text):
    """What the child reports of a solve of `text`; a solve that does not
    come back within GUARD fails the test."""
    out = subprocess.run([sys.executable, "-c", _CHILD.format(here=HERE)], input=text, capture_output=True,
                         text=True, timeout=GUARD, check=False)
    assert out.returncode == 0, out.stderr[-2000:]
    return json.loads(out.stdout.strip().splitlines()[-1])


# A solve whose answer a test reads, at a time limit no loaded or
# sanitized machine reaches on these models (the promise is the 2 s
# solve's), in a child under the guard.
ANSWER_LIMIT = 20.0


def solve_within_promise(text, limit=TIME_LIMIT):
    """solve_in_child's report of the solve of `text` on one thread at
    TimeLimit `limit`, which ran and returned within the limit plus the
    promised second (and the slack)."""
    r = solve_in_child(text + f"set Threads 1\nset TimeLimit {limit}\n")
    assert r["code"] == 0
    assert r["seconds"] <= limit + 1.0 + SLACK
    return r


def answer_of(text):
    """The solve of `text` whose answer a test reads: at ANSWER_LIMIT."""
    return solve_within_promise(text, ANSWER_LIMIT)


def beside_two_wholes(column, presolve, terms=()):
    """The model x (the given column line), y and z in 0..5 at cost -1 with
    2 y + 2 z <= 3, the Hessian terms (i, j, v), presolve as given and
    MIPGap 0."""
    return (column + "\nvar 0 5 -1 I\nvar 0 5 -1 I\nrow < 3 1:2 2:2\n"
            + "".join(f"q {i} {j} {v!r}\n" for i, j, v in terms)
            + f"set Presolve {presolve}\nset MIPGap 0\n")


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_wide_integer_mip_returns_within_its_time_limit(name):
    model = CASES[name]
    text = text_of(model) + f"set Threads 1\nset TimeLimit {TIME_LIMIT}\n"
    started = time.monotonic()
    r = solve_in_child(text)
    assert r["code"] == 0
    assert r["seconds"] <= TIME_LIMIT + 1.0 + SLACK, (r["seconds"], time.monotonic() - started)

    cols, rows, costs = model
    kind, best = optimum(model)
    if r["solcount"]:
        x = [round(v) for v in r["x"]]
        assert all(abs(v - w) <= 1e-5 for v, w in zip(r["x"], x))
        assert all(lo <= v <= up for v, (lo, up) in zip(x, cols))
        assert all(holds(row, x, cols) for row in rows)
    if r["status"] == OPTIMAL:
        # no better than the best point the check reads as holding, no
        # worse than the best point within the tight allowance
        assert kind == "optimal"
        gap = Fraction(MIP_GAP) * abs(best) + 1
        assert Fraction(r["objval"]) >= best - gap
        tight_kind, tight_best = optimum(model, tight=True)
        if tight_kind == "optimal":
            assert Fraction(r["objval"]) <= tight_best + gap
    elif r["status"] == INFEASIBLE:
        assert kind == "infeasible"
    elif r["status"] == UNBOUNDED:
        assert kind == "unbounded"
    elif r["status"] == INF_OR_UNBD:
        assert kind in ("unbounded", "infeasible")


# A model with each free column f reached through a chain of free integer
# columns d1..dL, d_k - d_(k-1) in [0, 3] (d0 = f; [-3, 0] where f's cost
# is negative), f's cost on dL: at best dL = f, so the optimum is the
# model's own.
def through_chains(model, links, reverse):
    cols, rows, costs = (list(part) for part in model)
    chains = []
    for f in [j for j, (lo, up) in enumerate(model[0]) if math.isinf(lo) and math.isinf(up)]:
        cost, costs[f], last = costs[f], 0.0, f
        for _ in range(links):
            cols.append((-math.inf, math.inf))
            costs.append(0.0)
            terms = {len(cols) - 1: 1.0, last: -1.0}
            chains += [(terms, ">", 0.0), (terms, "<", 3.0)] if cost >= 0 else [(terms, ">", -3.0), (terms, "<", 0.0)]
            last = len(cols) - 1
        costs[last] = cost
    return cols, rows + (chains[::-1] if reverse else chains), costs


# The report's MIP through a chain: HiGHS read the row of 7e17 128 off at
# its own whole points, rejected them and called the problem infeasible in
# both runs (or failed its own check of the point it kept), and the answer
# was NUMERIC without a point, for some chain lengths and row orders and
# not others.
@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("links, reverse", [(1, False), (1, True), (5, True), (8, True)])
def test_the_report_mip_through_a_chain_of_free_columns_ends_at_its_optimum(links, reverse, presolve):
    model = through_chains(ISSUE, links, reverse)
    r = answer_of(text_of(model) + f"set Presolve {presolve}\n")
    assert r["status"] == OPTIMAL
    x = [round(v) for v in r["x"]]
    assert all(abs(v - w) <= 1e-5 for v, w in zip(r["x"], x))
    assert all(holds(row, x, model[0]) for row in model[1])
    # the report's optimum, within the MIP gap, between the two readings
    best, tight_best = optimum(ISSUE)[1], optimum(ISSUE, tight=True)[1]
    gap = Fraction(MIP_GAP) * abs(best) + 1
    assert best - gap <= Fraction(r["objval"]) <= tight_best + gap


# A model beside a block of its own: x0..x2 binary, x3 in 0..4, 2 x0 +
# 3 x1 + 2 x2 + x3 <= 5, min -3 x0 - 4 x1 - 2 x2 - x3: -7 at x1 = x2 = 1
# (or x0 = x1 = 1), so the optimum is the model's own less 7.
BLOCK_OPTIMUM = -7


def beside_a_block(model):
    cols, rows, costs = (list(part) for part in model)
    b = len(cols)
    return (cols + [(0, 1), (0, 1), (0, 1), (0, 4)], rows + [({b: 2.0, b + 1: 3.0, b + 2: 2.0, b + 3: 1.0}, "<", 5.0)],
            costs + [-3.0, -4.0, -2.0, -1.0])


# tools/wide_integer_fuzz.py kind "row", seed 2, model 0, alone and beside a
# block: HiGHS read the row of 1.8e18 up to 384 off at its own better whole
# points and rejected them, in both runs, and kept a far worse one (or
# none): the answer was NUMERIC alone and SUBOPTIMAL at -9768906868 beside
# the block, where the optimum is near -1.98e10.  The widened rows' search
# finds it.
@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("block", [False, True])
def test_points_highs_rejected_on_huge_rows_leave_the_optimum_to_the_widened_search(block, presolve):
    plain = wide_integer_fuzz.generate(2, 0)
    model = beside_a_block(plain) if block else plain
    r = answer_of(text_of(model) + f"set Presolve {presolve}\n")
    assert r["status"] == OPTIMAL
    assert point_holds(model, r["x"])
    best, tight_best = optimum(plain)[1], optimum(plain, tight=True)[1]
    gap = Fraction(MIP_GAP) * abs(best) + 1
    shift = BLOCK_OPTIMUM if block else 0
    assert best + shift - gap <= Fraction(r["objval"]) <= tight_best + shift + gap


# tools/wide_integer_fuzz.py kind "chains", seed 1, model 232, with x7's
# lower bound raised to 2^49 + 1: x7 = 7 x6 - 5 is written as parts of
# weight 2^29.  Its bound, as a row of the parts, HiGHS held to its scaled
# tolerance, one unit short, and x7 = 2^49 passed for OPTIMAL; with a whole
# column's bounds held to the unit, the answer was NUMERIC.  The parts now
# meet the bound themselves.  x6 >= 80421421917332 gives x7 =
# 562949953421319, and the rows leave the objective 93943998 where it was.
def test_a_whole_column_a_unit_below_its_bound_is_no_answer():
    model = wide_integer_fuzz.generate_chains(1, 232)
    cols = list(model[0])
    assert cols[7] == (6586427917.0, math.inf)
    cols[7] = (562949953421313.0, math.inf)
    model = (cols, model[1], model[2])
    r = answer_of(text_of(model))
    assert r["status"] == OPTIMAL
    assert round(r["x"][7]) >= 562949953421313
    assert point_holds(model, r["x"])
    assert r["objval"] == 93943998


# A column beyond 2^49 in a row, bounded by the user on one side or both,
# its cost driving it to one of them (min c x - y - z, 2 y + 2 z <= 3, the
# row 3 x + y >= -1e18 slack): written as parts of weight 2^22 to 2^29,
# the optimum lies on that bound to the unit, where doubles hold it
# exactly.  A bound the parts' ranges overshot was a row of the parts,
# which HiGHS held up to three units short.
A, B = 562949953421313, 1125899906842627
BOUND_SIDES = [(-math.inf, A, -1), (A, math.inf, 1), (A, B, 1), (A, B, -1), (-math.inf, -A, -1), (-B, math.inf, 1),
               (-B, -A, -1), (-B, -A, 1)]


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("lo, up, cost", BOUND_SIDES)
def test_a_wide_column_driven_to_its_bound_ends_on_it(lo, up, cost, presolve):
    r = answer_of(f"var {lo} {up} {cost} I\nvar 0 5 -1 I\nvar 0 5 -1 I\nrow < 3 1:2 2:2\nrow > -1e18 0:3 1:1\n"
                  f"set Presolve {presolve}\nset MIPGap 0\n")
    bound = up if cost < 0 else lo
    assert r["status"] == OPTIMAL
    assert r["x"][0] == bound and r["x"][1] + r["x"][2] == 1
    assert r["objval"] == cost * bound - 1


# tools/wide_integer_fuzz.py kind "row", seed 2, model 71, its free column
# through a chain of six: HiGHS's search ended optimal on a point whose own
# check failed (a row of 8e16 read 16 off), in the first run, with the rows
# widened and in the second run alike, and the answer was NUMERIC.  The
# widened search's best point met holds the rows themselves.
@pytest.mark.parametrize("presolve", [-1, 0])
def test_a_point_highs_met_on_widened_rows_stands_where_its_check_failed(presolve):
    model = through_chains(wide_integer_fuzz.generate(2, 71), 6, False)
    r = answer_of(text_of(model) + f"set Presolve {presolve}\n")
    assert r["status"] == OPTIMAL
    assert point_holds(model, r["x"])
    best, tight_best = optimum(wide_integer_fuzz.generate(2, 71))[1], optimum(wide_integer_fuzz.generate(2, 71), tight=True)[1]
    gap = Fraction(MIP_GAP) * abs(best) + 1
    assert best - gap <= Fraction(r["objval"]) <= tight_best + gap


# tools/wide_integer_fuzz.py kind "long_chains", seed 6, model 57: a chain
# with a multiplier of 1e7 beside a column written as parts of weight 4,
# open above.  HiGHS's root bounded its high part 2^31 past its lower bound
# (its rows leave it open: the bound came after HiGHS's reduced-cost fixing
# and propagation) and then walked that range: the solve did not come back.
# The point the rows were built at holds them: no INFEASIBLE; a point
# reported holds them too, with its integer columns whole, unless the status
# is SUBOPTIMAL (the rows hold it only short of whole: 1.7e-6 off beside a
# coefficient of 1e7).
def test_a_high_part_open_on_a_side_stays_within_reach_of_highs_bounds():
    model = wide_integer_fuzz.generate_long_chains(6, 57)
    assert point_holds(model, wide_integer_fuzz.long_chains_and_point(6, 57)[1])
    r = solve_within_promise(text_of(model))
    assert r["status"] != INFEASIBLE
    assert not r["solcount"] or r["status"] == SUBOPTIMAL or point_holds(model, r["x"])


# MIPs of 25 to 45 integer columns, three free with costs, rows with a
# quarter of their terms 1e12 to 9e14 (tools/wide_integer_fuzz.py, kind
# "mip", seed 1) that did not come back: at indices 97 and 114 the library
# bounded a free column beyond 32-bit integers itself (the bounds of an
# objective's open columns, the equality rows' narrowing), at 23 and 93 a
# sub-MIP of HiGHS's heuristics did, at 82 HiGHS's own propagation in the
# top search, where no option reaches.  Seed 2's index 233 has a free
# column with entries 4e13 and 12, whose parts would need entries near
# 1e18 in its rows: HiGHS's propagation bounded it near 9e12 and its root
# walked that.  Their optimum is out of reach of an enumeration: a reported
# point is held against the rows as the check reads them, and no such model
# may claim OPTIMAL without one.


@pytest.mark.parametrize("seed,index", [(1, 23), (1, 82), (1, 93), (1, 97), (1, 114), (2, 233)])
def test_a_big_row_mip_returns_within_its_time_limit(seed, index):
    model = wide_integer_fuzz.generate_mip(seed, index)
    r = solve_within_promise(text_of(model))
    if r["solcount"]:
        assert point_holds(model, r["x"])
    if r["status"] == OPTIMAL:
        assert r["solcount"]


# HiGHS hands its callback, now and then, a "solution" with infinite
# entries (here the free columns at -inf, the rows then NaN) and may end a
# search stopped by a limit on it, or take it as the start of a run again:
# whatever the limit, the point reported and every point of the pool hold
# the model.
@pytest.mark.parametrize("limit", ["NodeLimit 400", "NodeLimit 5000", "TimeLimit 0.3"])
def test_a_stopped_search_reports_only_points_that_hold(limit):
    model = CASES["fuzz_1_152"]
    r = solve(text_of(model) + f"set Threads 1\nset PoolSolutions 10\nset {limit}\n")
    assert r.code == 0
    assert r.solcount == len(r.pool)
    for obj, x in r.pool:
        assert all(math.isfinite(v) for v in x)
        assert point_holds(model, x)
        assert math.isclose(obj, sum(c * v for c, v in zip(model[2], x)), rel_tol=1e-9)
    if r.solcount:
        assert r.pool[0][1] == r.x


# Models of the same kind with a whole point found by some solve, which
# holds exactly: each free column is held both ways by a row of boxed
# columns, so the model is bounded too and has an optimum.  A solve called
# the first six INFEASIBLE; at 278 a second run at integers and rows held to
# 1e-9 found no point and its INF_OR_UNBD stood.  No claim of INFEASIBLE,
# INF_OR_UNBD or UNBOUNDED may stand, and an OPTIMAL objective is no worse
# than the known point's (within the gap).
KNOWN_POINTS = {
    54: [4, 6, -5, 16, 9, 4, 3999999999049, -7, 20, -6, 5, -61, 3, 1, 2, 19, 2, 8, 2, -1, 4, -9, -9, 12, -2, -159],
    111: [10, 20, -4, -1, -4, -8, 4, -7, 16, -982, 0, 1, 6, 4, -4, 13, 9, 15, -6, 5, 12, -988, 789, 7, -1, 5, 2, -8],
    131: [9, -5, 3, 1, -2, 7, -1, 5, 193, -6, 5, 0, 4, 3, -10, 10, 11, 1, 6, -5, 3, 12, 6, 9, 7, -1, 0, 787, -10, 4,
          14, 819],
    145: [13, 7, -7, 4, 11, 899, 7, -8, 3, -6, 4, 8, 0, 5, 3, -5, 5, 6, -9, 5, 6, -5, 5, -303, -863],
    148: [-45, 19, 2, 0, 4, 17, 1, -1, -310, -1, 5, 2, 9, 1, -9, 10, 16, -70, 4, 3, -2, 2, -9, 8, -6, 2, -6, 0, -4, 9,
          3, 3, 0, -9, 4, -4, 11],
    255: [10, 6, 4, 13, -2, -1, -5, -3, -5, 15, 5, 4, -994, 5, 16, 0, -7, 10, -5, 0, 1, 2, -732, -2, 2, -8, -8, 25, 3,
          -3, -2],
    278: [2, -4, 17, 7, -1, -645, 4, 5, 1, 11, -1, 8, 9, 0, -5, 0, 11, 2, 12, 0, -1, 15, -8, -3, -4, -6000000000926,
          484, 9, 1, -3],
}


@pytest.mark.parametrize("index", sorted(KNOWN_POINTS))
def test_a_big_row_mip_with_a_known_point_claims_no_infeasibility(index):
    model = wide_integer_fuzz.generate_mip(1, index)
    known = KNOWN_POINTS[index]
    assert point_holds(model, known)  # the fixture itself
    text = text_of(model) + f"set Threads 1\nset TimeLimit {TIME_LIMIT}\n"
    r = solve_in_child(text)
    assert r["code"] == 0
    assert r["status"] not in (INFEASIBLE, INF_OR_UNBD, UNBOUNDED)
    if r["status"] == OPTIMAL:
        assert r["solcount"] and point_holds(model, r["x"])
        known_obj = sum(Fraction(c) * v for c, v in zip(model[2], known))
        assert Fraction(r["objval"]) <= known_obj + Fraction(MIP_GAP) * abs(known_obj) + 1


# Models of the same kind (seeds 5 and 6) with a whole point that meets
# every row exactly, but for the doubles' noise of its sums (whole terms
# below 2^53, as the answer check reads them).  HiGHS's first search ended
# on such a point, but a bound it could not back (whole points of its own
# rejected); the second run's answer, 20 % to 125 % worse, stood in its
# place, and the widened rows' search that finds the point did not follow.
# An answer is no worse than the known point's objective, within the gap.
BETTER_KEPT = {
    (5, 37): [6, 12, 664, 2, -4, 8, 14, 7, -7, 18, -655, 6, -6, 4, -6, 17, 12, 860, 7, 1, -1, 15, -7, 12, -2, -2, 22,
              -8, -6, 0, -2, 3, 0, -3, 0, 3, -8, 7],
    (6, 4): [-2, -3, -4, -1, -949, 8, -2, 5, 10, 5, 4, -9, 3, 11, 13, 5, -4, 5, -1, 8, -8, 9, 14, -442, -970, -9],
    (6, 13): [-4, -8, 3, -2, 1, 11, 9, 4, -9, 5, 17, 5, 4, -22, 3, 12, 0, 12, 9, -532, -4, 7, -4, 10, 15, -6, 462, 4],
}


def holds_exactly(model, x):
    """Every bound exactly, every row within 1e-6 and 1e-12 of its terms'
    size, in exact arithmetic."""
    cols, rows, _ = model
    if not all(lo <= v <= up for v, (lo, up) in zip(x, cols)):
        return False
    for terms, sense, rhs in rows:
        d = sum(Fraction(a) * x[j] for j, a in terms.items()) - Fraction(rhs)
        allowed = Fraction(1, 10**6) + Fraction(1, 10**12) * sum(abs(Fraction(a) * x[j]) for j, a in terms.items())
        if {"=": abs(d), "<": d, ">": -d}[sense] > allowed:
            return False
    return True


@pytest.mark.parametrize("seed, index", sorted(BETTER_KEPT))
def test_a_better_point_is_not_dropped_for_a_worse_one(seed, index):
    model = wide_integer_fuzz.generate_mip(seed, index)
    known = BETTER_KEPT[seed, index]
    assert holds_exactly(model, known)  # the fixture itself
    # (each takes under a second; the limit only holds a loaded machine)
    r = solve_in_child(text_of(model) + "set Threads 1\nset TimeLimit 60\n")
    assert r["code"] == 0
    assert r["solcount"] and point_holds(model, r["x"]), r
    known_obj = sum(Fraction(c) * v for c, v in zip(model[2], known))
    assert Fraction(r["objval"]) <= known_obj + Fraction(MIP_GAP) * abs(known_obj) + 1


# A user's own bound beyond 32-bit integers at which the optimum's column
# ends: x in [lo, up], y in 0..10, x + 3 y >= lo + 7, min x + 2 y.  With
# presolve off HiGHS's root walked x's values from its lower bound between
# 32-bit integers that do not hold it (the solve did not come back).  The
# optimum by enumerating y, x the least the row leaves it; at MIPGap 0 an
# OPTIMAL objective is within the billionth of its size the answer check
# allows for rounding (a unit at 3e12).
USER_BOUNDS = [(2.2e9, 2.9e9), (-2.9e9, -2.2e9), (3e12, 4e12)]


def ends_at_bound_optimum(lo, up):
    best = None
    for y in range(11):
        x = max(Fraction(lo), Fraction(lo) + 7 - 3 * y)
        if x <= up and (best is None or x + 2 * y < best[0]):
            best = (x + 2 * y, x, y)
    return best


@pytest.mark.parametrize("lo, up", USER_BOUNDS)
def test_an_integer_column_at_its_own_bound_beyond_32_bits_returns(lo, up):
    text = (f"var {lo!r} {up!r} 1 I\nvar 0 10 2 I\nrow > {lo + 7!r} 0:1 1:3\n"
            "set Presolve 0\nset MIPGap 0\n")
    r = answer_of(text)
    best = ends_at_bound_optimum(lo, up)[0]
    assert r["status"] == OPTIMAL
    x, y = (Fraction(v) for v in r["x"])
    assert x.denominator == y.denominator == 1 and lo <= x <= up and 0 <= y <= 10 and x + 3 * y >= lo + 7
    assert Fraction(r["objval"]) == x + 2 * y
    assert best <= x + 2 * y <= best + Fraction(1e-9) * abs(best)


# Columns written as parts whose parts HiGHS's presolve would merge back:
# the parts of x = w high + low are parallel in every row and in the
# objective, and merged they are x again, bounds and all.  min x5 + 2 x9
# s.t.  x3 = 4 - x2,  x4 <= 4 - 10 x3,  x5 = 5 x4 - 1,  x6 <= 8 + x5,
# x7 = 4 - 2 x6,  3 x7 + x8 <= 5,  x9 >= -3 - 3 x8,  x10 + 1e-9 x9 <= 7.5,
# x2 <= -524227,  x10 >= 0, all integers, beside x1 >= x0 - 6 with x0 >=
# -3995516957 and x1 <= -3995516949.  Following the rows, x9 >= -126 - 18 x5
# and x5 <= -26211531, so the objective is at least -252 - 35 x5 >=
# 917403333, which x2 = -524227 and each row tight reach (x9 = 471807432).
# x9's rows bound it beyond 2^30 and the library writes it as parts; merged
# back, it stalled HiGHS's root (the solve did not come back).
PARTS_MERGED = ("var -3995516957 inf 0 I\nvar -inf -3995516949 0 I\nvar -inf -524227 0 I\n"
                "var -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 1 I\nvar -inf inf 0 I\n"
                "var -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 2 I\nvar 0 inf 0 I\n"
                "row > -6 1:1 0:-1\nrow = -1 5:1 4:-5\nrow < 7.5 10:1 9:1e-09\nrow < 5 8:1 7:3\n"
                "row < 8 6:1 5:-1\nrow > -3 9:1 8:3\nrow = 4 7:1 6:2\nrow = 4 3:1 2:1\nrow < 4 4:1 3:10\n")


@pytest.mark.parametrize("presolve", [-1, 0])
def test_columns_written_as_parts_stay_parts_through_presolve(presolve):
    text = PARTS_MERGED + f"set Presolve {presolve}\nset MIPGap 0\n"
    solve_within_promise(text)
    r = answer_of(text)
    assert r["status"] == OPTIMAL
    x = [Fraction(v) for v in r["x"]]
    assert all(v.denominator == 1 for v in x)
    assert x[0] >= -3995516957 and x[1] <= -3995516949 and x[1] - x[0] >= -6 and x[2] <= -524227 and x[10] >= 0
    assert x[3] == 4 - x[2] and x[4] <= 4 - 10 * x[3] and x[5] == 5 * x[4] - 1 and x[6] <= 8 + x[5]
    assert x[7] == 4 - 2 * x[6] and 3 * x[7] + x[8] <= 5 and x[9] >= -3 - 3 * x[8]
    assert x[10] + Fraction(1e-9) * x[9] <= Fraction(7.5) + Fraction(1e-6)
    assert x[5] + 2 * x[9] == 917403333 == r["objval"]


# Beside parts, an integer column open above whose rows hold it in a range
# wider than 2^30: tools/wide_integer_fuzz.py kind "chains", seed 10, model
# 262.  min x0 + x2 - x3 + x4 + 2 x5 - x6 - x7  s.t.  x2 + x3 in [-13, 5],
# x5 + 10 x4 in [-7, 6],  x2 + 10 x1 in [-15, -3],  x4 + 10 x3 = -2,
# x1 + 3 x0 <= 3,  2 x6 + 2 x7 <= 3,  x0 in [-33333333, 33333343],
# x1 >= -86372530,  x3 >= -863725241,  x6, x7 in 0..5, all integers.  x4 =
# -2 - 10 x3 and x5 = 13 + 100 x3 at best leave x0 + x2 + 189 x3 + 23; x3 at
# its bound asks x2 >= 863725228, which x1 = -86372524 allows, and x0 =
# -33333333: -162413678631.  x4 and x5 are written as parts, and x3 (in
# [-863725241, 1000000063] by its rows) stalled HiGHS's root until the
# library gave it the bound its rows imply.
def test_a_wide_ranged_integer_column_beside_parts_returns_its_optimum():
    model = wide_integer_fuzz.generate_chains(10, 262)
    text = text_of(model) + "set MIPGap 0\n"
    solve_within_promise(text)
    r = answer_of(text)
    assert r["status"] == OPTIMAL
    assert wide_integer_fuzz.point_holds(model, r["x"])
    assert r["objval"] == -162413678631


# An integer column in no row whose bounds HiGHS's root cannot walk in
# 32-bit integers: a lower bound at or below -2^31 with an upper one in
# [0, 2^31) or open (the optimum at either end), or both within 2^31 and
# 2^31 or more apart; with presolve off and on.  x in [lo, up] at cost c, y and z
# in 0..5 at cost -1, 2 y + 2 z <= 3.  The optimum by enumeration: x at
# the end its cost asks for, y + z at most 1.
LONE_COLUMNS = [(-3e9, 10, 1), (-3e9, 10, -1), (-3e9, math.inf, 1), (-2.5e9, 0, -1), (-2e9, 2e9, 1), (-2e9, 2e9, -1)]


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("lo, up, cost", LONE_COLUMNS)
def test_an_integer_column_in_no_row_beyond_32_bits_returns(lo, up, cost, presolve):
    r = answer_of(beside_two_wholes(f"var {lo!r} {up} {cost} I", presolve))
    best = min(Fraction(cost) * x - y - z for x in (lo, up) if math.isfinite(x) for y in range(6) for z in range(6)
               if 2 * y + 2 * z <= 3)
    assert r["status"] == OPTIMAL
    x, y, z = (Fraction(v) for v in r["x"])
    assert all(v.denominator == 1 for v in (x, y, z)) and lo <= x <= up and 0 <= y <= 5 and 0 <= z <= 5
    assert 2 * y + 2 * z <= 3
    assert Fraction(r["objval"]) == cost * x - y - z == Fraction(best)


# What the library reads at a column written as parts (x beyond 32-bit
# integers) sees the column's value, not the placeholder HiGHS holds for
# it: a multi-objective level's row, a general constraint held to the
# user's model, a MIP start.  x in [lo, up], y in 0..10; each optimum by
# enumerating y, x at the end of the range the row leaves it.
LO, UP = 2.2e9, 2.9e9


def least_x(y, lo=LO, up=UP):
    """The least x with x + 3 y >= lo + 7, or None."""
    x = max(Fraction(lo), Fraction(lo) + 7 - 3 * y)
    return x if x <= up else None


def lexicographic():
    """min x, then min y: (x, y)."""
    points = [(least_x(y), y) for y in range(11) if least_x(y) is not None]
    best_x = min(x for x, _ in points)
    return min((p for p in points if p[0] == best_x), key=lambda p: p[1])


MIDDLE = -2.5e9 + 7


def absolute():
    """x in [-up, -lo], x + 3 y = MIDDLE, z = |x|, min z + 2 y: (objective, x, y)."""
    best = None
    for y in range(11):
        x = Fraction(MIDDLE) - 3 * y
        if -UP <= x <= -LO and (best is None or -x + 2 * y < best[0]):
            best = (-x + 2 * y, x, y)
    return best


def test_columns_written_as_parts_read_at_their_own_values():
    head = f"var {LO!r} {UP!r} 0 I\nvar 0 10 0 I\nrow > {LO + 7!r} 0:1 1:3\nset MIPGap 0\nset Threads 1\n"
    # the level of min x holds x below its optimum while y is minimized
    r = solve(head + "objn 2 1 0 0 0 0:1\nobjn 1 1 0 0 0 1:1\n")
    assert r.code == 0 and r["status"] == OPTIMAL
    assert [Fraction(v) for v in r["x"]] == list(lexicographic())
    assert [Fraction(v) for v in r["objnval"]] == list(lexicographic())
    # a start at a point that is not optimal, and a search that keeps the
    # first solution: the start, parts and all
    r = solve(head.replace(" 0 I\n", " 1 I\n", 1).replace("10 0 I", "10 2 I")
              + f"start 0 {LO + 100!r}\nstart 1 0\nset SolutionLimit 1\n")
    assert r.code == 0 and r["status"] == SOLUTION_LIMIT
    assert [Fraction(v) for v in r["x"]] == [Fraction(LO) + 100, 0]
    # z = |x|, a general constraint the answer check holds at x itself
    r = solve(f"var {-UP!r} {-LO!r} 0 I\nvar 0 10 2 I\nvar 0 inf 1 C\nrow = {MIDDLE!r} 0:1 1:3\n"
              "gen abs 2 0\nset MIPGap 0\nset Threads 1\n")
    obj, x, y = absolute()
    assert r.code == 0 and r["status"] == OPTIMAL
    # the integer columns within IntFeasTol of the optimum's, z within the
    # rows' tolerance of |x| (a billionth of its size)
    assert [round(v) for v in r["x"][:2]] == [x, y]
    assert r["x"][2] == pytest.approx(float(-x), rel=1e-9, abs=1e-6)
    assert r["objval"] == pytest.approx(float(obj), rel=1e-9, abs=1e-6)


# A level's row carries the level's costs, a column written as parts its
# cost times the parts' weight: x in [0, 2^40] is 2^11 high + low, and the
# level min 1e12 x puts 2.048e15 on high, past the 1e15 HiGHS takes.  The
# row goes to HiGHS held within that (scaled), and holds x at the first
# level's optimum while the second minimizes y: x + y >= 5 gives (0, 5).
@pytest.mark.parametrize("presolve", [-1, 0])
def test_a_level_row_past_highs_entry_limit_holds_the_level(presolve):
    r = solve(f"var 0 {2.0 ** 40!r} 0 I\nvar 0 10 0 I\nrow > 5 0:1 1:1\n"
              f"objn 2 1 0 0 0 0:1e12\nobjn 1 1 0 0 0 1:1\nset Presolve {presolve}\nset Threads 1\n")
    assert r.code == 0 and r["status"] == OPTIMAL
    assert r["x"] == [0, 5]
    assert r["objnval"] == [0, 5]


# The same with a quadratic objective on the other columns: the masters of
# the outer approximation are MIPs that hold x as it is.  x has no
# quadratic term; the terms (q I J V: V x_I x_J) on y and z.  The optimum
# by enumerating y and z, x at the end its cost asks for.
HESSIANS = {"y": [(1, 1, 0.5)], "y and z": [(1, 1, 1.0), (1, 2, 0.5), (2, 2, 0.25)]}


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("hessian", sorted(HESSIANS))
@pytest.mark.parametrize("lo, up, cost", [(-3e9, 10, 1), (-3e9, 10, -1), (-2e9, 2e9, 1), (-3e9, math.inf, 1)])
def test_an_integer_column_in_no_row_beside_a_quadratic_objective_returns(lo, up, cost, hessian, presolve):
    terms = HESSIANS[hessian]
    r = answer_of(beside_two_wholes(f"var {lo!r} {up} {cost} I", presolve, terms))

    def objective(x, y, z):
        v = (y, z)
        return Fraction(cost) * x - y - z + sum(Fraction(q) * v[i - 1] * v[j - 1] for i, j, q in terms)

    best = min(objective(x, y, z) for x in (lo, up) if math.isfinite(x) for y in range(6) for z in range(6)
               if 2 * y + 2 * z <= 3)
    assert r["status"] == OPTIMAL
    x, y, z = (Fraction(v) for v in r["x"])
    assert all(v.denominator == 1 for v in (x, y, z)) and lo <= x <= up and 0 <= y <= 5 and 0 <= z <= 5
    assert 2 * y + 2 * z <= 3
    assert objective(x, y, z) == best
    assert r["objval"] == pytest.approx(float(best), rel=1e-9, abs=1e-6)


# x beyond 32-bit integers in a row with y, whose term is quadratic:
# x + 3 y >= lo + 7, min x + 2 y + y^2 / 2, so that the optimum (y = 1)
# lies inside y's range and the objective's cuts decide it.
@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("lo, up", USER_BOUNDS[:2])
def test_a_row_with_a_wide_column_and_a_quadratic_term_returns(lo, up, presolve):
    text = (f"var {lo!r} {up!r} 1 I\nvar 0 10 2 I\nrow > {lo + 7!r} 0:1 1:3\nq 1 1 0.5\n"
            f"set Presolve {presolve}\nset MIPGap 0\n")
    r = answer_of(text)
    best = min(max(Fraction(lo), Fraction(lo) + 7 - 3 * y) + 2 * y + Fraction(y * y, 2) for y in range(11))
    assert r["status"] == OPTIMAL
    x, y = (Fraction(v) for v in r["x"])
    assert x.denominator == y.denominator == 1 and lo <= x <= up and 0 <= y <= 10 and x + 3 * y >= lo + 7
    assert x + 2 * y + y * y / 2 == best
    assert Fraction(r["objval"]) == pytest.approx(best, rel=1e-12)


# The same beside a free integer column with a quadratic term, whose first
# master is unbounded and gets a box: x in [-3e9, inf) or (-inf, 3e9]
# without cost, x - y >= -3e9, min y^2 / 2 - 3.3 y.  The optimum y = 3 by
# enumeration; x is anywhere the row leaves it.
@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("lo, up", [(-3e9, math.inf), (-math.inf, 3e9)])
def test_a_wide_column_beside_a_boxed_quadratic_column_returns(lo, up, presolve):
    text = (f"var {lo} {up} 0 I\nvar -inf inf -3.3 I\nrow > -3e9 0:1 1:-1\nq 1 1 0.5\n"
            f"set Presolve {presolve}\nset MIPGap 0\n")
    r = answer_of(text)
    best = min(Fraction(y * y, 2) - Fraction("3.3") * y for y in range(-10, 11))
    assert r["status"] == OPTIMAL
    x, y = (Fraction(v) for v in r["x"])
    assert x.denominator == y.denominator == 1 and lo <= x <= up and x - y >= Fraction(-3e9)
    assert Fraction(y * y, 2) - Fraction("3.3") * y == best
    assert r["objval"] == pytest.approx(float(best), rel=1e-9)


# x beyond 32-bit integers with a term of its own in the quadratic
# objective: the outer approximation's masters are MIPs that hold x.
# min cost x - y - z + the terms (q I J V: V x_I x_J), 2 y + 2 z <= 3;
# the optimum by enumerating y and z, and for each the whole x nearest the
# minimum of its parabola within [lo, up] (floor or ceiling of it).
HESSIAN_ON_WIDE = [
    (-3e9, 10, 1, [(0, 0, 0.5)]),
    (759, 2.2e9, -1, [(0, 0, 0.5)]),
    (-3e9, 10, 1e3, [(0, 0, 1e-9)]),
    (-2e9, 2e9, -1e6, [(0, 0, 1e-6)]),
    (-3e9, 10, 1, [(0, 0, 0.5), (0, 1, 0.5), (1, 1, 0.5)]),
    (759, 2.2e9, -1, [(0, 0, 0.5), (0, 2, -0.25), (2, 2, 0.25)]),
    # the optimum at x's lower bound, the cuts far out of size 4.5e18: the
    # masters run with presolve off, where HiGHS's search pruned x = 5
    (5, 3e9, -1, [(0, 0, 0.5)]),
]


def quadratic_objective(cost, terms):
    def value(x, y, z):
        v = (x, y, z)
        return Fraction(cost) * x - y - z + sum(Fraction(q) * v[i] * v[j] for i, j, q in terms)
    return value


def best_over_parabola(value, lo, up, y, z):
    """The least value(x, y, z) over whole x in [lo, up]: value is a convex
    parabola in x, read off at three points."""
    f0, f1, f2 = value(0, y, z), value(1, y, z), value(2, y, z)
    a = (f2 - 2 * f1 + f0) / 2
    b = f1 - f0 - a
    at = -b / (2 * a) if a > 0 else (Fraction(lo) if b > 0 else Fraction(up))
    at = min(max(at, Fraction(lo)), Fraction(up))
    return min(value(x, y, z) for x in {math.floor(at), math.ceil(at)} if lo <= x <= up)


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("lo, up, cost, terms", HESSIAN_ON_WIDE)
def test_a_wide_integer_column_with_a_quadratic_term_returns(lo, up, cost, terms, presolve):
    r = answer_of(beside_two_wholes(f"var {lo!r} {up!r} {cost!r} I", presolve, terms))
    value = quadratic_objective(cost, terms)
    best = min(best_over_parabola(value, lo, up, y, z) for y in range(6) for z in range(6) if 2 * y + 2 * z <= 3)
    assert r["status"] == OPTIMAL
    x, y, z = (Fraction(v) for v in r["x"])
    assert all(v.denominator == 1 for v in (x, y, z)) and lo <= x <= up and 0 <= y <= 5 and 0 <= z <= 5
    assert 2 * y + 2 * z <= 3
    # the outer approximation holds the objective to a millionth of its
    # size (the tolerance of its cuts); where x's parabola is flat near
    # its optimum that leaves x some way from it
    assert best <= value(x, y, z) <= best + Fraction(1e-6) * max(1, abs(best))
    assert r["objval"] == pytest.approx(float(value(x, y, z)), rel=1e-9, abs=1e-6)


# x beyond 32-bit integers in a problem with a quadratic row: in the row
# ((x - s)^2 + y^2 <= 5) or beside it (y^2 + z^2 <= 3, x in no row); min
# cost x - y - z, 2 y + 2 z <= 3 beside the first.  The optimum by
# enumerating y, z and x within the reach the rows leave it.
QUADRATIC_ROWS = {
    "x in the row": lambda s: (f"qrow < {5 - s * s} " + (f"0:{-2 * s} " if s else "") + "0:0:1 1:1:1\n"
                               "row < 3 1:2 2:2\n",
                               lambda x, y, z: (x - s) ** 2 + y * y <= 5 and 2 * y + 2 * z <= 3,
                               range(s - 3, s + 4)),
    "x beside the row": lambda s: ("qrow < 3 1:1:1 2:2:1\n", lambda x, y, z: y * y + z * z <= 3, None),
}


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("where", sorted(QUADRATIC_ROWS))
@pytest.mark.parametrize("lo, up, cost", [(-3e9, 10, 1), (-3e9, 10, -1), (-2e9, 2e9, 1), (759, 2.2e9, -1)])
def test_a_wide_integer_column_beside_quadratic_rows_returns(lo, up, cost, where, presolve):
    s = 759 if lo > 0 else 0
    rows, holds, reach = QUADRATIC_ROWS[where](s)
    text = (f"var {lo!r} {up!r} {cost} I\nvar 0 5 -1 I\nvar 0 5 -1 I\n" + rows
            + f"set Presolve {presolve}\nset MIPGap 0\n")
    r = answer_of(text)
    xs = [x for x in (reach or (int(lo), int(up))) if lo <= x <= up]
    best = min(cost * x - y - z for x in xs for y in range(6) for z in range(6) if holds(x, y, z))
    assert r["status"] == OPTIMAL
    x, y, z = (round(v) for v in r["x"])
    # whole within IntFeasTol, the row within FeasibilityTol
    assert all(abs(v - w) <= 1e-6 * max(1, abs(w)) for v, w in zip(r["x"], (x, y, z)))
    assert lo <= x <= up and 0 <= y <= 5 and 0 <= z <= 5 and holds(x, y, z)
    assert cost * x - y - z == best
    assert r["objval"] == pytest.approx(best, rel=1e-9, abs=1e-6)


# A semi-integer column beyond 32-bit integers with a term of its own in
# the Hessian: x in {0} or [lo, up], whole, min c x + x^2 / 2 - y - z with
# 2 y + 2 z <= 3.  Its range, held by a binary in the outer approximation's
# masters, went to HiGHS as it was, and the masters' roots never came back.
# The optimum by the parabola's least whole value over {0} and [lo, up].  A
# master whose rows reach past what presolve resolves is solved again at
# FeasibilityTol, where the binary's tolerance lets x into (0, lo): the
# bound it gives may leave the answer SUBOPTIMAL, at the optimum all the same.
SEMI_ON_WIDE = [(759, 2.2e9, -1), (759, 2.2e9, 1), (-3e9, -10, 1), (5, 3e9, -2000), (-2.2e9, -759, 1),
                (3e9, 4e9, -1)]


def semi_parabola_optimum(lo, up, cost):
    vertex = -cost
    candidates = {0, lo, up} | {min(max(t, lo), up) for t in (math.floor(vertex), math.ceil(vertex))}
    return min(Fraction(x) * x / 2 + Fraction(cost) * x for x in candidates) - 1


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("lo, up, cost", SEMI_ON_WIDE)
def test_a_wide_semi_integer_column_with_a_quadratic_term_returns(lo, up, cost, presolve):
    r = answer_of(beside_two_wholes(f"var {lo!r} {up!r} {cost!r} N", presolve, [(0, 0, 0.5)]))
    assert r["status"] in (OPTIMAL, SUBOPTIMAL)
    x, y, z = (Fraction(v) for v in r["x"])
    assert all(v.denominator == 1 for v in (x, y, z)) and (x == 0 or lo <= x <= up) and 2 * y + 2 * z <= 3
    best = semi_parabola_optimum(lo, up, cost)
    assert r["objval"] == pytest.approx(float(best), rel=1e-9, abs=1e-6)


# HiGHS's presolve makes a continuous column an integer one where an
# equation ties it to integer columns alone, scaling it to whole values:
# here -5 y = 55.25 + 1.63 x0 - 8 x1 makes 500 y whole, and y's box of
# 1e7 becomes one of 5e9, beyond HiGHS's 32-bit integers, whose root then
# walks it without reading its clock (at IntFeasTol 2e-7 and below; a
# box of 1e6 does not stall it).  The MIP's optimum, by enumerating x0
# with x1 the largest whole value that keeps y <= 0.12 (the objective
# grows with y): x0 = -397, x1 = -74, y = -0.028, w = 3.179972.
SCALED_CONTINUOUS = ("var -100000 100000 -4 I\nvar -100000 100000 0 I\nvar -1e7 0.12 6\nvar -1e7 3.6 9\n"
                     "sense max\nrow = 55.25 0:-1.63 1:8 2:-5\nrow < 201.68 0:-0.5 2:-0.001 3:1\n")
SCALED_CONTINUOUS_OPTIMUM = 1616.451748

# A MIQCP whose outer approximation boxes its open columns (continuous at
# 1e7) in its first MIP master, where the same equation makes x4 a scaled
# integer column.  Unbounded: along x0 = -800 t, x1 = -163 t (x4 fixed),
# x6 = ceil((x0 - 2 x5)^2 / 6.5) + c the rows hold and the objective grows
# by 3200 t.
SCALED_MASTER = """var -inf inf -4 I
var -inf inf 0 I
var -inf -8 0
var 0 1 0 B
var -inf inf 6
var -inf 3.6 9
var -inf inf 0 I
sense max
qrow < 143.29 2:-1 4:-3.5 5:-1 6:-6.5 5:5:4 0:5:-4 0:0:1
row < -19.07 3:4 4:8.37
row = 55.25 0:-1.63 1:8 3:9 4:-5
row > -3.22 0:-8 3:4 4:-6 5:9
row > -40.08 0:-7 2:6 3:-4 4:-6 5:5
"""


@pytest.mark.parametrize("tolerance", ["1e-7", "1e-9", "1e-5"])
def test_a_continuous_column_presolve_makes_whole_beyond_32_bits_returns_its_optimum(tolerance):
    r = answer_of(SCALED_CONTINUOUS + f"set IntFeasTol {tolerance}\nset MIPGap 0\n")
    assert r["status"] == OPTIMAL
    assert math.isclose(r["objval"], SCALED_CONTINUOUS_OPTIMUM, rel_tol=1e-9, abs_tol=1e-6)


# The same equation reached through HiGHS's own reductions: a column fixed
# by its bounds, by a singleton equation or by two rows of one term each
# (2 w <= 4, -3 w <= -6) drops out of it, and a
# continuous column w that another equation makes whole (w = 2 x2) counts
# as an integer one, leaving y the one continuous column; that equation
# comes after it.  With w even, 8 x1 + w takes every even value, and the
# same enumeration gives 1616.676 (x0 = -396, y = 0.046, z = 3.6).
SCALED_BY_REDUCTIONS = {
    "fixed by its bounds": ("var 2 2 0\nrow = 61.25 0:-1.63 1:8 2:-5 4:3\n", SCALED_CONTINUOUS_OPTIMUM),
    "fixed by a singleton": ("var -10 10 0\nrow = 2 4:1\nrow = 61.25 0:-1.63 1:8 2:-5 4:3\n",
                             SCALED_CONTINUOUS_OPTIMUM),
    "fixed by two rows": ("var -10 10 0\nrow < 4 4:2\nrow < -6 4:-3\nrow = 61.25 0:-1.63 1:8 2:-5 4:3\n",
                          SCALED_CONTINUOUS_OPTIMUM),
    "made whole": ("var -1e5 1e5 0\nvar -1e5 1e5 0 I\nrow = 55.25 0:-1.63 1:8 2:-5 4:1\nrow = 0 4:1 5:-2\n",
                   1616.676),
}


@pytest.mark.parametrize("case", sorted(SCALED_BY_REDUCTIONS))
def test_an_equation_presolve_scales_after_its_own_reductions_returns_its_optimum(case):
    rows, optimum = SCALED_BY_REDUCTIONS[case]
    model = SCALED_CONTINUOUS.replace("row = 55.25 0:-1.63 1:8 2:-5\n", "")
    r = answer_of(model + rows + "set IntFeasTol 1e-7\nset MIPGap 0\n")
    assert r["status"] == OPTIMAL
    assert math.isclose(r["objval"], optimum, rel_tol=1e-9, abs_tol=1e-6)


def test_an_outer_approximation_master_with_such_a_column_returns():
    r = solve_within_promise(SCALED_MASTER)
    assert r["status"] in (INF_OR_UNBD, UNBOUNDED)


def test_presolve_stays_on_where_the_scaled_box_fits():
    r = solve(SCALED_CONTINUOUS.replace("-1e7 0.12", "-1e6 0.12") + "set IntFeasTol 1e-7\nset MIPGap 0\n")
    assert r.status == OPTIMAL
    assert math.isclose(r.objval, SCALED_CONTINUOUS_OPTIMUM, rel_tol=1e-9, abs_tol=1e-6)
    assert not any("Presolve off" in line for line in r.log)
    r = solve(SCALED_CONTINUOUS + "set IntFeasTol 1e-7\nset MIPGap 0\n")
    assert any("would make a continuous column an integer one" in line for line in r.log)


# The same scaling by 500 makes -1.608 x0 - 5.638 x1 + 0.25 y = -10 whole,
# and the sums of its terms (5.638 x 1e9, scaled) lose more than HiGHS's
# rounding of 125 y's implied bounds allows: it gave 125 y the lower bound
# -532737 and called x0 = -999 optimal.  Substituting y, the objective is
# -376 + 60.8608 x0 + 219.3888 x1, least at x0 = -1000 and x1 = 98 (the
# second row holds x1 >= 97.18), where y = -4261.904 is within its bounds.
SCALED_SUMS = ("var -1000 1e9 0.4 I\nvar -1e9 1000 7.4 I\nvar -1e6 1e6 9.4\n"
               "row = -10 0:-1.608 1:-5.638 2:0.25\nrow < -260.16 1:-2.677\nset MIPGap 0\n")


def test_an_equation_scaled_to_wide_terms_keeps_its_optimum():
    r = solve(SCALED_SUMS)
    assert r.status == OPTIMAL
    assert math.isclose(r.objval, -39736.6976, rel_tol=1e-9, abs_tol=1e-5)
    assert round(r.x[0]) == -1000 and round(r.x[1]) == 98


# MIPs of kind "mip" whose rows (sides to 7e16) hold the point they were
# built at as the answer check reads them, each equality missed only by its
# side's rounding (9 in 5.3e16): no INFEASIBLE, INF_OR_UNBD or UNBOUNDED (the
# rows bound every column), and a point reported holds them unless the
# status says it does not.  At seed 50, models 78 and 199, the equality rows'
# narrowing fixed columns whose terms then left the exact row proof a
# margin of 1e-5 (INFEASIBLE); at seed 53, model 274, HiGHS said INF_OR_UNBD,
# the relaxation had no improving direction and HiGHS's searches found no
# point on rows its sums cannot resolve (INFEASIBLE).
@pytest.mark.parametrize("seed, index", [(50, 78), (50, 199), (53, 274)])
def test_a_point_the_rows_hold_leaves_no_claim_of_infeasibility(seed, index):
    model, point = wide_integer_fuzz.mip_and_point(seed, index)
    assert point_holds(model, point)
    r = answer_of(text_of(model))
    assert r["status"] not in (INFEASIBLE, INF_OR_UNBD, UNBOUNDED)
    assert not r["solcount"] or r["status"] == SUBOPTIMAL or point_holds(model, r["x"])
