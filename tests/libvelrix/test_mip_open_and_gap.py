"""A MIP's UNBOUNDED and INF_OR_UNBD stand on a point that passes the point
check and an improving direction of the relaxation; and a MIP point whose
whole-integer objective misses HiGHS's bound by what the integrality
tolerance bought, or whose bound falls short of it by what the MIP
feasibility tolerance buys, is settled by a run that holds integers and
rows tighter.  The fixtures are random models on which HiGHS 1.15.1
answers wrongly or the answer check gave up; each true answer is worked
out in its comment."""
import os
import sys

import pytest

from solve_text import INF_OR_UNBD, INFEASIBLE, OPTIMAL, SUBOPTIMAL, UNBOUNDED
from special_files import run_bounded
from test_answer_checks import checked
from test_wide_integer_columns import text_of

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import wide_integer_fuzz  # noqa: E402

# min x  s.t.  2x + 2y = 1,  x, y integer (free):  no integer point (the left
# side is even), while the relaxation falls without end along (x -1, y +1).
# HiGHS says INF_OR_UNBD without presolve, and with DualReductions 0 its run
# without the objective branched without end.
MIP_EVEN_ROW = "var -inf inf 1 I\nvar -inf inf 0 I\nrow = 1 0:2 1:2\n"


@pytest.mark.parametrize("presolve, dual_reductions", [(0, 1), (0, 0), (-1, 0)])
def test_a_mip_with_an_open_relaxation_and_no_integer_point_is_infeasible(presolve, dual_reductions):
    r, _ = checked(MIP_EVEN_ROW, ("Presolve", presolve), ("DualReductions", dual_reductions),
                   ("TimeLimit", 20))
    assert r.status == INFEASIBLE
    assert r.solcount == 0


# max y  s.t.  y + 1e-6 v <= -2822.5 (y, v free integers) beside the chain
# x1 = -2 - 3 x0,  x2 = 2 x1,  x3 = -3 - x2,  x4 = 10 x3 - 4,  x5 = 10 x4 - 2,
# x0 <= -52476766,  x2 <= 314860611,  x4 >= -3148606138, all integers.  x0 =
# -52476766 gives x1 = 157430296, x2 = 314860592, x3 = -314860595, x4 =
# -3148605954, x5 = -31486059542, which hold every row: the problem is
# feasible, and y grows without end as v falls.  x4 and x5 lie beyond 32-bit
# integers (the library writes them as parts), and HiGHS's presolve, its
# parallel columns rule off, calls the problem without its objective
# infeasible: the search for any point that backs INF_OR_UNBD said
# INFEASIBLE.  The fuzz models (tools/wide_integer_fuzz.py, kind "chains")
# are feasible at the points they were built at, and unbounded: 1/207 (the
# first was cut from it) along x13 <= 1 + 3 x12 at cost 1, HiGHS's
# searches finding no point with presolve and finding one without; 4/87
# along x8 >= -5 - 10 x7 at cost -3, where HiGHS's searches find none either way
# (its branching calls the problem infeasible after 31 nodes): that stands
# INF_OR_UNBD, which is true, and not INFEASIBLE, which the integer rows
# cannot prove; so under DualReductions 0, whose run without the objective
# is such a search too.
OPEN_CHAIN = ("sense max\nvar -inf -52476766 0 I\nvar -inf inf 0 I\nvar -inf 314860611 0 I\nvar -inf inf 0 I\n"
              "var -3148606138 inf 0 I\nvar -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 1 I\n"
              "row < -2822.5 7:1 6:1e-06\nrow = -3 3:1 2:1\nrow = -2 5:1 4:-10\nrow = 0 2:1 1:-2\n"
              "row = -4 4:1 3:-10\nrow = -2 1:1 0:3\n")


@pytest.mark.parametrize("text, statuses", [
    (OPEN_CHAIN, {UNBOUNDED}),
    (text_of(wide_integer_fuzz.generate_chains(1, 207)), {UNBOUNDED}),
    (text_of(wide_integer_fuzz.generate_chains(4, 87)), {UNBOUNDED, INF_OR_UNBD}),
], ids=["cut", "fuzz-1-207", "fuzz-4-87"])
@pytest.mark.parametrize("dual_reductions", [1, 0])
def test_an_open_mip_that_presolve_calls_empty_is_not_infeasible(text, statuses, dual_reductions):
    r, checks = checked(text, ("TimeLimit", 20), ("DualReductions", dual_reductions))
    assert r.status in statuses, checks


# max 2a + 9b + 6f + 6.9h  s.t.  -2.75b - 3d - 8.1g - 2h >= 52.15,
# -2b + 8c + 9e + 2g <= -49.86,  5a + 9d - 9f - 2h = 12.82,
# 3c - e + 8f - 6h >= 52.79,  a <= 5,  b integer <= 15.1,  c, f binary,
# d integer in [-7, 3],  e in [-4.63, -2.63],  g >= -9,  h >= -10.
# g and e only tighten rows as they grow: g = -9, e = -4.63.  The third row
# gives h = (5a + 9d - 9f - 12.82) / 2, so the objective is
# 19.25a + 9b + 31.05d - 25.05f - 44.229.  With f = 1 the last row asks
# 15a + 27d <= 28.3 + 3c and h >= -10 asks 5a + 9d >= 1.82: a = 5 needs
# d = -2, and the first row then 2.75b <= 41.57, b = 15: 99.871 (d = -1
# or 0 give at most 87.6).  With f = 0 the last row asks 15a + 27d <= -6.7:
# at best d = -3, a = 4.953, b = 15: 92.97.  The optimum is 99.871 at
# a = 5, b = 15, d = -2, f = 1, h = -7.41 (c free).  HiGHS's bound is
# 99.87100807 with f = 1 - 3.2e-7 (within the integrality tolerance, and
# worth 25.05 a unit), so the whole-integer point missed it by 8.1e-6.
MIP_TOLERANCE_GAP = (
    "sense max\nvar -inf 5 2\nvar -inf 15.1 9 I\nvar 0 1 0 B\nvar -7 3 0 I\nvar -4.63 -2.63 0\n"
    "var 0 1 6 B\nvar -9 inf 0\nvar -10 inf 6.9\n"
    "row > 52.15 1:-2.75 3:-3 6:-8.1 7:-2\nrow < -49.86 1:-2 2:8 4:9 6:2\n"
    "row = 12.82 0:5 3:9 5:-9 7:-2\nrow > 52.79 2:3 4:-1 5:8 7:-6\n")

# max 4a - 8c + 9e + 2f  s.t.  4b + 5.37c - 7d - 7e - f >= -84.09,
# a in [-7.63, -7.53],  b semi-continuous in {0} or [4.25, 6.25],
# c integer >= -10,  d semi-continuous in {0} or [3, 7],
# e semi-integer in {0} or [1, 8.1],  f in [-1, 7].
# a = -7.53, b = 6.25 and d = 0 are best for the objective and the row; c
# falls to -10 (8 a unit against 5.37 of the row; c = -9 loses 8 and buys at
# most 1.5 through e).  Then 7e + f <= 55.39: e = 7, f = 6.39 gives 75.78
# (e = 8, f = -0.61: 70.78; e = 6, f = 7: 68).  The optimum is
# -30.12 + 80 + 63 + 12.78 = 125.66.  HiGHS's bound was 125.6600036.
SEMI_TOLERANCE_GAP = (
    "sense max\nvar -7.63 -7.53 4\nvar 4.25 6.25 0 S\nvar -10 inf -8 I\nvar 3 7 0 S\nvar 1 8.1 9 N\n"
    "var -1 7 2\nrow > -84.09 1:4 2:5.37 3:-7 4:-7 5:-1\n")

# min 4b + 2.9d - 3f - 7g + p(a) + q(h)  s.t.  -0.63a - c - 7d + 4f >= -44.31,
# -8.1b + 7.1c - 3e + 5.5f + 6.5g + h = 41.65,
# -6a + 2b + 5c - 0.63d - e + 5g - 5h >= 36.52,  5a + 2b - 4.63c + 8.25e <= 82.51,
# 4a - 9d + 6f - 5g + 8h >= -43.75,  a free,  b integer (free),
# c semi-continuous in {0} or [4, inf),  d >= 2,  e >= 5,
# f semi-continuous in {0} or [4.37, 6.37],  g integer >= 0,  h >= 0,
# p through (-7.63, -3), (3, -34.89), (7, -39.29), (8, -40.04) and q through
# (-5, -5), (-4.1, -5.9), (5, 7.75), (7.37, 14.86), both convex (so their
# epigraphs are exact linear rows).  Branch and bound over b, g and the
# four on/off choices of c and f, on those linear programs, ends at
# -129.24286842105 with a = 0.252, b = 20, c = 0, d = 2, e = 5, f = 6.2357,
# g = 27, h = 8.8534.  HiGHS ends with "Solve error": its point breaks a
# semi-continuous column, and it asks for a smaller mip_feasibility_tolerance.
PWL_SEMI_INFEASIBLE_POINT = (
    "var -inf inf 0\nvar -inf inf 4 I\nvar 4 inf 0 S\nvar 2 inf 2.9\nvar 5 inf 0\nvar 4.37 6.37 -3 S\n"
    "var 0 inf -7 I\nvar 0 inf 0\npwl 0 -7.63:-3 3:-34.89 7:-39.29 8:-40.04\npwl 7 -5:-5 -4.1:-5.9 5:7.75 7.37:14.86\n"
    "row > -44.31 0:-0.63 2:-1 3:-7 5:4\nrow = 41.65 1:-8.1 2:7.1 4:-3 5:5.5 6:6.5 7:1\n"
    "row > 36.52 0:-6 1:2 2:5 3:-0.63 4:-1 6:5 7:-5\nrow < 82.51 0:5 1:2 2:-4.63 4:8.25\n"
    "row > -43.75 0:4 3:-9 5:6 6:-5 7:8\n")


@pytest.mark.parametrize("text, objval, whole", [
    (MIP_TOLERANCE_GAP, 99.871, {1: 15.0, 3: -2.0, 5: 1.0}),
    (SEMI_TOLERANCE_GAP, 125.66, {2: -10.0, 4: 7.0}),
    (PWL_SEMI_INFEASIBLE_POINT, -129.24286842105, {1: 20.0, 2: 0.0, 6: 27.0}),
])
@pytest.mark.parametrize("log", [1, 0])  # the failure's words reach the library only with the log on
def test_a_mip_point_leaning_on_the_integrality_tolerance_is_settled_at_the_optimum(text, objval, whole, log):
    r, checks = checked(text, ("MIPGap", 0), ("OutputFlag", log))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(objval, rel=1e-9)
    assert r.objbound == pytest.approx(objval, rel=1e-9)
    assert {j: r.x[j] for j in whole} == pytest.approx(whole, abs=1e-6)
    assert not any("failed again" in line for line in checks)


# max f(x) + g(y),  x >= 0,  y in [0.5, 11.5],  f through (-4, 2), (1, -3),
# (3, -9), (7.37, -22.11),  g through (-0.5, 0), (5, -2.9), (8, -3).  f falls
# with slope -1, then -3, from x = -4 on, and g with -2.9/5.5, then -1/30:
# both fall everywhere, so x = 0 and y = 0.5 give -2 - 2.9/5.5 = -2.5272727.
# g is not concave, so its breakpoints get segment binaries; HiGHS's answer
# has one at 1.6e-6, which lets a far breakpoint's weight in and, though the
# rounded point holds within FeasibilityTol, reported 5.1e-6 too much.
PWL_LEANING_ON_A_FRACTION = "sense max\nvar 0 inf 0\nvar 0.5 11.5 0\npwl 0 -4:2 1:-3 3:-9 7.37:-22.11\npwl 1 -0.5:0 5:-2.9 8:-3\n"


@pytest.mark.parametrize("gap", [0, 1e-4])
def test_the_objective_of_a_point_leaning_on_a_fractional_binary_is_the_whole_integer_one(gap):
    r, _ = checked(PWL_LEANING_ON_A_FRACTION, ("MIPGap", gap))
    assert r.status == OPTIMAL
    assert r.x == pytest.approx([0.0, 0.5], abs=1e-9)
    assert r.objval == pytest.approx(-2.0 - 2.9 / 5.5, rel=1e-9)


# min 6a - 6.75b + 3c  s.t.  -2a + 7b + 3c <= 84.94,  3a + 7c >= 25.64,
# a free,  b, c integer in [0, 30].  The objective rises with a, so a sits
# on the larger of its two lower bounds.  Where that is (25.64 - 7c) / 3,
# the objective is 51.28 - 11c - 6.75b with 7b + 23c/3 <= 102.0333:
# c = 13, b = 0 gives 51.28 - 143 = -91.72 (c = 12, b = 1: -87.47;
# c <= 11: above -86.9).  Where the first row holds a up, the objective is
# 14.25b + 12c - 254.82 with 7b + 23c/3 >= 102.0333: at best c = 14, -86.82.
# The optimum is -91.72 at a = -21.786667, b = 0, c = 13.  HiGHS's bound
# came 7.9e-6 short of it (7.9e-7 at the default tolerances of the second
# run): the relaxation holds the rows only to the MIP feasibility tolerance.
# As the second row's fourth column with coefficient -2, a semi-continuous
# column in {0} or [2.5, 20], or a column in [0, 5] in an SOS1 with c, only
# tightens that row: it stays at 0 and the optimum stands.  Such models came
# out SUBOPTIMAL under MIPGap = 0.
BOUND_SHORT_BY_TOLERANCE = ("var -inf inf 6\nvar 0 30 -6.75 I\nvar 0 30 3 I\n"
                            "row < 84.94 0:-2 1:7 2:3\n")


@pytest.mark.parametrize("extra", [
    "row > 25.64 0:3 2:7\n",
    "var 2.5 20 0 S\nrow > 25.64 0:3 2:7 3:-2\n",
    "var 0 5 0\nrow > 25.64 0:3 2:7 3:-2\nsos 1 2:1 3:2\n",
])
def test_a_mip_bound_short_by_the_feasibility_tolerance_is_closed_by_a_tighter_run(extra):
    r, checks = checked(BOUND_SHORT_BY_TOLERANCE + extra, ("MIPGap", 0))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-91.72, rel=1e-9)
    assert r.objbound == pytest.approx(-91.72, rel=1e-8)
    assert r.x[:3] == pytest.approx([-21.786666666666667, 0.0, 13.0], abs=1e-6)
    assert not any("failed again" in line for line in checks)


# min 9a - 4b - 7c - e + g over 9a - 1.63c + g >= 21.52, d - 4f + 9e + g <=
# 58.28, -2b + 2.9c - 7f + 4e <= 8.72, a and g whole and free, b and f
# binary, c whole in [-6.9, -2], d >= -6.9, e in [4, 8].  9a + g is a whole
# number of at least ceil(21.52 + 1.63c): at c = -2 the objective is
# 19 - 4 + 14 - e with e at most (8.72 + 2 + 5.8 + 7) / 4 = 5.88, so 23.12,
# and each lower c costs more.  HiGHS settles it at its root; the check of
# its two open objective columns searched it again, bounded, without end.
OPEN_PAIR = ("var -6.9 inf 0\nvar -inf inf 9 I\nvar 0 1 -4 B\nvar -6.9 -2 -7 I\nvar 0 1 0 B\nvar 4 8 -1\n"
             "var -inf inf 1 I\nrow > 21.52 1:9 3:-1.63 6:1\nrow < 58.28 0:1 4:-4 5:9 6:1\n"
             "row < 8.72 2:-2 3:2.9 4:-7 5:4\n")


def test_the_check_of_open_objective_columns_ends_without_a_time_limit():
    got = run_bounded(f"from solve_text import solve\nr = solve({OPEN_PAIR!r})\n"
                      "print(json.dumps([r.status, r.objval, r.objbound]))", timeout=120)
    assert isinstance(got, list), got
    status, objval, objbound = got
    assert status in (OPTIMAL, SUBOPTIMAL) and objval == pytest.approx(23.12, abs=1e-9)
    assert objbound <= 23.12 + 1e-9
