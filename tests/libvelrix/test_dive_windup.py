"""A MIP search that dives without end is stopped before its time limit
where putting the dive's open nodes back in HiGHS's queue (which HiGHS does
without reading its clock, at a cost growing with the square of the dive's
depth) would end past the limit.  Each model below has no point, and every
relaxation on the way down has one, so HiGHS's search dives until it is
stopped; the answer is TIME_LIMIT without a solution (none exists), and the
log says why the search stopped before the limit.  Without the stop each
solve ran 1.5 to 1.7 times its time limit (bench/dive_windup_bench.py)."""
import pytest

from solve_text import OPTIMAL, TIME_LIMIT, solve

STOPPED = "Time limit: search stopped at "

# 2x + 2y + z = 1 with x, y free integers and rows holding z in [0.4, 0.6]:
# 2x + 2y is even, so z would be odd: no point.  (With the range as z's
# bounds the library proves that before the run: test_integer_rows.py.)
EVEN_ROW = ("var -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 0\nrow = 1 0:2 1:2 2:1\n"
            "row > 0.4 2:1\nrow < 0.6 2:1\n")

# 4x - 6y + z = 1 with x, y free integers and z = f(w), f through (0, 0.2),
# (1, 0.8), (3, 0.5) for w in [0, 3]: 4x - 6y is even, so z would be odd,
# and f stays within [0.2, 0.8]: no point.
PWL_LATTICE = "var -inf inf 0 I\nvar -inf inf 0 I\nvar 0 3 0\nvar -inf inf 0\nrow = 1 0:4 1:-6 3:1\ngen pwl 2 3 0:0.2 1:0.8 3:0.5\n"

# min z  s.t.  6x - 9y + 3v + z + 0.1b = 1 with x, y, v free integers
# (x + y <= 30), rows holding z in [0.3, 0.7], b binary: the integer part is
# a multiple of 3, so z + 0.1b would be 1 modulo 3, and it lies in
# [0.3, 0.8]: no point.
GCD_THREE = ("var -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 0 I\nvar -inf inf 1\nvar 0 1 0 B\n"
             "row = 1 0:6 1:-9 2:3 3:1 4:0.1\nrow < 30 0:1 1:1\nrow > 0.3 3:1\nrow < 0.7 3:1\n")


@pytest.mark.parametrize("text, presolve", [
    (EVEN_ROW, 0),
    (PWL_LATTICE, 0),
    (PWL_LATTICE, -1),
    (GCD_THREE, 0),
])
def test_an_endless_dive_stops_at_the_time_limit_without_a_point(text, presolve):
    r = solve(f"set OutputFlag 1\nset Threads 1\nset TimeLimit 2\nset Presolve {presolve}\n" + text)
    assert r.status == TIME_LIMIT
    assert r.solcount == 0
    assert sum(line.startswith(STOPPED) for line in r.log) == 1


# The even row with right-hand side 2.5 has points: z = 0.5 leaves
# x + y = 1, and min x with x >= -3, y <= 4 is x = -3 (y = 4): the optimum
# is -3.  The search ends by itself; nothing stops it.
def test_a_search_that_ends_is_not_stopped():
    text = "var -3 inf 1 I\nvar -inf 4 0 I\nvar 0.4 0.6 0\nrow = 2.5 0:2 1:2 2:1\n"
    r = solve("set OutputFlag 1\nset Threads 1\nset TimeLimit 2\nset Presolve 0\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-3.0, abs=1e-9)
    assert not any(line.startswith(STOPPED) for line in r.log)
