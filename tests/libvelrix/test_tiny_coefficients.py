"""Row entries of 1e-9 beside large ones carry their rows: a HiGHS instance
whose rows hold such entries keeps entries down to them (1e-12, HiGHS's
least small_matrix_value, at the lowest), smaller ones move into their
rows' sides, and the answer check and the row figures (Slack, ConstrVio)
read the rows as the model holds them, not as HiGHS holds them.  Each
optimum is worked out by hand next to its model."""
from fractions import Fraction

import pytest
import vivazade as vz
from vivazade import VRX

from solve_text import INFEASIBLE, NUMERIC, OPTIMAL, solve

TABLE = [
    # x free, y in [0, 1], z in [-10, 10]; 1e-9 x = -y puts x in [-1e9, 0],
    # so z = 2e-9 x <= 0: max z = 0 (with the entries dropped: 10 at x = 5e9)
    ("fixture", "sense max\nvar -inf inf 0\nvar 0 1 0\nvar -10 10 1\n"
                "row = 0 0:1e-9 1:1\nrow = 0 0:2e-9 2:-1\n", 0.0),
    # a bound-like row: 1e-9 x <= 2 holds x to 2e9 (dropped: 1e12)
    ("bound-like row", "sense max\nvar 0 1e12 1\nrow < 2 0:1e-9\n", 2e9),
    # beside 1e6: y >= 1 leaves 1e-9 x <= 3, x <= 3e9 (dropped: 1e12)
    ("beside 1e6", "sense max\nvar 0 1e12 1\nvar 1 2 0\nrow < 1000003 0:1e-9 1:1e6\n", 3e9),
    # in the objective: x <= 3e9 by its row, the objective 1e-9 x is 3
    ("objective", "sense max\nvar 0 1e10 1e-9\nrow < 3e9 0:1\n", 3.0),
    # a MIP: 1e-9 x = 2.5 - y with y in [0, 1] puts x in [1.5e9, 2.5e9]
    ("MIP", "sense max\nvar 0 1e10 1 I\nvar 0 1 0\nrow = 2.5 0:1e-9 1:1\n", 2.5e9),
    # a MIP minimised: x integer, 1e-9 x + y = 1 with y in [0, 0.25]: x >= 7.5e8
    ("MIP min", "var 0 1e10 1 I\nvar 0 0.25 0\nrow = 1 0:1e-9 1:1\n", 7.5e8),
    # below what HiGHS keeps, the column bounded: 1e-13 x = -y in [-1, 0]
    # with x in [-1e3, 1e3]; z = 2e-13 x is at most 0 (within 2e-10 at x = -1e3)
    ("below HiGHS's least", "sense max\nvar -1e3 1e3 0\nvar 0 1 0\nvar -10 10 1\n"
                            "row = 0 0:1e-13 1:1\nrow = 0 0:2e-13 2:-1\n", 0.0),
]


def residuals(text, x):
    """Each row's activity at x and its violation, from the model text."""
    out = []
    for line in text.splitlines():
        if not line.startswith("row "):
            continue
        _, sense, rhs, *terms = line.split()
        act = sum(float(v) * x[int(j)] for j, v in (t.split(":") for t in terms))
        rhs = float(rhs)
        vio = {"<": act - rhs, ">": rhs - act, "=": abs(act - rhs)}[sense]
        out.append((rhs, act, max(vio, 0.0)))
    return out


@pytest.mark.parametrize("name, text, optimum", TABLE, ids=[t[0] for t in TABLE])
def test_tiny_entries_keep_their_rows(name, text, optimum):
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, rel=1e-6, abs=1e-6)
    rows = residuals(text, r.x)
    assert max(v for _, _, v in rows) <= 2e-6
    # the figures come from the rows as given
    assert r.constrvio == pytest.approx(max(v for _, _, v in rows), abs=1e-12)
    for (rhs, act, _), slack in zip(rows, r.slack):
        assert slack == pytest.approx(rhs - act, rel=1e-12, abs=1e-12)


def test_an_entry_hiGHS_cannot_keep_on_a_wide_column_never_claims_a_wrong_optimum():
    """1e-13 x = -y with x in [-1e13, 1e13] puts x in [-1e13, 0], so
    z = 2e-13 x <= 0: max z = 0.  HiGHS keeps no entry below 1e-12, and over
    x's range these carry 1 and 2 of their rows: moved into the sides, they
    leave HiGHS a relaxation whose optimum 2 breaks both rows, and every run
    the library makes hands HiGHS that same relaxation, so no run can reach
    0.  The answer says it could not decide (NUMERIC, the row named) rather
    than claim 2; were the optimum reached, it is 0."""
    r = solve("set OutputFlag 1\nsense max\nvar -1e13 1e13 0\nvar 0 1 0\nvar -10 10 1\n"
              "row = 0 0:1e-13 1:1\nrow = 0 0:2e-13 2:-1\n")
    assert any("moved into their rows' sides" in line for line in r.log)
    assert r.status in (OPTIMAL, NUMERIC)
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(0.0, abs=1e-6)
    else:
        assert any(line.startswith("Answer check failed again: row") for line in r.log), r.log


def test_rows_of_1e_9_beside_whole_ones_with_a_whole_point_are_never_infeasible():
    """x0, x1, x2 integer in [-5, 2], [-2, 8], [1, 6], x3 in [-3, 1]; the
    point (-4, 3, 4, -1) meets every row exactly.  HiGHS's searches, with
    presolve and without, have called it infeasible; with the entries of
    1e-9 moved into their rows' sides (they span no more than 2e-8 over
    their columns' bounds) a search finds the optimum, and the widened
    relaxation's bound holds it."""
    rows = [((0, 0.0), (1, -4.1), (2, 0.0), (3, -4.1), -8.2),
            ((0, 1e-9), (1, -5.0), (2, -4.1), (3, 6.1), -37.500000004),
            ((0, -4.1), (1, 6.1), (2, 3e-9), (3, -3e-9), 34.700000015)]
    text = ("sense max\nvar -5 2 -1 I\nvar -2 8 2 I\nvar 1 6 4 I\nvar -3 1 0\n" +
            "".join("row = %r %s\n" % (r[-1], " ".join("%d:%r" % (j, a) for j, a in r[:-1] if a))
                    for r in rows))
    # the optimum by enumeration: x3 = 2 - x1 by the first row, the others
    # held to 1e-7
    best = None
    for x0 in range(-5, 3):
        for x1 in range(-2, 9):
            x3 = 2 - x1
            if not -3 <= x3 <= 1:
                continue
            for x2 in range(1, 7):
                x = (x0, x1, x2, x3)
                if all(abs(sum(a * x[j] for j, a in r[:-1]) - r[-1]) <= 1e-7 for r in rows[1:]):
                    obj = -x0 + 2 * x1 + 4 * x2
                    best = obj if best is None or obj > best else best
    assert best == 26
    r = solve(text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(26.0, abs=1e-6)
    assert r.objbound >= 26.0 - 1e-6
    assert [round(v) for v in r.x] == [-4, 3, 4, -1]
    assert max(v for _, _, v in residuals(text, r.x)) <= 2e-6


# w in [0, 1e8], v binary, w + 1e8 v >= 1e8 (entries too far apart for
# HiGHS's sums); a, b, c, d whole in [0, 9], [0, 7], [0, 3], [0, 9] with
# 23 b + 19 d + 19 a = 57 (so b = 0, a + d = 3) and 11 b + 17 d + 13 c = RHS.
# Each row has whole points of its own, so no one-row proof holds, and the
# relaxation is feasible.  RHS 84 leaves 17 d + 13 c = 84 with d <= 3: no
# point, and the answer was NUMERIC.  RHS 51: d = 3, c = 0, a = 0, v = 1.
@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("rhs, status, optimum", [(84, INFEASIBLE, None), (51, OPTIMAL, -7.0)])
def test_small_rows_without_a_common_point_beside_a_far_apart_row_are_infeasible(rhs, status, optimum, presolve):
    text = ("var 0 1e8 0.5 I\nvar 0 1 -1 B\nvar 0 9 -3 I\nvar 0 7 -5 I\nvar 0 3 -5 I\nvar 0 9 -2 I\n"
            f"row > 1e8 0:1 1:1e8\nrow = 57 3:23 5:19 2:19\nrow = {rhs} 3:11 5:17 4:13\nset Presolve {presolve}\n")
    r = solve(text)
    assert r.status == status
    if optimum is not None:
        assert r.objval == optimum and [round(v) for v in r.x] == [0, 1, 0, 0, 0, 3]


def test_a_row_of_1e_10_added_between_runs_keeps_its_entry():
    """A row the library adds to HiGHS's model between runs gets the floor
    its entries need, like the model's own rows: x in [0, 1e10], y in
    [0, 2], x + 1e10 y <= 1.5e10; first max 1e-10 x + y (1.5 all along the
    row), then max x on that face: (1e10, 0.5).  The first level's optimum
    becomes the row 1e-10 x + y >= 1.5; without its entry of 1e-10 it
    reads y >= 1.5 and leaves x at 1e4."""
    m = vz.Model(env=vz.Env(params={"OutputFlag": 0}))
    x = m.addVar(ub=1e10)
    y = m.addVar(ub=2)
    m.addConstr(x + 1e10 * y <= 1.5e10)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(1e-10 * x + y, 0, priority=2)
    m.setObjectiveN(x, 1, priority=1)
    m.optimize()
    assert m.Status == OPTIMAL
    assert (x.X, y.X) == pytest.approx((1e10, 0.5), rel=1e-6)


def row_within(a, x, rhs, tol):
    """Whether sum a_j x_j is within tol of rhs, reckoned exactly."""
    return abs(sum(Fraction(c) * v for c, v in zip(a, x)) - Fraction(rhs)) <= Fraction(tol)


@pytest.mark.parametrize("tol", [1e-6, 1e-9])
def test_an_enumerated_optimum_counts_every_point_within_the_tolerance(tol):
    """min -x with y + 3e-8 x = 5, x in [0, 40] and y in [0, 10] integer:
    only x = 0 meets the row exactly, but at y = 5 every x up to 33 meets it
    within 1e-6 (33 misses by 9.9e-7), and none but 0 within 1e-9.  The
    optimum is the best point within FeasibilityTol, its bound the same."""
    best = min(-x for x in range(41) for y in range(11) if row_within((3e-8, 1), (x, y), 5, tol))
    assert best == (-33 if tol == 1e-6 else 0)
    r = solve("set FeasibilityTol %r\nvar 0 40 -1 I\nvar 0 10 0 I\nrow = 5 1:1 0:3e-8\n" % tol)
    assert r.status == OPTIMAL
    assert r.objval == best and r.objbound == best
    assert row_within((3e-8, 1), r.x, 5, tol)
