"""The checks after HiGHS's search hold on every solve path: a callback
that does nothing, one that adds lazy rows, priority levels, a convex MIQP,
and plain solves whose checks conclude something (what they conclude is
the answer).  Each optimum is worked out in the test, by enumeration in
exact arithmetic where the argument beside it bounds the search.

2001 is the model of tests/model/test_mip_open_integer_optima.py on which
HiGHS's search ends OPTIMAL at -15.53 (its conflict analysis prunes the
whole tree with two objective columns open): a, y integer and free, s
integer >= 3, z >= -4; min 15a - 6.57y + 15s - 8z; 5a - 2y + 5s - 2z >= 4,
0.57y + 4z <= 25."""
import math
from fractions import Fraction as F

import pytest

from cblib import MIPSOL, Recorder, add_cb_row, cbget, lib
from solve_text import CUTOFF, OPTIMAL, SUBOPTIMAL, UNBOUNDED, solve
from test_huge_row_points import TABLE as HUGE_ROWS, row_misses


M2001 = ("var -inf inf 15 I\nvar -inf inf -6.57 I\nvar 3 inf 15 I\nvar -4 inf -8\n"
         "row > 4 0:5 1:-2 2:5 3:-2\nrow < 25 1:0.57 3:4\n")
# 2001 with its objective as two priority levels: the objective first, then s
M2001_LEVELS = ("var -inf inf 0 I\nvar -inf inf 0 I\nvar 3 inf 0 I\nvar -4 inf 0\n"
                "row > 4 0:5 1:-2 2:5 3:-2\nrow < 25 1:0.57 3:4\n"
                "objn 2 1 0 0 0 0:15 1:-6.57 2:15 3:-8\nobjn 1 1 0 0 0 2:1\n")


def optimum_2001(quad=0.0, y_most=71):
    """min over 2001 (plus quad * z^2; y <= y_most) and its (a + s, y).
    With t = a + s (any integer: a is free) the best z for fixed (t, y) is
    U = min(2.5t - y - 2, 6.25 - 0.1425y) (the objective falls in z up to
    z = 4000 / (1 + 2000 quad) > U), feasible where U >= -4 (so y <= 71),
    and the value is 15t - 6.57y - 8U + quad U^2 >= max(A, B) with
    A = -5t + 1.43y + 16 and B = 15t - 5.43y - 50 (the two choices of U).
    0.75 A + 0.25 B = -0.285y - 0.5 >= -0.5 for y <= 0, A >= 66 for t <= -10
    and B > 0 for t >= 70 (y <= 71): an optimum below -0.5 lies in the box
    enumerated."""
    best = None
    for y in range(0, y_most + 1):
        for t in range(-10, 71):
            u = min(F(5, 2) * t - y - 2, F(25, 4) - F(1425, 10000) * y)
            if u < -4:
                continue
            v = 15 * t - F(657, 100) * y - 8 * u + F(quad) * u * u
            if best is None or v < best[0]:
                best = (v, t, y)
    assert best[0] < F(-1, 2)  # the argument above covers the rest
    return float(best[0]), best[1], best[2]


def noop_callback(keep):
    def started(m):
        keep.append(Recorder(m, lambda where, cbdata: None))
    return started


@pytest.fixture
def keep():
    """The callbacks' ctypes objects, alive while the solve runs."""
    return []


@pytest.mark.parametrize("setting", ["", "set LazyConstraints 1\n"], ids=["noop", "lazy-constraints-1"])
def test_2001_with_a_callback_reaches_its_optimum(setting, keep):
    optimum = optimum_2001()[0]
    assert optimum == pytest.approx(-19.67)
    r = solve("set MIPGap 0\n" + setting + M2001, started=noop_callback(keep))
    assert r.status == OPTIMAL, r.log
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert r.objbound <= optimum + 1e-6


def test_2001_with_a_lazy_row_reaches_the_optimum_of_the_rows_at_the_end(keep):
    """The callback adds y <= 60 at the first solution it sees with y > 60:
    the answer is the optimum of 2001 with that row."""
    optimum = optimum_2001(y_most=60)[0]
    added = []

    def on_event(where, cbdata):
        if where == MIPSOL and not added:
            x = cbget(cbdata, where, 4001, 4)[1]
            if x[1] > 60.5:
                added.append(add_cb_row(lib.VRXcblazy, cbdata, [(1, 1.0)], b"<", 60.0))

    r = solve("set MIPGap 0\nset LazyConstraints 1\n" + M2001,
              started=lambda m: keep.append(Recorder(m, on_event)))
    assert added == [0]
    assert r.status == OPTIMAL, r.log
    assert r.x[1] <= 60 + 1e-6
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert r.objbound <= optimum + 1e-6


@pytest.mark.parametrize("gap, cutoff", [(0, -16), (0, -19.7), (0.5, -16), (0.5, -19)])
@pytest.mark.parametrize("with_callback", [False, True], ids=["plain", "callback"])
def test_2001_below_a_cutoff(gap, cutoff, with_callback, keep):
    """A Cutoff above the optimum leaves an answer below it, within the gap
    of the optimum; one below the optimum is CUTOFF."""
    optimum = optimum_2001()[0]
    r = solve(f"set MIPGap {gap}\nset Cutoff {cutoff}\n" + M2001,
              started=noop_callback(keep) if with_callback else None)
    if optimum > cutoff:
        assert r.status == CUTOFF, r.log
        return
    assert r.status == OPTIMAL, r.log
    assert optimum - 1e-6 <= r.objval <= cutoff
    assert r.objval - optimum <= gap * abs(r.objval) + 1e-6
    assert r.objbound <= optimum + 1e-6


def test_2001_as_priority_levels_keeps_the_first_levels_optimum():
    """The first level's optimum is 2001's; the second then minimises s
    among its points: s = 3 with a = 24 reaches it (t = 27)."""
    optimum, t, y = optimum_2001()
    r = solve("set MIPGap 0\n" + M2001_LEVELS)
    assert r.status == OPTIMAL, r.log
    assert r.objnval[0] == pytest.approx(optimum, abs=1e-5)
    assert r.objnval[1] == pytest.approx(3.0)


def test_2001_as_a_convex_miqp_reaches_its_optimum():
    """2001 plus 0.001 z^2."""
    optimum = optimum_2001(quad=0.001)[0]
    assert optimum == pytest.approx(-19.657, abs=1e-3)
    r = solve("set MIPGap 0\n" + M2001 + "q 3 3 0.001\n")
    assert r.status in (OPTIMAL, SUBOPTIMAL), r.log
    assert r.objbound <= optimum + 1e-6 * abs(optimum)
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(optimum, abs=1e-5)


@pytest.mark.parametrize("name, text, optimum", HUGE_ROWS, ids=[t[0] for t in HUGE_ROWS])
def test_rows_of_1e14_with_a_callback_end_at_their_optimum(name, text, optimum, keep):
    """The models and optima of test_huge_row_points, with a callback that
    does nothing."""
    r = solve(text, started=noop_callback(keep))
    assert r.status == OPTIMAL, r.log
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert max(row_misses(text, r.x)) == 0


def seen_by(keep, sols):
    """A callback that records the point of each MIPSOL event in sols."""
    def on_event(where, cbdata):
        if where == MIPSOL:
            n = cbget(cbdata, where, 4001, 8)[1]
            sols.append(n)

    def started(m):
        keep.append(Recorder(m, on_event))
    return started


@pytest.mark.parametrize("text", [M2001] + [t[1] for t in HUGE_ROWS],
                         ids=["2001"] + [t[0] for t in HUGE_ROWS])
def test_the_callback_sees_the_answers_point(text, keep):
    """An answer the checks made (2001's from the search with its open
    columns bounded; the huge rows' from enumerating their points or from
    the search on widened rows) reaches the callback as an incumbent before
    it is the answer: a callback that adds lazy rows has seen it."""
    sols = []
    r = solve(text, started=seen_by(keep, sols))
    assert r.status == OPTIMAL, r.log
    n = len(r.x)
    assert any(all(abs(a - b) <= 1e-6 * (1 + abs(b)) for a, b in zip(p[:n], r.x)) for p in sols)


# unbounded MIPs whose search says so without a ray: the checks after it
# decide; x, y integer and free, min x + y, x - y <= 3
UNBOUNDED_MIP = ("var -inf inf 1 I\nvar -inf inf 1 I\nrow < 3 0:1 1:-1\n")
# x0 in [0, 4], x1 in [0, 1], x2 free, x3 in [0, 4], x4 free, x5 in [-1, 3],
# x6 >= 1; min 5x1 - 1.65x6 + f(x5), f through (1, -5), (2, 5), (3, 1)
UNBOUNDED_PWL = ("var 0 4 0\nvar 0 1 5\nvar -inf inf 0\nvar 0 4 0\nvar -inf inf 0\nvar -1 3 0\n"
                 "var 1 inf -1.65\npwl 5 1:-5 2:5 3:1\n"
                 "row > 6 4:-1 5:1 6:2.1\nrow > 8 4:2.8 6:-3 0:-1.2 5:1\n"
                 "row > 1 2:-1.8 0:4 6:3 4:1.7\nrow < 2 2:-1.8 0:4 6:3 4:1.7\n")


# min -x - y, x <= 2, y semi-continuous in [3, inf), x - y <= 1: y grows
# without end (x = 2, y = 3 + s); the model HiGHS solves holds y at a cap
UNBOUNDED_SEMI = "var -inf 2 -1\nvar 3 inf -1 S\nrow < 1 0:1 1:-1\n"


def holds_exactly(rows, x):
    """Whether x (Fractions) meets every row (coefficients, sense, rhs)."""
    for terms, sense, rhs in rows:
        a = sum(F(v) * x[j] for j, v in terms.items())
        if not {"<": a <= F(rhs), ">": a >= F(rhs)}[sense]:
            return False
    return True


def test_the_open_models_are_unbounded():
    """Each has points along an improving direction of its rows: the first
    (x = y = -s), the semi-continuous one (x = 2, y = 3 + s), and the PWL model (x5 = 1, where f is -5; x0 = x1 = 0,
    x6 = 100 + s, x4 = 1.1 x6, x2 from the range row held at 1.5), so both
    are unbounded."""
    assert all(holds_exactly([({0: 1, 1: -1}, "<", 3)], [-s, -s]) for s in (F(0), F(10), F(1000)))
    assert all(holds_exactly([({0: 1, 1: -1}, "<", 1)], [F(2), 3 + s]) for s in (F(0), F(10), F(1000)))
    rows = [({4: -1, 5: 1, 6: "2.1"}, ">", 6), ({4: "2.8", 6: -3, 0: "-1.2", 5: 1}, ">", 8),
            ({2: "-1.8", 0: 4, 6: 3, 4: "1.7"}, ">", 1), ({2: "-1.8", 0: 4, 6: 3, 4: "1.7"}, "<", 2)]
    for s in (F(0), F(10), F(1000)):
        x6 = 100 + s
        x4 = F("1.1") * x6
        x2 = (3 * x6 + F("1.7") * x4 - F("1.5")) / F("1.8")
        x = [F(0), F(0), x2, F(0), x4, F(1), x6]
        assert holds_exactly(rows, x) and -1 <= x[5] <= 3 and x6 >= 1
        assert 5 * x[1] - F("1.65") * x6 - 5 == -170 - F("1.65") * s  # falls without end


@pytest.mark.parametrize("text", [UNBOUNDED_MIP, UNBOUNDED_PWL, UNBOUNDED_SEMI],
                         ids=["open-integers", "pwl", "semi-continuous"])
@pytest.mark.parametrize("with_callback", [False, True], ids=["plain", "callback"])
def test_an_unbounded_mip_is_unbounded_with_a_callback_too(text, with_callback, keep):
    r = solve(text, started=noop_callback(keep) if with_callback else None)
    assert r.status == UNBOUNDED, r.log


def test_an_unbounded_mip_as_priority_levels_is_unbounded():
    """The open-integers model with its objective as the first of two
    priority levels (x + y, then x): the first level is unbounded."""
    r = solve("var -inf inf 0 I\nvar -inf inf 0 I\nrow < 3 0:1 1:-1\n"
              "objn 2 1 0 0 0 0:1 1:1\nobjn 1 1 0 0 0 0:1\n")
    assert r.status == UNBOUNDED, r.log


# x0 integer in [0, 3], x1 binary, x2 in [-3, 7], x3 free, x4 integer >= 0;
# max -5x0 - 5x1 + 3.72x2 - x3 + x4; x3 = min(x2, 1), x4 = max(x1, x2, x0, 1)
MIN_MAX = ("sense max\nvar 0 3 -5 I\nvar 0 1 -5 B\nvar -3 7 3.72\nvar -inf inf -1\nvar 0 inf 1 I\n"
           "row < 8 2:-1.4\nrow > -5 1:-1.9 2:-4 0:-2.3\nrow = 4 1:-2 0:2 2:0.7\nrow < 0 1:2 2:1.3\n"
           "row > 0 4:1 2:1 1:2\ngen min 3 1 2\ngen max 4 1 1 2 0\n")


def min_max_optimum():
    """The equality row gives x2 = (4 + 2x1 - 2x0) / 0.7 for each of the 8
    choices of (x0, x1); x3 and x4 follow from their constraints (x4 must be
    a whole number); the best that meets every row and bound."""
    best = None
    for x0 in range(4):
        for x1 in range(2):
            x2 = (4 + 2 * x1 - 2 * F(x0)) / F("0.7")
            x3, x4 = min(x2, F(1)), max(F(x1), x2, F(x0), F(1))
            if not (-3 <= x2 <= 7 and x4.denominator == 1 and -F("1.4") * x2 <= 8
                    and -F("1.9") * x1 - 4 * x2 - F("2.3") * x0 >= -5 and 2 * x1 + F("1.3") * x2 <= 0
                    and x4 + x2 + 2 * x1 >= 0):
                continue
            v = -5 * x0 - 5 * x1 + F("3.72") * x2 - x3 + x4
            best = v if best is None else max(best, v)
    return float(best)


@pytest.mark.parametrize("with_callback", [False, True], ids=["plain", "callback"])
def test_what_a_check_concludes_is_the_answer(with_callback, keep):
    """HiGHS's presolve empties the lowered MIP and calls -19.77 optimal; the
    search with presolve off finds -8, the optimum: the answer says so."""
    optimum = min_max_optimum()
    assert optimum == pytest.approx(-8.0)
    r = solve("set OutputFlag 1\n" + MIN_MAX, started=noop_callback(keep) if with_callback else None)
    assert r.status in (OPTIMAL, SUBOPTIMAL), r.log
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert r.objbound >= optimum - 1e-6


# A row of entries far apart, 6.868e-8 x + 9.5 y <= 10 over whole x in
# [0, 145602929] and y in [0, 10], min -6.868e-8 x - 4.75 y: HiGHS's presolve
# claims -4.75 (y = 1, x = 0) optimal; the optimum is -10 less what the row
# leaves x, at y = 0.  Every path takes the second search's point.
FAR_APART = "var 0 145602929 {} I\nvar 0 10 {} I\nrow < 10.0 0:6.868e-08 1:9.5\nset MIPGap 0\n"
FAR_APART_OBJ = FAR_APART.format(-6.868e-08, -4.75)


@pytest.mark.parametrize("text, callback", [
    (FAR_APART_OBJ, False),
    (FAR_APART_OBJ, True),
    (FAR_APART.format(0, 0) + "objn 2 1 0 0 0 0:-6.868e-08 1:-4.75\nobjn 1 1 0 0 0 1:1\n", False),
    (FAR_APART_OBJ + "set Cutoff -3\n", False),
    (FAR_APART_OBJ + "set PoolSolutions 5\nset PoolSearchMode 2\n", False),
], ids=["plain", "callback", "levels", "cutoff", "pool"])
def test_a_row_of_entries_far_apart_gets_the_better_point_on_every_path(text, callback, keep):
    r = solve(text, **({"started": noop_callback(keep)} if callback else {}))
    assert r.status in (OPTIMAL, SUBOPTIMAL)
    x, y = r.x
    assert y == 0 and x == round(x) and 6.868e-08 * x <= 10 + 1e-6
    assert r.objval == pytest.approx(-10, rel=1e-6)


# min y + 0.5 x1 over y + 4e14 x4 >= 0, x4 <= x3 <= x2 <= x1' <= x1 (x1 in
# [0, 1]), y + x1 <= 296, y and x1 whole, x4..x1' free: bounded, optimum
# -4e14 + 0.5.  Without presolve HiGHS calls it unbounded, and the program
# over its recession cones offers y - 1 with the chain + 2.5e-15, which
# leaves x1' <= x1 by 2.5e-15 per unit (tests/model/test_unbounded_evidence.py).
BALANCED_CHAIN = ("set Presolve 0\nvar -inf inf 1 I\nvar -inf inf 0\nvar -inf inf 0\nvar -inf inf 0\n"
                  "var -inf inf 0\nvar 0 1 0.5 I\n"
                  "row > 0 0:1 4:4e14\nrow < 0 4:1 3:-1\nrow < 0 3:1 2:-1\nrow < 0 2:1 1:-1\n"
                  "row < 0 1:1 5:-1\nrow < 296 0:1 5:1\n")


@pytest.mark.parametrize("path", ["plain", "callback", "levels", "cutoff"])
def test_a_bounded_chain_is_never_called_unbounded(path, keep):
    text, started = BALANCED_CHAIN, None
    if path == "callback":
        started = noop_callback(keep)
    elif path == "levels":
        text = text.replace("var -inf inf 1 I", "var -inf inf 0 I").replace("var 0 1 0.5 I", "var 0 1 0 I")
        text += "objn 2 1 0 0 0 0:1 5:0.5\nobjn 1 1 0 0 0 5:1\n"
    elif path == "cutoff":
        text = "set Cutoff 1e15\n" + text
    r = solve(text, started=started)
    assert r.status in (OPTIMAL, SUBOPTIMAL, 12), r.log  # 12: NUMERIC
    if r.status == OPTIMAL:
        assert r.objval == pytest.approx(-4e14 + 0.5, rel=1e-4)
