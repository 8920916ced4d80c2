"""A MIP search that dives without end is stopped before its time limit
where putting the dive's open nodes back in HiGHS's queue (which HiGHS does
without reading its clock, at a cost growing with the square of the dive's
depth) would end past the limit.  Each model below has no point, and every
relaxation on the way down has one, so HiGHS's search dives until it is
stopped; the answer is TIME_LIMIT without a solution (none exists).  Whether
the watch or HiGHS's own limit ends the search depends on how many
callbacks the dive reaches before the limit, that is on the machine's
speed, so the solves assert only the answer; the watch's decision is tested
below with counts and times fed to it.  Without the stop each solve ran 1.5
to 1.7 times its time limit (bench/dive_windup_bench.py)."""
import pytest

import ctypes

from solve_text import OPTIMAL, TIME_LIMIT, solve
from vrxlib import NO_HOOKS, TEST_HOOKS, lib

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
    assert sum(line.startswith(STOPPED) for line in r.log) <= 1


# The even row with right-hand side 2.5 has points: z = 0.5 leaves
# x + y = 1, and min x with x >= -3, y <= 4 is x = -3 (y = 4): the optimum
# is -3.  The search ends by itself; nothing stops it.
def test_a_search_that_ends_is_not_stopped():
    text = "var -3 inf 1 I\nvar -inf 4 0 I\nvar 0.4 0.6 0\nrow = 2.5 0:2 1:2 2:1\n"
    r = solve("set OutputFlag 1\nset Threads 1\nset TimeLimit 2\nset Presolve 0\n" + text)
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(-3.0, abs=1e-9)
    assert not any(line.startswith(STOPPED) for line in r.log)


# The watch's decision, fed HiGHS's node count and the time at each MIP
# callback.  A callback whose node count differs from the last one's starts
# a dive; the c-th callback since (c >= 1,000) at time t, s seconds after
# the dive began, stops the run when t + c * min(2e-4 * s, 5e-9 * c) (the
# wind-up foreseen: c^2 steps, each a share of a node's time, at most 5e-9
# seconds) reaches the limit plus 0.25 seconds.  Each row: the limit, the
# callbacks as (node count, time) pairs, the index of the callback that
# must stop the run (None: none may) and the dive's depth then, worked out
# by hand from that rule.
def steady(nodes, start, step, count):
    """count callbacks at one node count, step seconds apart from start."""
    return [(nodes, start + i * step) for i in range(count)]


# Cheap nodes (10 microseconds): c^2 * 2e-9 + 1e-5 * c >= 2.25 first at
# c = 31,135, at 0.31 s, well before the limit of 2 s.
DEEP_CHEAP = steady(5, 0.0, 1e-5, 100_000)
# The same dive with the count moving once, at callback 30,000 (just
# before the stop above): the new dive starts at 0.3 s and is stopped at
# 0.3 + 1e-5 * c + 2e-9 * c^2 >= 2.25, c = 28,825 callbacks later.
MOVED = steady(5, 0.0, 1e-5, 30_000) + steady(6, 0.3, 1e-5, 70_000)
# A search whose count moves every 500 callbacks, on past the limit: no
# dive is 1,000 callbacks deep, so the watch leaves the stop to HiGHS.
MOVING = [(i // 500, i * 1e-4) for i in range(30_000)]
# A dive begun past the limit plus its allowance: every callback's wind-up
# would end past it, but a dive under 1,000 callbacks deep winds up at
# once, so only the 1,000th stops the run.
LATE_SHALLOW = steady(5, 2.3, 1e-4, 1_100)
# Costly nodes (10 ms) under a limit of 100 s: each wind-up step costs at
# most 5e-9 s, so 1e-2 * c + 5e-9 * c^2 >= 100.25 first at c = 9,976
# (99.76 s).  A wind-up in proportion to the node time (2e-6 * c^2) would
# have stopped it at c = 5,008 (50.1 s), 50 s early.
COSTLY = steady(5, 0.0, 1e-2, 12_000)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
@pytest.mark.parametrize("limit, calls, stop_at, depth", [
    pytest.param(2.0, DEEP_CHEAP, 31_135, 31_135, id="deep-cheap-dive-stopped"),
    pytest.param(float("inf"), DEEP_CHEAP, None, None, id="no-limit-never-stopped"),
    pytest.param(2.0, MOVED, 30_000 + 28_825, 28_825, id="count-moving-resets-the-dive"),
    pytest.param(2.0, MOVING, None, None, id="shallow-search-never-stopped"),
    pytest.param(2.0, LATE_SHALLOW, 1_000, 1_000, id="1000-callback-floor"),
    pytest.param(100.0, COSTLY, 9_976, 9_976, id="step-cost-cap"),
])
def test_the_dive_watch_stops_a_run_whose_wind_up_would_end_past_the_limit(limit, calls, stop_at, depth):
    n = len(calls)
    nodes = (ctypes.c_longlong * n)(*[c[0] for c in calls])
    times = (ctypes.c_double * n)(*[c[1] for c in calls])
    stops = (ctypes.c_int * n)()
    got_depth, got_ran = ctypes.c_double(-1.0), ctypes.c_double(-1.0)
    lib.vrx_dive_watch_feed_test.argtypes = [
        ctypes.c_double, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong), ctypes.POINTER(ctypes.c_double),
        ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double), ctypes.POINTER(ctypes.c_double)]
    first = lib.vrx_dive_watch_feed_test(limit, n, nodes, times, stops, ctypes.byref(got_depth),
                                         ctypes.byref(got_ran))
    if stop_at is None:
        assert first == -1
        assert not any(stops)
        return
    assert first == stop_at
    assert got_depth.value == depth
    assert got_ran.value == calls[stop_at][1]
    # once stopped, the run stays stopped (HiGHS calls back as it winds up)
    assert list(stops) == [0] * stop_at + [1] * (n - stop_at)
