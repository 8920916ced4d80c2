"""Equality rows that no point with whole integer columns meets make a MIP
INFEASIBLE before HiGHS runs: the rows are combined so that their
continuous columns drop out, and a combined row over integer columns only
is met only where its columns with a small range reach the right-hand side
modulo the gcd of the other coefficients.  A miss within the feasibility
tolerance is no proof, every number is read as the double it is (none is
taken as a whole number it lies near), and the cap the lowering puts on a
column without an upper bound is no bound.  Each true answer is worked out
in its comment."""
import pytest
import vivazade as vz
from vivazade import VRX

from solve_text import INFEASIBLE, NOT_SUPPORTED, OPTIMAL
from test_answer_checks import checked

# A bound for a search that would not end, never reached by these solves
# (the longest takes about a second on a loaded machine, more under the
# sanitizers).
RUNAWAY = 60

# max 1.9a + 9b + 3c + 7.37d - 9f  s.t.  -8a - 6b + 7d + 8e + 4f = 18.13,
# -6b + 8.5d + 5f <= 17.82,  -4a + 9b - 2e <= -9,  7c <= 52.48,
# 2.37a - 4f = -28.51,  a semi-integer in {0} or [5, 7.25],  b semi-integer
# in {0} or [3.1, inf),  c semi-continuous in {0} or [3, 11],  d integer
# (free),  e integer >= 4.37,  f semi-continuous in {0} or [4.37, 11.37].
# The last row gives f = (2.37a + 28.51) / 4; added to the first it leaves
# -5.63a - 6b + 7d + 8e = -10.38, so 5.63a must end in .38 after the
# point, while a in {0, 5, 6, 7} gives .0, .15, .78, .41: infeasible.
# HiGHS branched on d and e without end (TIME_LIMIT).
SEMI_LATTICE = (
    "sense max\nvar 5 7.25 1.9 N\nvar 3.1 inf 9 N\nvar 3 11 3 S\nvar -inf inf 7.37 I\n"
    "var 4.37 inf 0 I\nvar 4.37 11.37 -9 S\n"
    "row = 18.13 0:-8 1:-6 3:7 4:8 5:4\nrow < 17.82 1:-6 3:8.5 5:5\nrow < -9 0:-4 1:9 4:-2\n"
    "row < 52.48 2:7\nrow = -28.51 0:2.37 5:-4\n")


def test_a_semi_integer_model_without_a_whole_point_is_infeasible_at_once():
    r, _ = checked(SEMI_LATTICE, ("MIPGap", 0), ("TimeLimit", RUNAWAY))
    assert r.status == INFEASIBLE
    assert r.solcount == 0
    assert any(line.startswith("Integer rows: rows 0 and 4 combined") for line in r.log)


# SEMI_LATTICE with b below 100 (a level refuses a column open above) and
# two levels: the rows are those of SEMI_LATTICE, so no level has a point
# (rows 0 and 4 alone rule every a out), and the check proves it before the
# first level runs, where HiGHS would branch on d and e without end.
def semi_lattice_levels(env):
    m = vz.Model(env=env)
    a = m.addVar(lb=5, ub=7.25, vtype=VRX.SEMIINT)
    b = m.addVar(lb=3.1, ub=100, vtype=VRX.SEMIINT)
    c = m.addVar(lb=3, ub=11, vtype=VRX.SEMICONT)
    d = m.addVar(lb=-VRX.INFINITY, vtype=VRX.INTEGER)
    e = m.addVar(lb=4.37, vtype=VRX.INTEGER)
    f = m.addVar(lb=4.37, ub=11.37, vtype=VRX.SEMICONT)
    m.addLConstr(-8 * a - 6 * b + 7 * d + 8 * e + 4 * f, VRX.EQUAL, 18.13)
    m.addLConstr(-6 * b + 8.5 * d + 5 * f, VRX.LESS_EQUAL, 17.82)
    m.addLConstr(-4 * a + 9 * b - 2 * e, VRX.LESS_EQUAL, -9)
    m.addLConstr(7 * c, VRX.LESS_EQUAL, 52.48)
    m.addLConstr(2.37 * a - 4 * f, VRX.EQUAL, -28.51)
    m.ModelSense = VRX.MAXIMIZE
    m.setObjectiveN(1.9 * a + 9 * b + 3 * c + 7.37 * d - 9 * f, 0, priority=2)
    m.setObjectiveN(1.0 * c, 1, priority=1)
    return m


def test_multiple_objectives_get_the_equality_row_check():
    env = vz.Env(params={"OutputFlag": 0})
    m = semi_lattice_levels(env)
    try:
        m.setParam("TimeLimit", RUNAWAY)
        m.optimize()
        assert m.Status == VRX.INFEASIBLE
        assert m.SolCount == 0
        assert m.IterCount == 0 and m.NodeCount == 0
    finally:
        m.dispose()
        env.dispose()


# min w (+ v)  s.t.  10x + 15y + 2.5w (+ z) = R (and z - 0.5v = 0.5),  x, y
# integer (free),  w semi-integer in {0} or [1, 3],  z free,  v binary.
# 10x + 15y takes the multiples of 5; z = 0.5 + 0.5v.
#  R = 7: 7 - 2.5w is 7, 4.5, 2, -0.5: infeasible.
#  R = 7.5: w = 1 (5 = 10 * -1 + 15 * 1): optimum 1.
#  R = 7.5000002: w = 1 with the row 2e-7 off, within FeasibilityTol: 1.
#  With z, R = 7.5: 7 - 2.5w - 0.5v is never a multiple of 5: infeasible.
#  With z, R = 8: 7.5 - 2.5w - 0.5v is 5 at w = 1, v = 0: optimum 1.
#  With 2w in place of 2.5w, R = 5: 5 - 2w is 5, 3, 1, -1: only w = 0
#  (x = -1, y = 1): optimum 0.
ONE_ROW = "var -inf inf 0 I\nvar -inf inf 0 I\nvar 1 3 1 N\nrow = {} 0:10 1:15 2:2.5\n"
ZERO_ONLY = "var -inf inf 0 I\nvar -inf inf 0 I\nvar 1 3 1 N\nrow = {} 0:10 1:15 2:2\n"
WITH_Z = ("var -inf inf 0 I\nvar -inf inf 0 I\nvar 1 3 1 N\nvar -inf inf 0\nvar 0 1 1 B\n"
          "row = {} 0:10 1:15 2:2.5 3:1\nrow = 0.5 3:1 4:-0.5\n")


@pytest.mark.parametrize("text, rhs, w", [
    (ONE_ROW, 7, None),
    (ONE_ROW, 7.5, 1.0),
    (ONE_ROW, 7.5000002, 1.0),
    (WITH_Z, 7.5, None),
    (WITH_Z, 8, 1.0),
    (ZERO_ONLY, 5, 0.0),
])
def test_whole_integer_rows_decide_feasibility_up_to_the_tolerance(text, rhs, w):
    r, _ = checked(text.format(rhs), ("MIPGap", 0), ("TimeLimit", RUNAWAY))
    if w is None:
        assert r.status == INFEASIBLE
        assert any(line.startswith("Integer rows:") for line in r.log)
    else:
        assert r.status == OPTIMAL
        assert r.objval == pytest.approx(w, abs=1e-9)
        assert r.x[2] == pytest.approx(w, abs=1e-9)
        assert not any(line.startswith("Integer rows:") for line in r.log)


# An equation's continuous columns with finite bounds leave its integer
# terms a range to reach.  x, y free integers, z continuous:
#  2x + 2y + z = 1, z in [0.4, 0.6]: 2x + 2y would be in [0.4, 0.6]: infeasible.
#  The same with z semi-continuous in {0} or [0.4, 0.6]: [0, 0.6] holds no
#  odd number either: infeasible.
#  The same with right-hand side 2: z = 0 is the only value (x + y = 1).
#  2x + 2y + z = 2.5: z = 0.5 is the only value (x + y = 1).
#  z in [0.4, 0.9999999]: z = 1 passes its bound by 1e-7, within
#  FeasibilityTol, so nothing is proven: z is 1 within the tolerance.
# (No cost: one on z would leave HiGHS's bound at z's least value in every
# branch, a search that does not end either.)
#  6x - 9y + z + 0.1b = 1 with b binary, z in [0.3, 0.7]: z + 0.1b in
#  [0.3, 0.8] would be 1 modulo 3: infeasible.
EVEN = "var -inf inf 0 I\nvar -inf inf 0 I\nvar {lo} {up} 0 {kind}\nrow = {rhs} 0:2 1:2 2:1\n"
THREES = "var -inf inf 0 I\nvar -inf inf 0 I\nvar 0.3 0.7 0\nvar 0 1 0 B\nrow = 1 0:6 1:-9 2:1 3:0.1\n"


@pytest.mark.parametrize("text, z", [
    (EVEN.format(lo=0.4, up=0.6, kind="C", rhs=1), None),
    (EVEN.format(lo=0.4, up=0.6, kind="S", rhs=1), None),
    (EVEN.format(lo=0.4, up=0.6, kind="S", rhs=2), 0.0),
    (EVEN.format(lo=0.4, up=0.6, kind="C", rhs=2.5), 0.5),
    (EVEN.format(lo=0.4, up=0.9999999, kind="C", rhs=1), 1.0),
    (THREES, None),
])
def test_bounded_continuous_terms_leave_the_integer_terms_a_range(text, z):
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", RUNAWAY), ("Presolve", 0))
    if z is None:
        assert r.status == INFEASIBLE
        assert any(line.startswith("Integer rows: row 0 leaves integer columns beside continuous terms")
                   for line in r.log)
    else:
        assert r.status == OPTIMAL
        assert r.x[2] == pytest.approx(z, abs=1e-6)
        assert not any(line.startswith("Integer rows:") for line in r.log)


# The coefficients are the doubles they are: none is taken as a whole number
# it lies near.  x, z free integers, s integer in [0, 3]:
#  2x + 2000.000001z = 1: x = -1e9, z = 1e6 give -2e9 + 2000000001.0000002,
#  within 3e-7 of 1: feasible, optimum 0.
#  min s with 2x + 2000.000001z + s = 1: s = 0 at the same x and z:
#  optimum 0 (s = 1 with x = z = 0 is only the nearest point).
#  2x + 2000.5z = 1: 2000.5 is 4001/2, so 4x + 4001z = 2 at x = -500,
#  z = 2: feasible, optimum 0.
#  w + x = 0 and w + 1.0000000000001x + 2y = 0.5, w continuous (free): the
#  double 1.0000000000001 is 1 + 225/2^51, so the rows combined read
#  225x/2^51 + 2y = 0.5, which x = 2^50, y = -56 (w = -2^50) meet exactly
#  (each term is exact in a double too): optimum 0.
# Each starts from its point (the search may take long to find it alone).
NEAR_WHOLE = "var -inf inf 0 I\nvar -inf inf 0 I\nrow = 1 0:2 1:{a}\n"
NEAR_WHOLE_S = "var -inf inf 0 I\nvar -inf inf 0 I\nvar 0 3 1 I\nrow = 1 0:2 1:2000.000001 2:1\n"
FAR_POINT = "start 0 -1000000000\nstart 1 1000000\n"


@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("text", [
    pytest.param(NEAR_WHOLE.format(a=2000.000001) + FAR_POINT, id="near-whole"),
    pytest.param(NEAR_WHOLE_S + FAR_POINT + "start 2 0\n", id="near-whole-min-s"),
    pytest.param(NEAR_WHOLE.format(a=2000.5) + "start 0 -500\nstart 1 2\n", id="half"),
    pytest.param("var -inf inf 0\nvar -inf inf 0 I\nvar -inf inf 0 I\nrow = 0 0:1 1:1\n"
                 "row = 0.5 0:1 1:1.0000000000001 2:2\n"
                 "start 0 -1125899906842624\nstart 1 1125899906842624\nstart 2 -56\n", id="tiny-combined"),
])
def test_no_coefficient_is_rounded_to_a_whole_number(text, presolve):
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", 5), ("Presolve", presolve))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(0.0, abs=1e-9)
    assert not any(line.startswith(("Integer rows:", "Equality rows:")) for line in r.log)


# Without the point the search need not end; whatever it answers, it claims
# no more than the problem holds: not INFEASIBLE, no bound above the optimum 0.
@pytest.mark.parametrize("text", [
    pytest.param(NEAR_WHOLE.format(a=2000.000001), id="near-whole"),
    pytest.param(NEAR_WHOLE_S, id="near-whole-min-s"),
])
def test_a_search_without_the_point_claims_nothing_false(text):
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", 1), ("Threads", 1))
    assert r.status != INFEASIBLE
    assert r.objbound <= 1e-9
    assert not any(line.startswith(("Integer rows:", "Equality rows:")) for line in r.log)


# Fractions exact in a double, and a lone decimal coefficient, still prove.
# x, y free integers, b binary:
#  0.5x + 0.25y = 0.1: the left side takes the multiples of 0.25: infeasible.
#  0.5x + 0.25y = 0.75 at x = 1, y = 1: optimum 0.
#  6.1x + 2b = 0.5: 6.1x takes the multiples of (the double) 6.1, and
#  0.5 - 2b is 0.5 or -1.5: infeasible.
#  6.1x + 2b = 2 at x = 0, b = 1: optimum 0.
@pytest.mark.parametrize("text, feasible", [
    ("var -inf inf 0 I\nvar -inf inf 0 I\nrow = 0.1 0:0.5 1:0.25\n", False),
    ("var -inf inf 0 I\nvar -inf inf 0 I\nrow = 0.75 0:0.5 1:0.25\n", True),
    ("var -inf inf 0 I\nvar 0 1 0 B\nrow = 0.5 0:6.1 1:2\n", False),
    ("var -inf inf 0 I\nvar 0 1 0 B\nrow = 2 0:6.1 1:2\n", True),
])
def test_exact_fractions_and_a_lone_decimal_coefficient_still_prove(text, feasible):
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", 5))
    if feasible:
        assert r.status == OPTIMAL and r.objval == pytest.approx(0.0, abs=1e-9)
        assert not any(line.startswith("Integer rows:") for line in r.log)
    else:
        assert r.status == INFEASIBLE
        assert any(line.startswith("Integer rows: row 0 leaves integer columns only") for line in r.log)


# x semi-continuous (or semi-integer) in {0} or [lb, inf), y integer >= 0
# with cost 1, x = R: x = R, y = 0 is the optimum 0 for every R >= lb.  The
# lowering holds x at a cap (1e5, or 10 lb where that is larger) that is no
# bound of the problem: an R beyond it is reached all the same, so the
# answer is that optimum or the refusal a capped column gets where the
# solve cannot look beyond its cap, never INFEASIBLE.
@pytest.mark.parametrize("presolve", [-1, 0])
@pytest.mark.parametrize("kind, lb, rhs", [
    ("S", 1, 300000),
    ("N", 1, 300000),
    ("S", 20000, 250000),
    ("S", 20000, 1e7),
    ("S", 1, 50000),
    ("N", 20000, 150000),
])
def test_a_capped_semicontinuous_column_reaches_beyond_its_cap(kind, lb, rhs, presolve):
    text = f"var {lb} inf 0 {kind}\nvar 0 inf 1 I\nrow = {rhs} 0:1\n"
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", 5), ("Presolve", presolve))
    assert not any(line.startswith("Integer rows:") for line in r.log)
    if r.code == NOT_SUPPORTED:
        assert rhs > max(1e5, 10 * lb)
        assert "semi-continuous column 0 has no finite upper bound" in r.error
        return
    assert r.code == 0 and r.status == OPTIMAL
    assert r.objval == pytest.approx(0.0, abs=1e-9)
    assert r.x == pytest.approx([rhs, 0.0])


# The outer approximation's MIP masters (a quadratic objective with integer
# columns) take the check too, once: the masters' cuts never add an
# equality row.  An infeasible one is decided before any master runs (the
# master's search took some 20 s of branching to say so).  ONE_ROW and WITH_Z as above, with w^2 (or z^2) added:
#  ONE_ROW, R = 7 and WITH_Z, R = 7.5: no whole point, infeasible.
#  ONE_ROW, R = 7.5: w = 1 (x = -1, y = 1): 1 + 1 = 2.
#  WITH_Z, R = 8: w = 1, v = 0, z = 0.5 (w = 0 leaves 7.5 or 7, w = 3 costs
#  more): 1 + 0.25 = 1.25; the check narrows w's column on the way.
@pytest.mark.parametrize("text, objval, evidence", [
    (ONE_ROW.format(7) + "q 2 2 1\n", None, "Integer rows: row 0"),
    (WITH_Z.format(7.5) + "q 3 3 1\n", None, "Integer rows: rows 0 and 1 combined"),
    (ONE_ROW.format(7.5) + "q 2 2 1\n", 2.0, None),
    (WITH_Z.format(8) + "q 3 3 1\n", 1.25, "Equality rows: 1 column(s) narrowed"),
])
def test_outer_approximation_masters_get_the_equality_row_check(text, objval, evidence):
    r, _ = checked(text, ("MIPGap", 0), ("TimeLimit", RUNAWAY))
    if objval is None:
        assert r.status == INFEASIBLE
        assert r.solcount == 0
        assert r.itercount == 0 and r.nodecount == 0
    else:
        assert r.status == OPTIMAL
        assert r.objval == pytest.approx(objval, abs=1e-6)
    if evidence:
        assert any(line.startswith(evidence) for line in r.log)


# A point's rows hold within FeasibilityTol plus 1e-9 of the size of their
# terms, and no proof takes less: terms the rows' reading moves aside (a
# column fixed by its bounds, a column with a small range, a row combined
# into another) keep their size in its tolerance.  Each problem has points
# that hold so:
#  "fixed": 9000000000003a + 70000000000001b + y = -52717000000000712, a = 7
#  and b = -754 by their bounds, y in [-1, 12], min y.  The side is the
#  double nearest the sum at y = 12 (that sum is 9 below it), and the terms
#  leave y = 21 exactly; y = -1 misses by 22 in terms of 5.3e16: optimum -1.
#  "narrowed": b free (the equality rows narrow it to -754): the same.
#  "combined": w + 1e14 x = 1e15, w + 1e14 y = 1e15 - 5, w continuous, x
#  and y integer (free), x in [2, 4], min x.  Combined, 1e14 (x - y) = 5 has
#  no whole point; x = y = 2, w = 8e14 misses the second row by 5 in terms
#  of 1e15: optimum 2.
#  "cancelling": 1e14 y + 7e13 z = 5, y in [0, 10], z integer (free), min y.
#  Only y = 7, z = -10 (terms of 7e14 each, missed by 5) and multiples
#  come near: the optimum is 7, and the search may well not find it.
FAR_SIDES = {
    "fixed": "var 7 7 0 I\nvar -754 -754 0 I\nvar -1 12 1 I\n"
             "row = -52717000000000712 0:9000000000003 1:70000000000001 2:1\n",
    "narrowed": "var 7 7 0 I\nvar -inf inf 0 I\nvar -1 12 1 I\n"
                "row = -52717000000000712 0:9000000000003 1:70000000000001 2:1\n",
    "combined": "var -inf inf 0\nvar 2 4 1 I\nvar -inf inf 0 I\n"
                "row = 1000000000000000 0:1 1:100000000000000\nrow = 999999999999995 0:1 2:100000000000000\n",
    "cancelling": "var 0 10 1 I\nvar -inf inf 0 I\nrow = 5 0:100000000000000 1:70000000000000\n",
}


@pytest.mark.parametrize("name, optimum", [("fixed", -1.0), ("narrowed", -1.0), ("combined", 2.0),
                                           ("cancelling", 7.0)])
def test_terms_moved_aside_keep_their_size_in_the_tolerance(name, optimum):
    r, _ = checked(FAR_SIDES[name], ("TimeLimit", RUNAWAY), ("Threads", 1))
    assert r.status != INFEASIBLE
    assert not any(line.startswith("Integer rows:") or "integer rows:" in line for line in r.log)
    if name != "cancelling":
        assert r.status == OPTIMAL
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(optimum, abs=1e-9)


# Rows whose whole points only their combination rules out (each row alone
# has whole points).  x, y integer in [0, 2^31 - 1], z in [0, 20], min x:
#  x + y = 2e9, x - y = 1: 2x = 2e9 + 1 is odd: infeasible (HiGHS's sums
#  cannot resolve rows near 2^31, and no search of HiGHS's there is
#  evidence: it was NUMERIC).
#  x - y = 2 in its place: x = 1e9 + 1, y = 1e9 - 1, optimum 1e9 + 1.
#  x + y = 3e9, x - y = 7: infeasible.  x - y = 6: optimum 1.5e9 + 3.
# x, y, w free integers, min x: x + y + w = 11, x - y = 1, y - w = 0 give
# 3y = 10: infeasible before the run, as a common divisor of 3.  With 10
# in place of 11: y = 3, optimum x = 4.
NEAR_31 = ("var 0 2147483647 1 I\nvar 0 2147483647 0 I\nvar 0 20 0\n"
           "row = {} 0:1 1:1\nrow = {} 0:1 1:-1\nrow > 3 0:1 2:1\n")
THIRDS = ("var -inf inf 1 I\nvar -inf inf 0 I\nvar -inf inf 0 I\n"
          "row = {} 0:1 1:1 2:1\nrow = {} 0:1 1:-1\nrow = 0 1:1 2:-1\n")


@pytest.mark.parametrize("text, total, difference, optimum", [
    (NEAR_31, 2e9, 1, None),
    (NEAR_31, 2e9, 2, 1e9 + 1),
    (NEAR_31, 3e9, 7, None),
    (NEAR_31, 3e9, 6, 1.5e9 + 3),
    (THIRDS, 11, 1, None),
    (THIRDS, 10, 1, 4),
])
def test_rows_combined_rule_out_whole_points_that_no_row_alone_does(text, total, difference, optimum):
    r, _ = checked(text.format(total, difference), ("TimeLimit", RUNAWAY))
    if optimum is None:
        assert r.status == INFEASIBLE
        assert r.solcount == 0
        assert any("Integer rows: rows" in line or "integer rows: rows" in line for line in r.log)
    else:
        assert r.status == OPTIMAL
        assert r.objval == optimum
        assert sum(r.x[:3] if text is THIRDS else r.x[:2]) == total
        assert r.x[0] - r.x[1] == difference
