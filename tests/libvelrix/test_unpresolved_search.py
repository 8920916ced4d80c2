"""A MIP whose presolved search ends OPTIMAL is searched once more with
presolve off where it carries lowered structures: HiGHS's
presolve removed a column the optimum needs (a segment binary of a
non-convex piecewise-linear term, the binary of a semi-integer column, an
integer column on a piecewise-linear term's flat ray) and the first answer
passed every check.  Each true answer is worked out in its comment."""
import pytest

from solve_text import OPTIMAL, SUBOPTIMAL, UNBOUNDED
from test_answer_checks import checked

# min f(x) + g(y)  s.t.  -6x - y >= -30,  x in [2, 8],  y integer in
# [-6, -2.2] (so y <= -3);  f through (1, -2.63), (7.37, -7): slope
# -4.37/6.37;  g through (-3.1, 5), (6, -9), (6.1, -8), (7, -4.5), before
# -3.1 along its first slope -14/9.1.  x <= (30 - y)/6.  Each step of y
# down costs g 14/9.1 = 1.538 and gains f 4.37/6.37/6 = 0.114: y = -3,
# x = 5.5, f + g = -2.63 - 4.5 * 4.37/6.37 + 5 - 0.1 * 14/9.1 = -0.8709733.
# Presolved, HiGHS dropped the binary of g's segment [-3.1, 6] and ended at
# y = -4 (0.5531502) while f, one line, was lambda weights too; as the plain
# linear cost it now is, the presolved search is right at once.
PWL_SEGMENT = ("var 2 8 0\nvar -6 -2.2 0 I\nrow > -30 0:-6 1:-1\npwl 0 1:-2.63 7.37:-7\n"
               "pwl 1 -3.1:5 6:-9 6.1:-8 7:-4.5\n")
PWL_SEGMENT_OPT = -2.63 - 4.5 * 4.37 / 6.37 + 5 - 0.1 * 14 / 9.1

# min f(x) + g(w),  x integer (free),  w semi-continuous in {0} or [5, 8];
# f through (-6, 5), (-4.63, 5), (-4, 5.063), (-3.63, 5.1999), (8, 9.503),
# convex, flat (5) at and before -4.63;  g through (-0.75, 5), (-0.75, -4):
# -4 right of -0.75, so at every w.  The optimum 5 - 4 = 1 at any integer
# x <= -5.  Presolved, HiGHS ends at x = -4 (5.063 - 4 = 1.063).
PWL_FLAT_RAY = ("var -inf inf 0 I\nvar 5 8 0 S\npwl 0 -6:5 -4.63:5 -4:5.063 -3.63:5.1999 8:9.503\n"
                "pwl 1 -0.75:5 -0.75:-4\n")

# max 3.1a + 6b - 3c  s.t.  -8a + 3.9b >= -38.62,  -9b + 1.5c >= 62.43,
# a semi-integer in {0} or [1, inf),  b >= -7,  c semi-integer in {0} or
# [1, 5].  The second row gives b <= (1.5c - 62.43)/9, and 6b - 3c is at
# most -41.62 - 2c: c = 0, b = -62.43/9 = -6.93667.  Then the first row
# lets a <= (38.62 - 3.9 * 62.43/9)/8 = 1.446: a = 1, optimum
# 3.1 - 41.62 = -38.52.  Presolved, HiGHS drops a and its binary (a = 0,
# -41.62).
SEMI_INTEGER = ("sense max\nvar 1 inf 3.1 N\nvar -7 inf 6\nvar 1 5 -3 N\n"
                "row > -38.62 0:-8 1:3.9\nrow > 62.43 1:-9 2:1.5\n")


# max -4a - 6b - 1.5c  s.t.  -6a + 9d = 374.42,  4b + 9d - 4e >= -57103.66,
# -8.9e <= -127843.52,  d = f(b) through (-8, 4.5), (-6.9, 3.29),
# (-4, 1.463), (7.37, 46.943),  c = |a|,  e = g(a) through (-2, 6000),
# (1, 0), (5, 5370);  a in [-9, -1],  b in [-2, 8.25].  Left of -2,
# e = 2000 - 2000a;  d = (374.42 + 6a)/9;  on f's last segment (slope 4)
# b = -4 + (d - 1.463)/4.  The objective -2.5a - 6b grows by 3.5 as a
# falls by 1, the second row stops it: 72060a = -445519.973,
# a = -6.1826252, objective -14.5696451.  Presolved, HiGHS ends where the
# third row binds instead (a = -6.1822202, -14.5710625): a loss of 1e-4
# relative, under what tolerances alone may buy, so it is weighed on the
# second search's point polished.
PWL_STEEP_ROW = ("sense max\nvar -9 -1 -4\nvar -2 8.25 -6\nvar -inf inf 0\nvar -inf inf -1.5\n"
                 "var -inf inf 0\nrow = 374.42 0:-6 2:9\nrow > -57103.66 1:4 2:9 4:-4\n"
                 "row < -127843.52 4:-8.9\ngen pwl 1 2 -8:4.5 -6.9:3.29 -4:1.463 7.37:46.943\n"
                 "gen abs 3 0\ngen pwl 0 4 -2:6000 1:0 5:5370\n")
PWL_STEEP_ROW_A = -445519.973 / 72060
PWL_STEEP_ROW_B = -4 + ((374.42 + 6 * PWL_STEEP_ROW_A) / 9 - 1.463) / 4
PWL_STEEP_ROW_OPT = -2.5 * PWL_STEEP_ROW_A - 6 * PWL_STEEP_ROW_B

def flat_ray_point(x):
    return x[0] == round(x[0]) and x[0] <= -5 and (x[1] == 0.0 or 5 - 1e-9 <= x[1] <= 8 + 1e-9)


# refuted: whether the presolved first search's answer is refuted.  The flat
# ray's zero-cost ray column duplicates x; HiGHS's presolve no longer merges
# duplicate columns where an objective term has lambda weights, and the
# presolved search is right at once there.
@pytest.mark.parametrize("presolve", [-1, 0], ids=["presolved", "unpresolved"])
@pytest.mark.parametrize("text, sense, opt, point, refuted", [
    (PWL_SEGMENT, 1, PWL_SEGMENT_OPT, lambda x: x == pytest.approx([5.5, -3.0], abs=1e-6), False),
    (PWL_FLAT_RAY, 1, 1.0, flat_ray_point, False),
    (SEMI_INTEGER, -1, -38.52, lambda x: x == pytest.approx([1.0, -62.43 / 9, 0.0], abs=1e-6), True),
    (PWL_STEEP_ROW, -1, PWL_STEEP_ROW_OPT,
     lambda x: x[:2] == pytest.approx([PWL_STEEP_ROW_A, PWL_STEEP_ROW_B], abs=1e-6), True),
], ids=["pwl segment", "pwl flat ray", "semi-integer", "small loss at a steep row"])
def test_a_second_search_without_presolve_refutes_what_presolve_cut_off(text, sense, opt, point, refuted,
                                                                         presolve):
    r, checks = checked(text, ("MIPGap", 0), ("Presolve", presolve))
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(opt, abs=1e-6)
    assert point(r.x)
    # the bound reported is the second search's, not the first one's
    assert sense * r.objbound <= sense * r.objval + 1e-6
    # presolved, the first search's answer is refuted; unpresolved, it is right at once
    assert any(line.startswith("Answer check: a second search with presolve off finds a point")
               for line in checks) == (refuted and presolve != 0)


# min x0 - 6x2 + 4.5x3 - 2x4 - 7x5 + 8x6  s.t.
# 8x0 - 9x1 + 8.9x3 - 5x4 + 1.37x5 <= 30.05,  5x1 + 4x2 - 2x4 - 3.1x5 - 3x6 <= -33.49,
# -9x1 + 3x2 - x4 >= 28.65,  x0 semi-integer in {0} or [3, 6],  x1 <= 6.1,
# x2 semi-continuous in {0} or [4.25, 8.25],  x3 semi-integer in {0} or [2, 10],
# x4 >= 0,  x5 in [1, 9],  x6 semi-continuous in {0} or [4, 5.25].
# (0, -4, 0, 0, 6, 1, 0) holds (the rows give 29.05, -35.1, 30), and along
# d = (0, -1, 0, 0, 2, 0, 0) the rows change by -1, -9 and +7 while the
# objective falls by 4: unbounded.  Presolved, HiGHS ends OPTIMAL at -68.465;
# the search with presolve off finds a better point and ends UNBOUNDED.
SEMI_RAY_MIN = ("var 3 6 1 N\nvar -inf 6.1 0\nvar 4.25 8.25 -6 S\nvar 2 10 4.5 N\nvar 0 inf -2\n"
                "var 1 9 -7\nvar 4 5.25 8 S\nrow < 30.05 0:8 1:-9 3:8.9 4:-5 5:1.37\n"
                "row < -33.49 1:5 2:4 4:-2 5:-3.1 6:-3\nrow > 28.65 1:-9 2:3 4:-1\n")

# max -2x1 - 4x3 + 8.5x5 - 5x6 - 7.1x7 + 2  s.t.  6x1 + 4.1x2 - 8x4 + 8x6 <= 52.09,
# -7x0 - 3x2 + 5x3 + 7x5 + 1.25x6 - x7 <= -21.61,
# 1.1x0 - 4x1 + 5x3 - x5 + 9x6 + 7x7 <= 40.45,  -2x3 - 5.63x4 + 3x6 - 7x7 >= -50.19,
# x0, x7 free,  x1 >= 0,  x2 semi-integer in {0} or [3, 5.25],  x3 semi-continuous
# in {0} or [4, 6],  x4 semi-integer in {0} or [1, 5],  x5 in [-10, -7],
# x6 semi-integer in {0} or [1, 2.5].  (0, 0, 0, 0, 0, -7, 0, 0) holds (the
# rows give 0, -49, 7, 0), and along d = (1, 0, 0, 0, 0, 0, 0, -1) the rows
# change by 0, -6, -5.9 and +7 while the objective grows by 7.1: unbounded.
# Presolved, HiGHS ends OPTIMAL short of it.
SEMI_RAY_MAX = ("sense max\nvar -inf inf 0\nvar 0 inf -2\nvar 3 5.25 0 N\nvar 4 6 -4 S\nvar 1 5 0 N\n"
                "var -10 -7 8.5\nvar 1 2.5 -5 N\nvar -inf inf -7.1\nrow < 52.09 1:6 2:4.1 4:-8 6:8\n"
                "row < -21.61 0:-7 2:-3 3:5 5:7 6:1.25 7:-1\nrow < 40.45 0:1.1 1:-4 3:5 5:-1 6:9 7:7\n"
                "row > -50.19 3:-2 4:-5.63 6:3 7:-7\n")


# a second search that finds a better point and ends UNBOUNDED leaves an
# unbounded problem: its checked point and the relaxation's improving
# direction say so, where the search's own end claims no optimum
@pytest.mark.parametrize("text", [SEMI_RAY_MIN, SEMI_RAY_MAX], ids=["minimize", "maximize"])
def test_a_second_search_that_runs_away_leaves_the_problem_unbounded(text):
    r, _ = checked(text, ("MIPGap", 0))
    assert r.status == UNBOUNDED


# Rows whose entries lie far apart: a x + b y <= r, y whole in [0, Y], x
# (whole or not) in [0, U] with U a little past r / a.  HiGHS's presolve
# strengthens the row's coefficients there and cuts off the optimum, then
# claims the point it keeps as optimal (-4.75 at y = 1, x = 0 in the first;
# -49.5 in the second; -190909115 in the third, at IntFeasTol 1e-6; -20 in
# the fourth, where the search with presolve off reaches -25 only with y at
# -2.6e-7, which rounded leaves the row 2.6e-6 short, and a search with
# integers held to 1e-9 finds the optimum).  The optimum by enumerating y,
# x the most the row leaves it.
FAR_APART = [
    ("I", 6.868e-08, 145602929, 9.5, 10, 10.0, ()),
    ("C", 6e-07, 108342130, 3.3, 15, 65.0, ()),
    ("I", 1e-07, 200000027, 1.0, 10, 20.0, (("IntFeasTol", 1e-6),)),
    ("I", 6.4e-08, 390625041, 10.0, 14, 25.0, ()),
]


def far_apart_optimum(kind, a, upper, b, y_upper, r):
    best = None
    for y in range(y_upper + 1):
        room = (r - b * y) / a
        if room < 0:
            continue
        x = min(upper, room if kind == "C" else float(int(room)))
        if best is None or -a * x - b * y < best:
            best = -a * x - b * y
    return best


@pytest.mark.parametrize("kind, a, upper, b, y_upper, r, settings", FAR_APART)
def test_a_row_of_entries_far_apart_gets_the_second_search(kind, a, upper, b, y_upper, r, settings):
    text = f"var 0 {upper} {-a!r} {kind}\nvar 0 {y_upper} {-b!r} I\nrow < {r!r} 0:{a!r} 1:{b!r}\n"
    res, checks = checked(text, ("MIPGap", 0), *settings)
    best = far_apart_optimum(kind, a, upper, b, y_upper, r)
    # the better point stands; a second search whose own gap stays open
    # claims no optimum
    assert any(line.startswith("Answer check: a second search with presolve off finds a point") for line in checks)
    assert res.status in (OPTIMAL, SUBOPTIMAL)
    x, y = res.x
    assert y == round(y) and 0 <= y <= y_upper and 0 <= x <= upper
    assert a * x + b * y <= r + 1e-6 + 1e-9 * (a * x + b * y)
    assert res.objval == pytest.approx(best, rel=1e-6)


# The same row in a MIQP, x beyond 32-bit integers (written as parts): the
# outer approximation's master ended presolved at x = 1909091011 with that
# as its bound; min -x - y + y^2 / 2 is least at y = 0, x = 2e9.
def test_a_master_with_a_row_of_entries_far_apart_is_solved_again():
    res, _ = checked("var 5 3e9 -1 I\nvar 0 10 -1 I\nrow < 20 1:1 0:1e-8\nq 1 1 0.5\n", ("MIPGap", 0))
    assert res.status == OPTIMAL
    assert res.x == [2e9, 0.0]
    assert res.objval == pytest.approx(-2e9, rel=1e-12)
    assert any(line.startswith("Outer approximation: the last MIP master solved again") for line in res.log)
