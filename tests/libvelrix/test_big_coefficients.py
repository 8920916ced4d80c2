"""MIPs whose rows HiGHS's arithmetic handles badly, each with a whole-integer
point, so never INFEASIBLE:

- coefficients of 1e9 to 1e15 (terms to 1e20): HiGHS's presolve crashed in
  removeRowSingletons on an emptied row its sums could not tell met or
  missed, or called the problem infeasible; such rows go to HiGHS with
  presolve off.  Solved in a child process, so that a crash fails the test;
- decimal coefficients whose whole-integer points HiGHS misses: an INFEASIBLE
  stands only on a proof (a Farkas certificate, the exact integer rows) or a
  search with presolve off that finds nothing, and a first point within the
  tolerances outlives a stricter run that finds none.

Each fixture's optimum is worked out in its comment and by SCIP (PySCIPOpt,
which shares no code with HiGHS)."""
import random
from fractions import Fraction

import pytest

import big_rows
from solve_text import INFEASIBLE, OPTIMAL, solve

SUBOPTIMAL = big_rows.SUBOPTIMAL
FEAS_TOL, INT_TOL = 1e-6, 1e-5  # the defaults of FeasibilityTol and IntFeasTol

# max 3b  s.t.  9e11 b - 300000003 s - 70000000000003 y = -426000900060027,
# b binary, s in [20000, 20006], y in [-1e6, 1e6], all integer.  Modulo
# 300000003 (= 3 * 100000001) the row leaves 9e11 b - 70000000000003 y;
# y = (426000900060027 + 9e11 b - 300000003 s) / 70000000000003 is in
# [6.0000, 6.02] over the bounds, so y = 6, and then 300000003 s =
# 6000900060009 + 9e11 b: b = 0 gives s = 20003, b = 1 gives s = 23003, out
# of range.  Optimum 0 at (0, 20003, 6).  HiGHS's presolve crashed on it.
BIG = ("sense max\nvar 0 1 3 B\nvar 20000 20006 0 I\nvar -1e6 1e6 0 I\n"
       "row = -426000900060027 0:9e11 1:-300000003 2:-70000000000003\n")

# min -x1 + 3 x2, x0, x3 free integers, x1 in [-24, -16], x2 in [-4, -1]
# integer, x4 free.  The last row gives x4 = 2 (7 x0 - 4 x3 - 162.52...),
# which in the second leaves 87.96 x0 - 52.14 x3 + 9e-6 x2 = 2068.859982...:
# the first two terms are multiples of 0.06, so only x2 = -2 is met by whole
# integers; x2 = -3 and -4 are met only with x0 and x3 2.6e-7 and 5.2e-7
# off their integers, within IntFeasTol (objectives 11 and 8).  With x2 = -2
# the first row and this one fix x0, x3 for each x1, whole only at x1 = -20
# among -24..-16: optimum 14 at (17, -20, -2, -11, 0.9555204389695...).
# HiGHS found the point with x2 = -4, off its integers; the run at 1e-9
# found none and its INFEASIBLE stood.
DECIMAL_ROUNDING = (
    "var -inf inf 0 I\nvar -24 -16 -1 I\nvar -4 -1 3 I\nvar -inf inf 0 I\nvar -inf inf 0\n"
    "row = -32.321999999999996 0:3.724 1:6.8 3:-3.67\n"
    "row = 186.85244534163365 0:6.9 2:9e-06 3:-5.82 4:5.79\n"
    "row = 162.52223978051524 0:7 3:-4 4:-0.5\n")

# min -3 x2, x0, x3 free integers, x1 in [-384, 210], x2 in [-17, -9]
# integer, x4 fixed at 1.2310266763918163.  The planted point (13, 7, -12,
# -10) gives 36; SCIP finds no better (x2 = -9, -10, -11 have no whole point):
# optimum 36.  HiGHS's presolve said infeasible, and so did the presolved
# search for any point.
DECIMAL_PRESOLVE = (
    "var -inf inf 0 I\nvar -384 210 0 I\nvar -17 -9 -3 I\nvar -inf inf 0 I\n"
    "var 1.2310266763918163 1.2310266763918163 0\n"
    "row = 44.18358863830828 0:0.497 1:4 2:-3 3:2.1 4:-4.287\n"
    "row = -476050.7391026385 0:-8.773 1:-68000.5 2:-5.27 3:8e-06 4:2.9\n")

FIXTURES = {
    # text, optimum, the optimal whole point (None: columns are free to differ)
    "big_coefficients": (BIG, 0.0, [0, 20003, 6]),
    "decimal_rounding": (DECIMAL_ROUNDING, 14.0, [17, -20, -2, -11, None]),
    "decimal_presolve": (DECIMAL_PRESOLVE, 36.0, [13, 7, -12, -10, None]),
}


def rows_of(text):
    """(lb, ub, integer) of each column and (sense, rhs, {col: coef}) of each
    row of a problem text, as the exact values of its doubles."""
    cols, rows = [], []
    for line in text.splitlines():
        t = line.split()
        if t and t[0] == "var":
            cols.append((Fraction(float(t[1])) if t[1] != "-inf" else None,
                         Fraction(float(t[2])) if t[2] != "inf" else None, t[4:] != []))
        elif t and t[0] == "row":
            rows.append((t[1], Fraction(float(t[2])),
                         {int(k): Fraction(float(v)) for k, v in (e.split(":") for e in t[3:])}))
    return cols, rows


def point_fault(text, x):
    """Where x misses the problem as the answer check takes it (bounds and
    rows within twice FeasibilityTol plus 1e-9 of their size, integrality
    within twice IntFeasTol), in exact arithmetic; None where it holds."""
    cols, rows = rows_of(text)
    xs = [Fraction(v) for v in x]
    tol = 2 * Fraction(FEAS_TOL)
    for j, ((lb, ub, integer), v) in enumerate(zip(cols, xs)):
        if (lb is not None and v < lb - tol - abs(lb) / 10 ** 9) or (ub is not None and v > ub + tol + abs(ub) / 10 ** 9):
            return f"column {j} at {float(v)} is out of its bounds"
        if integer and abs(v - round(v)) > 2 * Fraction(INT_TOL):
            return f"integer column {j} at {float(v)}"
    for i, (sense, rhs, coefs) in enumerate(rows):
        terms = [a * xs[j] for j, a in coefs.items()]
        off, allowed = sum(terms) - rhs, tol + sum(abs(t) for t in terms) / 10 ** 9
        if (sense != "<" and off < -allowed) or (sense != ">" and off > allowed):
            return f"row {i} is off by {float(off)}"
    return None


def scip_optimum(text):
    """The optimum SCIP finds for the problem text (minimizing unless it says
    otherwise)."""
    pyscipopt = pytest.importorskip("pyscipopt")
    m = pyscipopt.Model()
    m.hideOutput()
    cols, rows = rows_of(text)
    costs = [float(line.split()[3]) for line in text.splitlines() if line.startswith("var ")]
    xs = [m.addVar(lb=None if lb is None else float(lb), ub=None if ub is None else float(ub),
                   vtype="I" if integer else "C", obj=c) for (lb, ub, integer), c in zip(cols, costs)]
    for sense, rhs, coefs in rows:
        expr = pyscipopt.quicksum(float(a) * xs[j] for j, a in coefs.items())
        m.addCons({"=": expr == float(rhs), "<": expr <= float(rhs), ">": expr >= float(rhs)}[sense])
    if "sense max" in text:
        m.setMaximize()
    m.optimize()
    assert m.getStatus() == "optimal"
    return m.getObjVal()


def answer_with_point(text):
    """The answer to the problem text, solved in a child process that must
    live: OPTIMAL or SUBOPTIMAL, at a point that holds."""
    answers, died, at = big_rows.solve_in_child([text], deadline=300)
    assert died is None, f"the child died with {died}"
    r = answers[0]
    assert r["code"] == 0, r["error"]
    assert r["status"] in (OPTIMAL, SUBOPTIMAL)
    assert point_fault(text, r["x"]) is None
    return r


@pytest.mark.parametrize("name", sorted(FIXTURES))
def test_a_whole_integer_point_is_never_infeasible(name):
    """OPTIMAL at the optimum (worked out above, and by SCIP), at its point
    where that is the only one; or, where the search finds the optimum only
    with integer columns off by what IntFeasTol allows and nothing nearer
    the whole one holds, SUBOPTIMAL at a point within the tolerances.  Never
    INFEASIBLE, never a crash."""
    text, optimum, best = FIXTURES[name]
    assert scip_optimum(text) == pytest.approx(optimum, abs=1e-6)
    r = answer_with_point(text)
    if r["status"] == OPTIMAL:
        assert r["objval"] == pytest.approx(optimum, abs=1e-6)
        assert all(v == w for v, w in zip(r["x"], best) if w is not None)


def test_big_coefficient_rows_solve_without_a_crash():
    """A sample of the random models of tools/big_rows_sweep.py, in a child
    process: none crashes, none is INFEASIBLE (each has its planted point),
    and every point reported holds as the answer check takes it, its
    objective the one reported.  NUMERIC says HiGHS could not decide."""
    models = [big_rows.random_model(seed) for seed in range(40)]
    answers, died, at = big_rows.solve_in_child([m.text() for m in models], deadline=len(models) * 60 + 300)
    assert died is None, f"the child died with {died} on model {at}:\n{models[at].text()}"
    for m, r in zip(models, answers):
        assert r["code"] == 0, r["error"]
        assert r["status"] != INFEASIBLE, m.text()
        if r["status"] in (OPTIMAL, SUBOPTIMAL):
            assert point_fault(m.text(), r["x"]) is None, m.text()
            cost = [float(line.split()[3]) for line in m.text().splitlines() if line.startswith("var ")]
            assert r["objval"] == pytest.approx(sum(c * v for c, v in zip(cost, r["x"])), rel=1e-6, abs=1e-6)


# min 3 x0 + 4 x1 - 5 x2  s.t.  -4e9 x0 + 60000000000071 x1 - 5000000009 x2 =
# -189709999758566, x0 in [-1e6, 1e6], x1 binary, x2 in [-26826, -26821], all
# integer.  Each (x1, x2) leaves x0 one value, a whole one only at x1 = 0,
# x2 = -26826: x0 = 80960, objective 377010 (big_rows.Model.optima).  The
# row's terms reach 1.9e14, where doubles lie 0.03125 apart: HiGHS, its
# presolve off, rejected that point's row residual of 0.03125 against its
# tolerance of 1e-6, pruned its node and ended "optimal" at 422014.
PINNED = big_rows.Model(
    cols=[(-1e6, 1e6), (0.0, 1.0), (-26826.0, -26821.0)],
    rows=[("=", -189709999758566.0, {0: -4000000000.0, 1: 60000000000071.0, 2: -5000000009.0})],
    cost=[3.0, 4.0, -5.0], maximize=False, point=[80960, 0, -26826])


def test_a_row_that_pins_the_points_down_gives_the_optimum():
    """OPTIMAL at the exact optimum, where HiGHS's search claimed a worse
    one with its bound at it."""
    assert PINNED.holds(PINNED.point) and PINNED.optima(0)[0] == 377010
    answers, died, at = big_rows.solve_in_child([PINNED.text()], deadline=300)
    assert died is None, f"the child died with {died}"
    r = answers[0]
    assert r["code"] == 0, r["error"]
    assert (r["status"], r["objval"], r["x"]) == (OPTIMAL, 377010.0, [80960.0, 0.0, -26826.0])


# Random models of tools/big_rows_sweep.py on which HiGHS's search went wrong:
# it claimed a worse optimum (1069); it called the problem infeasible, and no
# search settled it (10, 25), or one found a point only within the
# tolerances (300, 448); it failed, its point 0.0625 off the row (235); its
# point held only with its integer columns off their integers (158, 735).
@pytest.mark.parametrize("seed", [10, 25, 158, 235, 300, 448, 735, 1069])
def test_pinned_random_rows_are_optimal(seed):
    """OPTIMAL, its point and objective between the exact optimum and the
    best within the tolerances (enumerated by big_rows)."""
    m = big_rows.random_model(seed)
    answers, died, at = big_rows.solve_in_child([m.text()], deadline=300)
    assert died is None, f"the child died with {died}"
    r = answers[0]
    assert r["code"] == 0, r["error"]
    assert r["status"] == OPTIMAL, m.text()
    assert big_rows.fault(m, r["status"], r["objval"], r["x"]) is None, m.text()


@pytest.mark.parametrize("extra", [
    "var 0 1 0\nrow < 1 3:1\n",  # a continuous column beside: no enumeration
    "var 0 1 1\n",                # ... or one not in the row
])
def test_a_bound_from_rows_too_big_for_highs_is_no_optimum(extra):
    """The pinned model with a column the enumeration does not take: HiGHS's
    search still ends at 422014 with its bound there, and without the
    enumeration that bound is no evidence.  SUBOPTIMAL at a point that holds,
    or OPTIMAL only within the MIP gap (1e-4) of the optimum 377010 (the
    extra column at 0): the widened rows' search ends at 376975, whose point
    holds the row to the answer check's reading (36 off a row of 3.2e14)."""
    r = answer_with_point(PINNED.text() + extra)
    if r["status"] == OPTIMAL:
        assert r["objval"] == pytest.approx(377010.0, rel=1e-4)


def test_a_rejected_point_leaves_the_bound_open():
    """HiGHS's search on the pinned model (with a column the enumeration does
    not take) rejects the whole point of 376975 it found and prunes its node
    all the same, ending with its bound at 422014.  Whatever the status, the
    bound reported must leave the optimum 377010 in, and the log says why."""
    r = solve(PINNED.text() + "var 0 1 0\nrow < 1 3:1\nset OutputFlag 1\nset MIPGap 0\nset TimeLimit 60\n")
    assert r.code == 0, r.get("error")
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    assert r.objbound <= 377010.0 + 1e-6
    if r.status == SUBOPTIMAL:
        assert any("unproven" in line or "no evidence" in line for line in r.log), r.log


def decimal_model(seed):
    """Equality rows built from a planted whole-integer point, with decimal
    coefficients (three digits, one of them now and then 1e-5 or 1e4 in
    size); integer columns boxed around the point, a free continuous column
    in some rows."""
    rng = random.Random(seed)
    n = rng.randint(3, 5)
    point = [rng.randint(-30, 30) for _ in range(n)] + [round(rng.uniform(-3, 3), 6)]
    lines = []
    for j in range(n):
        # boxes, some wide: HiGHS's search need not end on free integer
        # columns in such rows (the fixtures above have them)
        width = rng.choice((9, 9, 1000))
        lines.append(f"var {point[j] - rng.randint(0, width)} {point[j] + rng.randint(0, width)} {rng.randint(-3, 3)} I")
    lines.append("var -inf inf 0")
    for _ in range(rng.randint(1, min(3, n - 1))):
        coefs = {}
        for j in rng.sample(range(n + 1), rng.randint(2, n)):
            a = round(rng.uniform(-9, 9), rng.choice((0, 1, 3)))
            if rng.random() < 0.1:
                a = rng.choice((9e-06, -8e-06, 68000.5, -3.67e4))
            coefs[j] = a or 1.0
        rhs = sum(a * point[j] for j, a in coefs.items())
        lines.append(f"row = {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in coefs.items()))
    return "\n".join(lines) + "\n"


def test_decimal_rows_with_a_whole_point_are_never_infeasible():
    """Each model has its planted point, so never INFEASIBLE (NUMERIC where
    a search found a point only within the tolerances and nothing decides);
    a point reported holds as the answer check takes it."""
    for seed in range(300):
        text = decimal_model(seed)
        r = solve(text + "set TimeLimit 60\n")
        assert r.code == 0, r.get("error")
        assert r.status != INFEASIBLE, text
        if r.status in (OPTIMAL, SUBOPTIMAL):
            assert point_fault(text, r.x) is None, text
