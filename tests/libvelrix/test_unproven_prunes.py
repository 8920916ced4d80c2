"""MIPs whose search HiGHS ends OPTIMAL after pruning nodes it could not
solve: when no LP solver solves a node whose integer columns are all fixed,
HiGHS logs "Failed to solve node with all integer columns fixed. Declaring
node infeasible." and prunes it, and its bound then proves nothing.  No
such answer may stand as OPTIMAL on HiGHS's bound, and a column in no row
ends at the bound its cost favours.

The fixture (a model of the differential test's EQROWS class, seed 11,
index 19) is solved with its rows of 1e-9 and 6e13 coefficients, which put
HiGHS's presolve off; HiGHS pruned three nodes so and ended "optimal" at -2
with x1 (in no row, cost 2, in [0, 7]) at 0.  Its optimum is worked out
below by enumeration in exact fractions: 12."""
import itertools
from fractions import Fraction

import pytest

from solve_text import OPTIMAL, solve

SUBOPTIMAL = 13

# (lb, ub, type) of each column; the objective (maximized); the rows
# ({column: coefficient}, rhs), all equalities.
COLS = [(-6.0, -1.0, "I"), (0.0, 7.0, "C"), (-3.0, 6.0, "I"), (-7.0, -1.0, "I"),
        (-1.75, 6.25, "C"), (-4.0, 3.0, "C")]
COST = [3.0, 2.0, -5.0, -3.0, 0.0, 5.0]
ROWS = [({5: -3.0000000000000004e-09, 3: -2e-09}, 1.9999999999999997e-09),
        ({3: 1.25, 2: 8.0, 0: -60000000000000.0, 4: -3.0000000000000004e-09}, 180000000000019.0)]


def text(extra=""):
    lines = ["sense max"]
    lines += [f"var {lb!r} {ub!r} {c!r} {t}" for (lb, ub, t), c in zip(COLS, COST)]
    lines += ["row = " + repr(rhs) + " " + " ".join(f"{j}:{a!r}" for j, a in lin.items()) for lin, rhs in ROWS]
    return "\n".join(lines) + "\n" + extra


def exact_optimum():
    """The optimum over the rows held exactly: each assignment of the integer
    columns leaves each row one continuous column (x5 in the first, x4 in
    the second), which it fixes; x1 is in no row and goes to the bound its
    cost favours."""
    ints = [j for j, c in enumerate(COLS) if c[2] == "I"]
    best = None
    for values in itertools.product(*[range(int(COLS[j][0]), int(COLS[j][1]) + 1) for j in ints]):
        x = {j: Fraction(v) for j, v in zip(ints, values)}
        x[1] = Fraction(COLS[1][1]) if COST[1] > 0 else Fraction(COLS[1][0])
        for lin, rhs in ROWS:
            (free,) = [j for j in lin if j not in x]
            rest = sum(Fraction(a) * x[j] for j, a in lin.items() if j != free)
            x[free] = (Fraction(rhs) - rest) / Fraction(lin[free])
        if all(Fraction(lb) <= x[j] <= Fraction(ub) for j, (lb, ub, _) in enumerate(COLS)):
            obj = sum(Fraction(c) * x[j] for j, c in enumerate(COST))
            best = obj if best is None or obj > best else best
    return float(best)


OPTIMUM = exact_optimum()


def test_the_worked_optimum():
    assert OPTIMUM == pytest.approx(12.0, abs=1e-6)


@pytest.mark.parametrize("settings", ["", "set Presolve 0\n", "set Threads 1\n"])
def test_no_optimal_claim_rests_on_unsolved_nodes(settings):
    r = solve(text("set MIPGap 0\nset OutputFlag 1\nset TimeLimit 300\n" + settings))
    assert r.code == 0
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    # the answer's point has x1 at its bound: the optimum's objective
    assert r.objval == pytest.approx(OPTIMUM, abs=1e-6)
    assert r.x[1] == pytest.approx(7.0)
    # a bound, where there is one, leaves the optimum in (maximizing)
    if r.objbound == r.objbound:
        assert r.objbound >= OPTIMUM - 1e-6
    if r.status == SUBOPTIMAL:
        assert any("unproven" in line for line in r.log)


def test_a_level_of_several_objectives_claims_no_optimum_it_did_not_prove():
    # the model's objective as the first level, a second that prefers x4 low
    objn = ("objn 2 1 0 0 0 " + " ".join(f"{j}:{c!r}" for j, c in enumerate(COST)) + "\n"
            "objn 1 1 0 0 0 4:1\n")
    r = solve(text(objn + "set MIPGap 0\nset TimeLimit 300\n"))
    assert r.code == 0
    # HiGHS's first level ends at -2 with the three nodes pruned: that level
    # is no optimum, and the answer does not say it is
    assert r.status == SUBOPTIMAL or r.objnval[0] == pytest.approx(OPTIMUM, abs=1e-6)
