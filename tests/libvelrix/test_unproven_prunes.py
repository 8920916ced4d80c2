"""MIPs whose search HiGHS ends OPTIMAL after pruning nodes it could not
solve: when no LP solver solves a node whose integer columns are all fixed,
HiGHS logs "Failed to solve node with all integer columns fixed. Declaring
node infeasible." and prunes it, and its bound then proves nothing.  No
such answer may stand as OPTIMAL on HiGHS's bound, a bound reported must
leave the optimum in, and a column in no row ends at the bound its cost
favours.

The fixtures are models of the differential test's EQROWS class (seed 11),
maximized, with rows of 1e-9 and 1e13 coefficients, which put HiGHS's
presolve off.  Their optima are worked out below by enumeration in exact
fractions of the doubles the models hold:

- index 19: HiGHS pruned three nodes and ended "optimal" at -2, x1 (in no
  row, cost 2, in [0, 7]) at 0.  One assignment of the integer columns
  meets the rows, and with x1 at 7 it gives the optimum 12.
- index 220: HiGHS pruned 21 nodes and ended "optimal" at 9.42.  The row
  forces x0 = -1, x4 = 0 and 3 x5 = 2.75 - 2 (x1 + x2) (to the doubles'
  rounding), so x1 + x2 <= 7 (x5 >= -3.75); the objective -x2 + 2 x3 - 5 x5
  is then 2 x3 - 55/12 + 10/3 x1 + 7/3 x2, at most at x1 = 10, x2 = -3,
  x3 = -3: 15.75."""
import itertools
from fractions import Fraction

import pytest

from solve_text import OPTIMAL, solve

SUBOPTIMAL = 13


class Fixture:
    """Columns (lb, ub, type), the objective (maximized) and the rows
    ({column: coefficient}, rhs), all equalities."""

    def __init__(self, cols, cost, rows):
        self.cols, self.cost, self.rows = cols, cost, rows

    def text(self, extra=""):
        lines = ["sense max"]
        lines += [f"var {lb!r} {ub!r} {c!r} {t}" for (lb, ub, t), c in zip(self.cols, self.cost)]
        lines += ["row = " + repr(rhs) + " " + " ".join(f"{j}:{a!r}" for j, a in lin.items())
                  for lin, rhs in self.rows]
        return "\n".join(lines) + "\n" + extra

    def rowless(self):
        return [j for j in range(len(self.cols)) if all(j not in lin for lin, _ in self.rows)]

    def favoured(self, j):
        lb, ub, _ = self.cols[j]
        return ub if self.cost[j] > 0 else lb

    def optimum(self):
        """The optimum over the rows held exactly: each assignment of the
        integer columns leaves each row one continuous column, which it
        fixes; a continuous column in no row goes to its favoured bound."""
        ints = [j for j, c in enumerate(self.cols) if c[2] == "I"]
        best = None
        for values in itertools.product(*[range(int(self.cols[j][0]), int(self.cols[j][1]) + 1) for j in ints]):
            x = {j: Fraction(v) for j, v in zip(ints, values)}
            for j in self.rowless():
                x.setdefault(j, Fraction(self.favoured(j)))
            for lin, rhs in self.rows:
                (free,) = [j for j in lin if j not in x]
                rest = sum(Fraction(a) * x[j] for j, a in lin.items() if j != free)
                x[free] = (Fraction(rhs) - rest) / Fraction(lin[free])
            if all(Fraction(lb) <= x[j] <= Fraction(ub) for j, (lb, ub, _) in enumerate(self.cols)):
                obj = sum(Fraction(c) * x[j] for j, c in enumerate(self.cost))
                best = obj if best is None or obj > best else best
        return float(best)


INDEX_19 = Fixture(
    [(-6.0, -1.0, "I"), (0.0, 7.0, "C"), (-3.0, 6.0, "I"), (-7.0, -1.0, "I"), (-1.75, 6.25, "C"),
     (-4.0, 3.0, "C")],
    [3.0, 2.0, -5.0, -3.0, 0.0, 5.0],
    [({5: -3.0000000000000004e-09, 3: -2e-09}, 1.9999999999999997e-09),
     ({3: 1.25, 2: 8.0, 0: -60000000000000.0, 4: -3.0000000000000004e-09}, 180000000000019.0)])
INDEX_220 = Fixture(
    [(-4.0, 4.0, "I"), (4.0, 10.0, "I"), (-6.0, 0.0, "I"), (-9.0, -3.0, "I"), (0.0, 1.0, "I"),
     (-3.75, 2.25, "C")],
    [0.0, 0.0, -1.0, 2.0, 4.0, -5.0],
    [({1: 2e-09, 4: -40000000000000.0, 0: -4.1, 5: 3e-09, 2: 2e-09}, 4.10000000275)])


@pytest.mark.parametrize("fixture, optimum", [(INDEX_19, 12.0), (INDEX_220, 15.75)])
def test_the_worked_optima(fixture, optimum):
    assert fixture.optimum() == pytest.approx(optimum, abs=1e-6)


@pytest.mark.parametrize("fixture", [INDEX_19, INDEX_220], ids=["index19", "index220"])
@pytest.mark.parametrize("settings", ["", "set Presolve 0\n", "set Threads 1\n"])
def test_no_optimal_claim_rests_on_unsolved_nodes(fixture, settings):
    optimum = fixture.optimum()
    r = solve(fixture.text("set MIPGap 0\nset OutputFlag 1\nset TimeLimit 300\n" + settings))
    assert r.code == 0
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    # no optimum below the true one; a bound, where there is one, leaves it in
    if r.status == OPTIMAL:
        assert r.objval >= optimum - 1e-6
    if r.objbound == r.objbound:
        assert r.objbound >= optimum - 1e-6
        assert r.objbound >= r.objval - 1e-6
    if r.status == SUBOPTIMAL:
        assert any("unproven" in line for line in r.log)
    for j in fixture.rowless():
        assert r.x[j] == pytest.approx(fixture.favoured(j))


def test_the_column_in_no_row_brings_the_optimum():
    # one assignment of the integer columns meets the rows: with x1 at its
    # bound the answer is the optimum, whatever its status
    r = solve(INDEX_19.text("set MIPGap 0\nset TimeLimit 300\n"))
    assert r.objval == pytest.approx(12.0, abs=1e-6)


def test_a_level_of_several_objectives_claims_no_optimum_it_did_not_prove():
    # the model's objective as the first level, a second that prefers x4 high
    objn = ("objn 2 1 0 0 0 " + " ".join(f"{j}:{c!r}" for j, c in enumerate(INDEX_19.cost)) + "\n"
            "objn 1 1 0 0 0 4:1\n")
    r = solve(INDEX_19.text(objn + "set MIPGap 0\nset TimeLimit 300\n"))
    assert r.code == 0
    # HiGHS's first level ends at -2 with three nodes pruned: that level is
    # no optimum, and the answer does not say it is
    assert r.status == SUBOPTIMAL or r.objnval[0] == pytest.approx(12.0, abs=1e-6)
