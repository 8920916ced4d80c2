"""Lazy constraints and cuts added from a callback: lazy rows bind the
result, cuts tighten the root; a TSP solved by lazy subtour elimination.

Optima are worked out by hand or by enumeration in the test."""
import itertools
import math
import random
from ctypes import byref, c_double, c_int

import pytest

from cblib import (ERROR_CALLBACK, MIP, MIPNODE, MIPSOL, MULTIOBJ, SIMPLEX, Recorder, add_cb_row, cbget,
                   lib)
from storelib import INVALID_ARGUMENT, LOGCB, add_row, dbl_list, dbls, getd, geti, ints
from test_callbacks import OPTIMAL, env, model, set_param, small_mip  # noqa: F401
from tsp_graph import components
from vrxlib import NO_HOOKS, TEST_HOOKS

INDEX_OUT_OF_RANGE = 10006


@pytest.mark.parametrize("where", [MIPSOL, MIPNODE])
def test_lazy_row_changes_the_result(model, where):
    """small_mip with the lazy row x <= 2: x = 2 leaves y <= min(3, 2), so
    (2, 2) with 18 beats x = 1 (13) and x = 0 (12, at y = 3)."""
    small_mip(model)
    set_param(model, "Presolve", 0)
    added = []

    def on_event(w, cbdata):
        if w == where and not added:
            x = cbget(cbdata, w, 4001 if w == MIPSOL else 5002, 2)[1]
            if x[0] > 2 + 1e-6:
                added.append(add_cb_row(lib.VRXcblazy, cbdata, [(0, 1.0)], b"<", 2.0))
        if w == MIPSOL:
            return cbget(cbdata, w, 4001, 2)[1]
        return None

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    assert added == [0]
    assert getd(model, "ObjVal") == pytest.approx(18.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([2.0, 2.0])
    assert getd(model, "ObjBound") >= 18.0 - 1e-6
    # no solution with x > 2 was an incumbent after the row was added
    sols = rec.of(MIPSOL)
    assert sols[-1] == pytest.approx([2.0, 2.0])
    # the stored model is unchanged: a plain solve finds 20 again
    assert lib.VRXsetcallbackfunc(model, type(rec.fn)(), None) == 0
    assert lib.VRXoptimize(model) == 0 and getd(model, "ObjVal") == pytest.approx(20.0)
    assert geti(model, "NumConstrs") == 2


def test_a_second_run_holds_each_lazy_row_once(model):
    """The first search's runs end without an answer (test hook): the answer
    check's second run loads the model HiGHS held, the lazy row x <= 2 with
    it, and holds small_mip's two rows and that row once; its answer is
    (2, 2) with 18, as in test_lazy_row_changes_the_result."""
    if not TEST_HOOKS:
        pytest.skip(NO_HOOKS)
    small_mip(model)
    set_param(model, "Presolve", 0)
    set_param(model, "OutputFlag", 1)
    lines = []
    log = LOGCB(lambda msg, _: lines.extend(msg.decode().splitlines()) or 0)
    assert lib.VRXsetlogcallbackfunc(model, log, None) == 0

    def on_event(w, cbdata):
        if w == MIPSOL and cbget(cbdata, w, 4001, 2)[1][0] > 2 + 1e-6:
            add_cb_row(lib.VRXcblazy, cbdata, [(0, 1.0)], b"<", 2.0)

    Recorder(model, on_event)
    lib.vrx_highs_unknown_test.argtypes = [c_int]
    lib.vrx_highs_unknown_test(3)  # the root relaxation's run, the search's runs before and after the row
    try:
        assert lib.VRXoptimize(model) == 0
    finally:
        lib.vrx_highs_unknown_test(0)
    assert geti(model, "Status") == OPTIMAL and getd(model, "ObjVal") == pytest.approx(18.0)
    second = next(k for k, line in enumerate(lines) if "solving again in a fresh HiGHS instance" in line)
    held = [line for line in lines[second:] if line.startswith("MIP has")]
    assert held and all(line.startswith("MIP has 3 rows") for line in held), held


def test_root_cut_raises_the_bound_not_the_optimum(model):
    """x + y <= 4 holds at every integer point of small_mip ((4, 0), (3, 1),
    (2, 2) reach it) but cuts off the relaxation's (3, 1.5): the root bound
    falls from 21 to 20, at (4, 0)."""
    small_mip(model)
    set_param(model, "Presolve", 0)
    codes = []

    def on_event(w, cbdata):
        if w != MIPNODE:
            return None
        rel, bound = cbget(cbdata, w, 5002, 2)[1], cbget(cbdata, w, 5004)[1]
        if rel[0] + rel[1] > 4 + 1e-6:
            codes.append(add_cb_row(lib.VRXcbcut, cbdata, [(0, 1.0), (1, 1.0)], b"<", 4.0))
        return rel, bound

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    nodes = rec.of(MIPNODE)
    assert codes == [0] and len(nodes) == 2
    assert nodes[0][1] == pytest.approx(21.0) and nodes[1][1] == pytest.approx(20.0)
    assert nodes[1][0] == pytest.approx([4.0, 0.0])
    assert getd(model, "ObjVal") == pytest.approx(20.0)


def test_proceed_ends_the_root_rounds(model):
    small_mip(model)
    set_param(model, "Presolve", 0)

    def on_event(w, cbdata):
        if w == MIPNODE:
            assert add_cb_row(lib.VRXcbcut, cbdata, [(0, 1.0), (1, 1.0)], b"<", 4.0) == 0
            assert lib.VRXcbproceed(cbdata) == 0
        elif w == MIP:
            assert lib.VRXcbproceed(cbdata) == 0  # accepted, no effect
        return None

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert len(rec.of(MIPNODE)) == 1 and getd(model, "ObjVal") == pytest.approx(20.0)


def test_row_arguments_and_wheres_are_checked(model):
    small_mip(model)
    codes = {}

    def on_event(w, cbdata):
        if w == MIPNODE and "sense" not in codes:
            codes["sense"] = add_cb_row(lib.VRXcblazy, cbdata, [(0, 1.0)], b"!", 2.0)
            codes["nan"] = add_cb_row(lib.VRXcblazy, cbdata, [(0, 1.0)], b"<", math.nan)
            codes["index"] = add_cb_row(lib.VRXcbcut, cbdata, [(5, 1.0)], b"<", 2.0)
            codes["coef"] = add_cb_row(lib.VRXcbcut, cbdata, [(0, math.inf)], b"<", 2.0)
        if w == MIPSOL and "cut at mipsol" not in codes:
            codes["cut at mipsol"] = add_cb_row(lib.VRXcbcut, cbdata, [(0, 1.0)], b"<", 9.0)
        if w == MIP and "lazy at mip" not in codes:
            codes["lazy at mip"] = add_cb_row(lib.VRXcblazy, cbdata, [(0, 1.0)], b"<", 9.0)
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert codes == {"sense": INVALID_ARGUMENT, "nan": INVALID_ARGUMENT,
                     "index": INDEX_OUT_OF_RANGE, "coef": INVALID_ARGUMENT,
                     "cut at mipsol": ERROR_CALLBACK, "lazy at mip": ERROR_CALLBACK}
    assert getd(model, "ObjVal") == pytest.approx(20.0)  # nothing refused was kept


def held_karp(d):
    n = len(d)
    best = {(1 << k, k): d[0][k] for k in range(1, n)}
    for size in range(2, n):
        for subset in itertools.combinations(range(1, n), size):
            bits = sum(1 << k for k in subset)
            for k in subset:
                prev = bits & ~(1 << k)
                best[(bits, k)] = min(best[(prev, j)] + d[j][k] for j in subset if j != k)
    full = (1 << n) - 2
    return min(best[(full, k)] + d[k][0] for k in range(1, n))


def test_tsp_with_lazy_subtour_elimination(model):
    n = 12
    rnd = random.Random(4)
    pts = [(rnd.random() * 100, rnd.random() * 100) for _ in range(n)]
    d = [[round(math.dist(p, q)) for q in pts] for p in pts]
    pairs = list(itertools.combinations(range(n), 2))
    for i, j in pairs:
        assert lib.VRXaddvar(model, 0, None, None, float(d[i][j]), 0.0, 1.0, b"B", None) == 0
    for v in range(n):
        assert add_row(model, [(k, 1.0) for k, p in enumerate(pairs) if v in p], b"=", 2.0) == 0
    rows = [0]

    def on_event(w, cbdata):
        if w != MIPSOL:
            return None
        x = cbget(cbdata, w, 4001, len(pairs))[1]
        edges = [pairs[k] for k, v in enumerate(x) if v > 0.5]
        for comp in components(n, edges):
            if len(comp) < n:
                inside = [(k, 1.0) for k, (i, j) in enumerate(pairs) if i in comp and j in comp]
                assert add_cb_row(lib.VRXcblazy, cbdata, inside, b"<", len(comp) - 1.0) == 0
                rows[0] += 1
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    assert rows[0] > 0
    x = dbl_list(model, "X", list(range(len(pairs))))
    tour = [pairs[k] for k, v in enumerate(x) if v > 0.5]
    assert len(tour) == n and len(components(n, tour)) == 1  # one tour
    assert getd(model, "ObjVal") == pytest.approx(held_karp(d))


def test_stop_one_multiobj_ends_the_running_pass(model):
    """Objective 0 (priority 2): a 0-1 knapsack; objective 1 (priority 1):
    max the first item.  The callback ends the first pass at its first
    incumbent, short of the optimum: the second pass still runs and keeps
    objective 0 at that incumbent's value at least."""
    w, v, cap = knapsack_rows(model, n=40, seed=3)
    for k, (prio, idx, val) in enumerate([(2, list(range(40)), v), (1, [0], [1.0])]):
        assert lib.VRXsetobjectiven(model, k, prio, b"o", len(idx), ints(*idx),
                                    dbls(*map(float, val)), 1.0, 0.0, 0.0, 0.0) == 0
    set_param(model, "Presolve", 0)
    seen, codes = [], {}

    def in_first_pass():
        return all(e[1] == 0 for e in seen if e[0] == MULTIOBJ)

    def on_event(where, cbdata):
        if where == MULTIOBJ:
            seen.append((MULTIOBJ, cbget(cbdata, where, 8001)[1]))
        elif where == MIPSOL and in_first_pass():
            if not codes:
                codes["unknown"] = lib.VRXcbstoponemultiobj(model, cbdata, 7)
                codes["running"] = lib.VRXcbstoponemultiobj(model, cbdata, 0)
            seen.append((MIPSOL, cbget(cbdata, where, 4002)[1]))
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert codes == {"unknown": INVALID_ARGUMENT, "running": 0}
    first_pass = [o for kind, o in seen if kind == MIPSOL]
    counts = [c for kind, c in seen if kind == MULTIOBJ]
    assert first_pass and counts == sorted(counts) and counts[-1] == 2 and 1 in counts
    x = dbl_list(model, "X", list(range(40)))
    best = [0] * (cap + 1)  # the knapsack's optimum by dynamic programming
    for wi, vi in zip(w, v):
        for c in range(cap, wi - 1, -1):
            best[c] = max(best[c], best[c - wi] + vi)
    kept = sum(vi * xi for vi, xi in zip(v, x))
    assert first_pass[-1] < best[cap]  # the pass ended early
    assert kept >= first_pass[-1] - 1e-6
    assert sum(wi * xi for wi, xi in zip(w, x)) <= cap + 1e-6
    assert x[0] == pytest.approx(1.0)  # the second pass ran: item 0 is taken


def knapsack_rows(m, n, seed):
    rnd = random.Random(seed)
    w = [rnd.randint(20, 60) for _ in range(n)]
    v = [wi + rnd.randint(-5, 5) for wi in w]
    cap = sum(w) // 2
    for _ in range(n):
        assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"B", None) == 0
    assert add_row(m, list(enumerate(map(float, w))), b"<", float(cap)) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    return w, v, cap


def propose(cbdata, values):
    obj = c_double()
    rc = lib.VRXcbsolution(cbdata, (c_double * len(values))(*values), byref(obj))
    return rc, obj.value


def test_proposed_solutions_are_completed_checked_and_used(model):
    """A knapsack stopped at HiGHS's first solution (SolutionLimit 1); the
    callback proposes the optimum (found by dynamic programming) at the root,
    so the result is the optimum.  Partial and infeasible proposals too."""
    w, v, cap = knapsack_rows(model, n=30, seed=9)
    for j, vj in enumerate(v):
        assert lib.VRXsetdblattrelement(model, b"Obj", j, float(vj)) == 0
    set_param(model, "SolutionLimit", 1)
    set_param(model, "Presolve", 0)
    best = [(0, [])] * (cap + 1)
    for j, (wj, vj) in enumerate(zip(w, v)):
        for c in range(cap, wj - 1, -1):
            if best[c - wj][0] + vj > best[c][0]:
                best[c] = (best[c - wj][0] + vj, best[c - wj][1] + [j])
    opt, chosen = best[cap]
    optimum = [1.0 if j in chosen else 0.0 for j in range(30)]
    seen = {}

    def on_event(where, cbdata):
        if where == MIPNODE and not seen:
            seen["opt"] = propose(cbdata, optimum)
            seen["all ones"] = propose(cbdata, [1.0] * 30)  # far over capacity
            seen["out of bounds"] = propose(cbdata, [2.0] + [0.0] * 29)
            partial = [1e101] * 30
            partial[0] = 1.0
            seen["partial"] = propose(cbdata, partial)
        if where == MIPSOL:
            seen["mipsol"] = propose(cbdata, optimum)[0]
        if where == SIMPLEX:
            seen["simplex"] = propose(cbdata, optimum)[0]
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert seen["opt"] == (0, pytest.approx(opt))
    assert seen["all ones"] == (0, -1e100) and seen["out of bounds"] == (0, -1e100)
    assert seen["partial"][0] == 0 and 0 < seen["partial"][1] <= opt
    assert seen.get("mipsol", 0) == 0 and seen.get("simplex", ERROR_CALLBACK) == ERROR_CALLBACK
    assert getd(model, "ObjVal") == pytest.approx(opt) and geti(model, "SolCount") >= 1
    assert lib.VRXcbsolution(None, (c_double * 1)(), byref(c_double())) == 10002


# max x, x integer in [0, 1e8] (or [0, `upper`]; a binary y beside it,
# x + y <= 2 upper never binding), with lazy rows from the callback at MIPSOL,
# solved in a child process (a solve that never returns fails the test
# instead of blocking the suite).  `rows(x)` gives the rows to add at a
# candidate x as (terms, sense, rhs); the child prints the status, the
# point (None without one), the rows it added and the lazy-row log lines.
_LAZY_CHILD = """
from cblib import MIPSOL, Recorder, add_cb_row, cbget, lib
from storelib import LOGCB, add_row, dbl_list, geti, new_env, new_model
env = new_env()
m = new_model(env)
assert lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, {upper!r}, b"I", None) == 0
assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"B", None) == 0
assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 2 * {upper!r}) == 0
assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
e = lib.VRXgetenv(m)
assert lib.VRXsetintparam(e, b"OutputFlag", 1) == 0
for name, value in {settings!r}.items():
    assert lib.VRXsetdblparam(e, name.encode(), value) == 0
added, lines = [], []
def rows(x):
{rows}
def on_event(w, cbdata):
    if w == MIPSOL:
        x = cbget(cbdata, w, 4001, 2)[1][0]
        for terms, sense, rhs in rows(x):
            assert add_cb_row(lib.VRXcblazy, cbdata, terms, sense, rhs) == 0
            added.append((terms, sense.decode(), rhs))
        if {terminate_after} and len(added) >= {terminate_after}:
            lib.VRXterminate(m)
    return None
log = LOGCB(lambda msg, _: lines.append(msg.decode()) or 0)
assert lib.VRXsetlogcallbackfunc(m, log, None) == 0
keep = Recorder(m, on_event)
assert lib.VRXoptimize(m) == 0
point = dbl_list(m, "X", [0, 1]) if geti(m, "SolCount") > 0 else None
print(json.dumps({{"status": geti(m, "Status"), "x": point, "added": added,
                  "said": [l for l in "".join(lines).splitlines() if l.startswith("Lazy constraints")]}}))
"""
NUMERIC, SUBOPTIMAL, TIME_LIMIT, INTERRUPTED = 12, 13, 9, 11


def solve_with_lazy_rows(rows, settings=None, terminate_after=0, upper=1e8):
    from special_files import run_bounded
    code = _LAZY_CHILD.format(rows=rows, settings=settings or {}, terminate_after=terminate_after, upper=upper)
    r = run_bounded(code, timeout=300)
    assert isinstance(r, dict), r
    return r


def meets(row, x):
    terms, sense, rhs = row
    a = sum(v * x[j] for j, v in terms)
    return a <= rhs + 1e-6 if sense == "<" else a >= rhs - 1e-6 if sense == ">" else abs(a - rhs) <= 1e-6


@pytest.mark.parametrize("name, row, why", [
    # 1e-13 x <= 0 (x <= 0): HiGHS drops entries of 1e-12 or less
    ("entry below HiGHS's least", "[([(0, 1e-13)], b'<', 0.0)]", "HiGHS holds the row without its entries"),
    # 1e16 x + 1e-11 y <= 5e23 (x <= 5e7): HiGHS refuses entries of 1e15 or
    # more, and scaled below that the 1e-11 falls to its least
    ("entries HiGHS cannot hold together", "[([(0, 1e16), (1, 1e-11)], b'<', 5e23)]",
     "it was refused: the row's entries lie too far apart for HiGHS"),
])
def test_a_lazy_row_highs_does_not_hold_ends_the_solve_honestly(name, row, why):
    """HiGHS's point x = 1e8 comes back, cut off by a row HiGHS was given:
    the solve ends, NUMERIC or SUBOPTIMAL at a point every lazy row admits,
    and the log names the row; never an answer the row cuts off."""
    r = solve_with_lazy_rows(f"    return {row} if x > 0.5 else []")
    assert r["status"] in (NUMERIC, SUBOPTIMAL), r
    assert (r["x"] is not None) == (r["status"] == SUBOPTIMAL)
    if r["x"] is not None:
        assert all(meets(a, r["x"]) for a in r["added"]), r
    assert any("lazy row 0, which HiGHS was given, cuts off (" + why in line for line in r["said"]), r["said"]


# A row with an entry of 1e15 or more goes to HiGHS scaled by a power of
# two: 1e16 x <= 5e16 is x <= 5.  With x in [0, 2^40] (two whole parts,
# high of weight 2^11), 1e12 x <= 5e12 is 2.048e15 high + 1e12 low <= 5e12
# for HiGHS: x <= 5 too.
@pytest.mark.parametrize("upper, row, best", [
    (1e8, "[([(0, 1e16)], b'<', 5e16)]", 5.0),
    (2.0 ** 40, "[([(0, 1e12)], b'<', 5e12)]", 5.0),
])
def test_a_lazy_row_past_highs_entry_limit_binds(upper, row, best):
    r = solve_with_lazy_rows(f"    return {row} if x > {best} + 0.5 else []", upper=upper)
    assert r["status"] == 2 and r["x"][0] == pytest.approx(best), r


def test_a_lazy_row_naming_a_column_twice_binds():
    """x + x <= 10 is 2x <= 10 (HiGHS refuses a row that names a column
    twice): the optimum is x = 5."""
    r = solve_with_lazy_rows("    return [([(0, 1.0), (0, 1.0)], b'<', 10.0)] if x > 5.5 else []")
    assert r["status"] == 2 and r["x"][0] == pytest.approx(5.0), r


@pytest.mark.parametrize("settings, terminate_after, status", [
    ({"TimeLimit": 1.0}, 0, TIME_LIMIT),
    ({}, 50, INTERRUPTED),
])
def test_a_callback_that_cuts_off_every_point_is_stopped(settings, terminate_after, status):
    """x <= v - 1 at every candidate v > 0: a run for each of 1e8 points,
    until TimeLimit or terminate ends them; any point kept meets every row."""
    r = solve_with_lazy_rows("    return [([(0, 1.0)], b'<', x - 1.0)] if x > 0.5 else []", settings, terminate_after)
    assert r["status"] == status, r
    assert r["x"] is None or all(meets(a, r["x"]) for a in r["added"]), r
