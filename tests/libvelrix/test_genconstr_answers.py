"""Answers of models with general constraints: an INFEASIBLE answer of a
MIP with lowered structures is confirmed by a search for any point with
presolve off before it is reported (HiGHS's presolve called the lowered
forms infeasible), and an OPTIMAL point holds each general constraint
itself within FeasibilityTol, not only its lowered rows (else it is
polished, or solved again).  Each true answer is worked out in its
comment."""
import pytest

from solve_text import INFEASIBLE, OPTIMAL
from test_answer_checks import checked

# min -x - r - y,  r = x,  y = f(r),  f through (-2, 2), (-2, -5.5), (1, 6),
# (2, -1.9) (a jump at -2),  x integer in [0, 2],  r in [-1, 5],  y in
# [0, 3].  f(1) = 6 and f(2) = -1.9 leave [0, 3]; f(0) = -5.5 + 2 * 11.5/3
# = 13/6 does not: x = r = 0, y = 13/6, objective -13/6.  HiGHS's presolve
# calls the lowered form infeasible, with the objective and without.
PWL_JUMP = ("var 0 2 -1 I\nvar -1 5 -1\nvar 0 3 -1\nrow = 0 0:1 1:-1\n"
            "gen pwl 1 2 -2:2 -2:-5.5 1:6 2:-1.9\n")

# max -5d  s.t.  9a + 4d - 3e >= -5,  3.37d - 8.63e >= -7.26,
# -7b + 5d + 2e = 7,  c = 0 => -2b >= 2.1,  d = or(c),  e = min(d);
# a, b, c, d binary, e free.  e = d = c, so the equation says d - b = 1:
# d = 1, b = 0, c = 1 (the indicator idle); the other rows hold (10 >= -5,
# -5.26 >= -7.26): the optimum is -5.  HiGHS's presolve calls it
# infeasible with e boxed in [-100, 100] (which leaves e = d alone); with e
# free, the library gives e a finite bound for HiGHS (it lies in an
# equation with binaries) and HiGHS's presolve answers right at once.
ROWS_ONLY = ("sense max\nvar 0 1 0 B\nvar 0 1 0 B\nvar 0 1 0 B\nvar 0 1 -5 B\nvar -inf inf 0\n"
             "row > -5 0:9 3:4 4:-3\nrow > -7.26 3:3.37 4:-8.63\nrow = 7 1:-7 3:5 4:2\n"
             "gen ind 2 0 > 2.1 1:-2\ngen or 3 2\ngen min 4 inf 3\n")
ROWS_ONLY_BOXED = ROWS_ONLY.replace("var -inf inf 0\n", "var -100 100 0\n")


@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolved", "unpresolved"])
@pytest.mark.parametrize("text, opt, x, refuted", [
    (PWL_JUMP, -13 / 6, [0.0, 0.0, 13 / 6], True),
    (ROWS_ONLY_BOXED, -5.0, [None, 0.0, 1.0, 1.0, 1.0], True),
    (ROWS_ONLY, -5.0, [None, 0.0, 1.0, 1.0, 1.0], False),
], ids=["pwl jump", "indicator, or, min", "indicator, or, min, e free"])
def test_a_false_infeasible_answer_is_refuted_by_a_search_without_presolve(text, opt, x, refuted, presolve):
    r, checks = checked(text, ("MIPGap", 0), ("Presolve", presolve))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(opt, abs=1e-6)
    assert [v for v, want in zip(r.x, x) if want is not None] == pytest.approx(
        [w for w in x if w is not None], abs=1e-6)
    # presolved, the first answer was INFEASIBLE: the log names the search
    # that found the point and the run whose answer stands
    if presolve != 0 and refuted:
        assert checks[:2] == [
            "Answer check: a point satisfies every row and bound; solving again in a fresh HiGHS "
            "instance with presolve off, integers and rows held to 1e-9",
            "Answer check: the second run's answer holds"]


def test_an_infeasible_answer_with_lowered_structures_names_both_searches():
    # PWL_JUMP with y in [3, 5]: f(0) = 13/6, f(1) = 6 and f(2) = -1.9 all
    # leave it, while the relaxation (weights on both sides of the jump)
    # has points
    text = PWL_JUMP.replace("var 0 3 -1", "var 3 5 -1")
    r, checks = checked(text)
    assert r.status == INFEASIBLE
    assert "Answer check: a search for any point finds none either, with presolve on and with it off" in checks


# max 6.25b + 3c + 7d - 6e  s.t.  4.1a + 2b + 7.37c - 6e - 8f <= 10.28,
# 3.1a + 8.9d + 7.37e - 6f <= 55.55,  8a + 3c - 2.1e >= -2.6,  c = |a|,
# d = max(a, c, b),  e = 1 => -2a >= 0,  f = min(c, e);  a, e binary,
# b in [-0.1, 7.27], c in [-7, 2], d free, f = 0.  a = 1 makes c = 1 and
# the first row b <= -0.595: a = c = 0.  e = 1 costs 6 and lets b, d reach
# 55.55 - 7.37 over 8.9 = 5.4135 (65.73 in all); e = 0 holds b <= 5.14 and
# d = b = 5.14: 13.25 * 5.14 = 68.105, the optimum.  HiGHS ends with d
# 1.43e-6 above max(a, c, b), the objective 1e-5 above the optimum, its
# lowered rows within twice FeasibilityTol.
MAX_MISSED = ("sense max\nvar 0 1 0 B\nvar -0.1 7.27 6.25\nvar -7 2 3\nvar -inf inf 7\nvar 0 1 -6 B\n"
              "var 0 0 0\nrow < 10.28 0:4.1 1:2 2:7.37 4:-6 5:-8\nrow < 55.55 0:3.1 3:8.9 4:7.37 5:-6\n"
              "row > -2.6 0:8 2:3 4:-2.1\ngen abs 2 0\ngen max 3 -inf 0 2 1\ngen ind 4 1 > 0 0:-2\n"
              "gen min 5 inf 2 4\n")

# max -a + 0.56x + 0.398y  s.t.  -0.05a + x <= 2.2,  y = f(x),  a integer in
# [-4, 3],  x in [-4, 4],  f through (-0.21, -35.3), (-0.21, -669.27),
# (2.87, -31.88): a jump at -0.21, and slope 206.94 on both sides of it
# (before -0.21 along the only segment's slope).  Right of the jump f
# starts 634 lower and x <= 2.35 keeps it below -139; left of it f falls:
# the best is at the jump, f = -35.3, with a = -4: 4 - 0.1176 - 14.0494 =
# -10.167.  The point sits on the jump's upper value with x a hair off
# -0.21, within FeasibilityTol: the answer holds.
AT_JUMP = ("sense max\nvar -4 3 -1 I\nvar -4 4 0.56\nvar -1e4 1e4 0.398\nrow < 2.2 0:-0.05 1:1\n"
           "gen pwl 1 2 -0.21:-35.3 -0.21:-669.27 2.87:-31.88\n")


def test_a_point_that_misses_a_general_constraint_is_not_reported_optimal_as_it_is():
    r, checks = checked(MAX_MISSED, ("MIPGap", 0))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(68.105, abs=1e-7)
    a, b, c, d, e, f = r.x
    assert abs(d - max(a, c, b)) <= 1e-6 and abs(c - abs(a)) <= 1e-6
    assert [a, b, e] == pytest.approx([0.0, 5.14, 0.0], abs=1e-6)
    # HiGHS's point is refused: by the row it misses by more than
    # FeasibilityTol, or else by the general constraint
    assert any("general constraint 1 is missed by" in line or line.startswith("Answer check: integral point")
               for line in checks)


@pytest.mark.parametrize("presolve", [-1, 0])
def test_a_point_at_a_jump_within_tolerance_holds(presolve):
    r, checks = checked(AT_JUMP, ("MIPGap", 0), ("Presolve", presolve))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(4 + 0.56 * -0.21 + 0.398 * -35.3, abs=1e-6)
    assert r.x[1] == pytest.approx(-0.21, abs=1e-6) and r.x[2] == pytest.approx(-35.3, abs=1e-4)
    assert not any("missed" in line for line in checks)


# max 7a  s.t.  -7y = 19894.74 (y = -2842.105714...),  y = f(a),  a binary,
# f through (-3, 9000), (-1.75, 9000), (-1.75, -4000), (3, -2000): slope
# 2000/4.75 right of the jump, f(0) = -3263.16, f(1) = -4000 + 2.75 *
# 2000/4.75 = -2842.105263, 4.5e-4 off the row's y: infeasible.  Weights on
# points of 9000 within HiGHS's tolerances give a point that holds every
# lowered row: HiGHS without presolve calls it OPTIMAL, and the search for
# any point with presolve off finds it.
STEEP_MISS = ("sense max\nvar 0 1 7 B\nvar -inf inf 0\nrow = 19894.74 1:-7\n"
              "gen pwl 0 1 -3:9000 -1.75:9000 -1.75:-4000 3:-2000\n")


@pytest.mark.parametrize("presolve, evidence", [
    (-1, "the point a search for any point found holds only within the tolerances"),
    (0, "general constraint 0 is missed by 0.000451"),
], ids=["presolved", "unpresolved"])
def test_a_point_that_misses_a_steep_curve_neither_stands_nor_refutes_infeasible(presolve, evidence):
    r, checks = checked(STEEP_MISS, ("MIPGap", 0), ("Presolve", presolve))
    assert r.status == INFEASIBLE
    assert any(evidence in line for line in checks)


# min 2b + 3.37c - 3e  s.t.  -6a + 7b + 8.9c - 5d + 9e = 36004.12,
# -4c + 4e <= 16020.5,  -8b + 3c - 7.63e >= -30576,  7a + 9b >= 50.75,
# c = min(a, -4),  d = f(a),  e = g(a);  a binary, b integer in [3, 6];
# f through (-8, -9), (-6.5, -9.945), (-2, -5.445), (8, 5.555) (slope 1.1
# at a), g through (-6, -4630), (-0.63, 740), (2, 6000) (slope 2000 at a).
# a = 0: c = -4, d = -3.245, e = 2000, and the equation asks 7b = 18023.495,
# b far above 6; a = 1: d = -2.145, e = 4000, and 7b = 36004.12 + 6 + 35.6 - 10.725 -
# 36000 = 34.995: b = 4.99929 is no integer.  Infeasible; a search finds
# a point with a = 1 - 2.8e-7, where g moves e by 5.6e-4.
BINARY_OFF = ("var 0 1 0 B\nvar 3 6 2 I\nvar -inf inf 3.37\nvar -inf inf 0\nvar -inf inf -3\n"
              "row = 36004.12 0:-6 1:7 2:8.9 3:-5 4:9\nrow < 16020.5 2:-4 4:4\n"
              "row > -30576 1:-8 2:3 4:-7.63\nrow > 50.75 0:7 1:9\n"
              "gen min 2 -4 0\ngen pwl 0 3 -8:-9 -6.5:-9.945 -2:-5.445 8:5.555 8:5.555\n"
              "gen pwl 0 4 -6:-4630 -0.63:740 2:6000\n")


def test_a_point_that_holds_only_with_a_binary_off_its_integer_refutes_nothing():
    r, checks = checked(BINARY_OFF, ("MIPGap", 0))
    assert r.status == INFEASIBLE
    assert not any("solving again" in line for line in checks)


# min -3a + 6b - d - 1.1e - 9g + 3j  s.t.  -4a + 4c + 7d + 4.37h <= 38.46,
# 5c - 9e + 3g + 5h + 5i - 9j <= -12,  e = |d|,  g = or(b, f),
# h = norm0(d, c),  i = j = min(c, g, d);  a in [4, 16], b, f, g binary,
# c integer in [-3, 4], d integer in [2, 6], e in [-6, 2], h >= 0,
# j in [-8, 10].  e = d <= 2 makes d = 2; a = 16 costs nothing in the rows.
# With m = i = j the second row is 5c - 18 + 3g + 5h - 4m <= -12, h >= 1:
# g = 1 fails for every c (c = 0 gives 5 > 3, c < 0 needs c <= -7), g = 0
# holds with c = 0, h = 1, m = 0 (5 <= 6) and with no other c: the optimum
# is -48 - 2 - 2.2 = -52.2 at b = f = g = 0.  The first point's gap fails
# by HiGHS's tolerance, and HiGHS with integers and rows held to 1e-9 calls
# the problem infeasible unless it starts from that point.
GAP_THEN_INFEASIBLE = (
    "var 4 16 -3\nvar 0 1 6 B\nvar -3 4 0 I\nvar 2 6 -1 I\nvar -6 2 -1.1\nvar 0 1 0 B\nvar 0 1 -9 B\n"
    "var 0 inf 0\nvar -inf inf 0\nvar -8 10 3\n"
    "row < 38.46 0:-4 2:4 3:7 7:4.37\nrow < -12 2:5 4:-9 6:3 7:5 8:5 9:-9\n"
    "gen abs 4 3\ngen or 6 1 5\ngen norm 7 0 3 2\ngen min 8 inf 2 6 3\ngen min 9 inf 2 6 3\n")



# max 8c + 9e  s.t.  3c - 4e >= -10,  9a + b - 3c >= -6,
# -7.9a - 1.63b + 5d + 4e >= 2.74,  d = norm0(a),  c = 1 => 4a <= 1,
# e = norminf(c, a, b);  a, c binary, b integer in [-1, 7], d, e >= 0.
# c = 1 (a = 0) lets e = max(1, |b|) reach 3.25, so b = 3, e = 3: the rows
# give 0 >= -6 and 7.11 >= 2.74, the objective 35; c = 0 holds e <= 2.5
# (at most 18).  HiGHS's point misses e = max by 1.11e-6, its polished
# point misses the gap by 1e-5, and HiGHS at integers and rows held to 1e-9
# ended "optimal" at 17 unless it starts from the polished point.
NORM_GAP = ("sense max\nvar 0 1 0 B\nvar -1 7 0 I\nvar 0 inf 0\nvar 0 1 8 B\nvar 0 inf 9\n"
            "row > -10 3:3 4:-4\nrow > -6 0:9 1:1 3:-3\nrow > 2.74 0:-7.9 1:-1.63 2:5 4:4\n"
            "gen norm 2 0 0\ngen ind 3 1 < 1 0:4\ngen norm 4 inf 3 0 1\n")



# max -9a - 7.9c - 7e + 6f - 8g  s.t.  3a + 2d - f - 9g = -30.46,  f = or(a),
# g = p(b),  a, e, f binary,  b integer in [-3, 1],  c integer in [-1, 4],
# d in [-7, -5],  g in [-6.5, 4];  p through (-1, 1.1), (0, -0.9), (0, -0.9),
# (3.5, 9.25), (5, 13.75), before -1 along slope -2.  c = -1 and e = 0 as
# their costs ask.  With a = f = 0 the row gives d = (9p(b) - 30.46)/2:
# b = 1 (p = 2) gives d = -6.23, b = 0, -1, -2 give d = -19.28, -10.28,
# -1.28 (p(-3) = 5.1 is above g's bound); with a = f = 1, 2d = 9p(b) - 32.46
# leaves d in [-7, -5] for no b.  So b = 1: 7.9 - 16 = -8.1.  HiGHS's
# presolve calls it infeasible; the run that follows at HiGHS's default
# tolerances ends with a gap of 1e-6 at MIPGap 0.
FALSE_INFEASIBLE_GAP = (
    "sense max\nvar 0 1 -9 B\nvar -3 1 0 I\nvar -1 4 -7.9 I\nvar -7 -5 0\nvar 0 1 -7 B\n"
    "var 0 1 6 B\nvar -6.5 4 -8\nrow = -30.46 0:3 3:2 5:-1 6:-9\ngen or 5 0\n"
    "gen pwl 1 6 -1:1.1 0:-0.9 0:-0.9 3.5:9.25 5:13.75\n")



# max 9a - 8d + 3e - 6g  s.t.  -b - 8d + 2e - 4g <= 145.41,
# -2a + 4c - 7.1e + 9g >= -81.06,  b = f(a),  c = min(b, a),
# d = min(a, b, 5.5),  g = or(e);  a integer in [3, 12],  b in [-10, 7],
# e, g binary;  f through (0, 7), (4.1, -9.4), (5, -11.29).  g = e makes e
# cost 3; b >= -10 keeps a <= 4.39, and c = d = b < 0: 9a - 8f(a) is 67 at
# a = 3 and 108 at a = 4 (f(4) = -9; the rows give 81 <= 145.41 and
# -44 >= -81.06).  HiGHS's point misses b = f(a) by 1.25e-6 and its gap
# fails; that point must not gainsay the second run's answer.
GAP_AND_MISS = ("sense max\nvar 3 12 9 I\nvar -10 7 0\nvar -inf inf 0\nvar -inf inf -8\n"
                "var 0 1 3 B\nvar 0 1 -6 B\nrow < 145.41 1:-1 3:-8 4:2 5:-4\n"
                "row > -81.06 0:-2 2:4 4:-7.1 5:9\ngen pwl 0 1 0:7 4.1:-9.4 5:-11.29\n"
                "gen min 2 inf 1 0\ngen min 3 5.5 0 1\ngen or 5 4\n")


# The second runs of the answer check, each model's optimum by hand above.
@pytest.mark.parametrize("text, opt, cols, x", [
    pytest.param(GAP_THEN_INFEASIBLE, -52.2, (0, 1, 2, 3, 6, 7), [16, 0, 0, 2, 0, 1],
                 id="a_second_run_starts_from_the_first_runs_checked_point"),
    pytest.param(NORM_GAP, 35.0, (0, 1, 3, 4), [0, 3, 1, 3],
                 id="a_polished_point_that_misses_only_the_gap_starts_the_second_run"),
    pytest.param(FALSE_INFEASIBLE_GAP, -8.1, (0, 1, 2, 3), [0, 1, -1, -6.23],
                 id="the_run_after_a_false_infeasible_holds_integers_and_rows_tightly"),
    pytest.param(GAP_AND_MISS, 108.0, (0, 1, 4), [4, -9, 0],
                 id="a_first_point_that_misses_a_general_constraint_is_no_checked_point"),
])
def test_the_second_run_reaches_the_optimum(text, opt, cols, x):
    r, checks = checked(text, ("MIPGap", 0))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(opt, abs=1e-6)
    assert [r.x[k] for k in cols] == pytest.approx(x, abs=1e-6)


# min -5a + 3b - 6c + 7e + 2h + 2i  s.t.  5a - 8b + 3c + d + g - 3h - j <= -7.68,
# -7d + 6.1e + 1.5f + g - j <= -121.96,  a + 2h <= 1.61,
# -3a + 9c + 7.37d - 1.9e - 5f - 8.63g - 6h + 4j <= 231.08,
# 6b - 4d + 9e + 2h - 5.5i >= -47.56,  f = p(d) through (-5, 1.5), (5, -28.5),
# (7, -34.5), (7, -34.5),  g = min(b),  i = or(b, h),  j = and(h, b, i);
# a in [-1, 7], b, h, i, j binary, c integer in [-3, -1], d in [-1, 11],
# e in [-2, -1].  The optimum (SCIP's, and ours with presolve off at
# FeasibilityTol 1e-9) is 0.95 at a = -0.39, b = h = i = j = 1, c = -1,
# e = -2.  HiGHS's rounding heuristic ends at a = -0.389998, the third row
# over its side by 2e-6 and the objective 1e-5 below the optimum.
ROW_OVER = ("var -1 7 -5\nvar 0 1 3 B\nvar -3 -1 -6 I\nvar -1 11 0\nvar -2 -1 7\nvar -inf inf 0\n"
            "var -inf inf 0\nvar 0 1 2 B\nvar 0 1 2 B\nvar 0 1 0 B\n"
            "row < -7.68 0:5 1:-8 2:3 3:1 6:1 7:-3 9:-1\nrow < -121.96 3:-7 4:6.1 5:1.5 6:1 9:-1\n"
            "row < 1.61 0:1 7:2\nrow < 231.08 0:-3 2:9 3:7.37 4:-1.9 5:-5 6:-8.63 7:-6 9:4\n"
            "row > -47.56 1:6 3:-4 4:9 7:2 8:-5.5\n"
            "gen pwl 3 5 -5:1.5 5:-28.5 7:-34.5 7:-34.5\ngen min 6 inf 1\ngen or 8 1 7\ngen and 9 7 1 8\n")


@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolved", "unpresolved"])
def test_a_reported_point_meets_each_row_within_feasibility_tol_itself(presolve):
    r, _ = checked(ROW_OVER, ("MIPGap", 0), ("Presolve", presolve))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(0.95, abs=1e-7)
    assert r.x[0] + 2 * r.x[7] <= 1.61 + 1e-6
