"""The library's optimization callbacks: events raised from a solve, the
items they serve, the callback data's life, and what a callback may do.

Expected optima are worked out by hand in each test."""
import random
import threading
from ctypes import byref, c_double, c_int, c_void_p, create_string_buffer, addressof

import pytest

from cblib import (BARRIER, CALLBACK, ERROR_CALLBACK, IN_PROGRESS, MESSAGE, MIP, MIPNODE,
                   MIPSOL, MULTIOBJ, POLLING, SIMPLEX, Recorder, cbget, lib, whatinfo)
from storelib import (DATA_NOT_AVAILABLE, INVALID_ARGUMENT, NULL_ARGUMENT, add_row, add_vars,
                      dbl_list, dbls, errmsg, getd, geti, ints, new_env, new_model)
from solve_fixtures import env, model  # noqa: F401  (fixtures)

OPTIMAL, INTERRUPTED = 2, 11


def set_param(m, name, value):
    assert lib.VRXsetintparam(lib.VRXgetenv(m), name.encode(), value) == 0


def small_mip(m):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in [0, 10].
    Root relaxation: (3, 1.5) with 21; integer optimum (4, 0) with 20."""
    for obj in (5.0, 4.0):
        assert lib.VRXaddvar(m, 0, None, None, obj, 0.0, 10.0, b"I", None) == 0
    assert add_row(m, [(0, 6.0), (1, 4.0)], b"<", 24.0) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def knapsack(m, n=40, seed=5):
    """A 0-1 knapsack that needs a search; returns (weights, values, capacity)."""
    rnd = random.Random(seed)
    w = [rnd.randint(20, 60) for _ in range(n)]
    v = [wi + rnd.randint(-5, 5) for wi in w]
    cap = sum(w) // 2
    for vj in v:
        assert lib.VRXaddvar(m, 0, None, None, float(vj), 0.0, 1.0, b"B", None) == 0
    assert add_row(m, list(enumerate(map(float, w))), b"<", float(cap)) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    return w, v, cap


def larger_lp(m):
    rnd = random.Random(3)
    for _ in range(120):
        assert lib.VRXaddvar(m, 0, None, None, float(rnd.randint(1, 20)), 0.0, 1e100, b"C",
                             None) == 0
    for _ in range(80):
        terms = [(j, float(rnd.randint(1, 9))) for j in range(120) if rnd.random() < 0.3]
        assert add_row(m, terms, b"<", float(rnd.randint(50, 100))) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    set_param(m, "Presolve", 0)


MIP_ITEMS = {3000: "bst", 3001: "bnd", 3002: "nodes", 3003: "sols", 3006: "iters"}
MIPSOL_ITEMS = {4002: "obj", 4003: "bst", 4004: "bnd", 4005: "nodes", 4006: "sols"}


def read_items(cbdata, where, items, n):
    out = {}
    for what, key in items.items():
        rc, value = cbget(cbdata, where, what, n)
        assert rc == 0, (what, rc)
        out[key] = value
    return out


def test_mip_events_and_their_values(model):
    small_mip(model)
    set_param(model, "Presolve", 0)

    def on_event(where, cbdata):
        if where == MIP:
            return read_items(cbdata, where, MIP_ITEMS, 2)
        if where == MIPSOL:
            return read_items(cbdata, where, {**MIPSOL_ITEMS, 4001: "x"}, 2)
        if where == MIPNODE:
            return read_items(cbdata, where, {5001: "status", 5002: "rel", 5003: "bst",
                                              5004: "bnd", 5005: "nodes", 5006: "sols"}, 2)
        return None

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(20.0)
    [node] = rec.of(MIPNODE)  # the root, solved before the search
    assert node["status"] == OPTIMAL and node["rel"] == pytest.approx([3.0, 1.5])
    assert node["bnd"] == pytest.approx(21.0) and node["bst"] == -1e100  # maximising
    assert node["nodes"] == 0.0 and node["sols"] == 0
    sols = rec.of(MIPSOL)
    assert sols and sols[-1]["obj"] == pytest.approx(20.0) and sols[-1]["x"] == pytest.approx([4, 0])
    assert [s["sols"] for s in sols] == list(range(1, len(sols) + 1))
    objs = [s["obj"] for s in sols]  # each a new incumbent
    assert objs == sorted(set(objs))
    for s in sols:  # the best so far is this one; the bound lies above the optimum
        assert s["bst"] == s["obj"] and s["bnd"] >= 20.0 - 1e-6
        assert isinstance(s["sols"], int) and isinstance(s["nodes"], float)
    for p in rec.of(MIP):  # incumbent and bound bracket the optimum
        assert p["bst"] <= 20.0 + 1e-9 and p["bnd"] >= 20.0 - 1e-6
        assert isinstance(p["sols"], int)


def test_minimising_mip_reports_no_solution_as_plus_1e100(model):
    knapsack(model, n=30)
    assert lib.VRXsetintattr(model, b"ModelSense", 1) == 0  # min: x = 0 is optimal
    rec = Recorder(model, lambda w, d: cbget(d, w, 5003)[1] if w == MIPNODE else None)
    assert lib.VRXoptimize(model) == 0
    assert rec.of(MIPNODE) == [1e100]
    assert getd(model, "ObjVal") == pytest.approx(0.0)


def test_lp_raises_simplex_and_message_events(model):
    larger_lp(model)
    set_param(model, "OutputFlag", 1)
    set_param(model, "LogToConsole", 0)

    def on_event(where, cbdata):
        if where == SIMPLEX:
            return cbget(cbdata, where, 2000), cbget(cbdata, where, 2001)
        if where == MESSAGE:
            return cbget(cbdata, where, 6001)[1]
        return None

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    spx = rec.of(SIMPLEX)
    assert spx and all(a[0] == 0 and b[0] == 0 for a, b in spx)
    counts = [a[1] for a, _ in spx]
    assert counts == sorted(counts) and isinstance(counts[0], float)
    lines = rec.of(MESSAGE)
    assert lines and all(s.endswith("\n") and s.count("\n") == 1 for s in lines)
    assert MIP not in rec.wheres() and MIPNODE not in rec.wheres()


def test_barrier_events(model):
    larger_lp(model)
    set_param(model, "Method", 2)
    rec = Recorder(model, lambda w, d: cbget(d, w, 7001) if w == BARRIER else None)
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    its = rec.of(BARRIER)
    assert its and all(rc == 0 and isinstance(v, int) for rc, v in its)


def two_passes(model):
    """x, y in [0, 10], x + y <= 10; max x (priority 2), then max y."""
    add_vars(model, 2, ub=10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 10.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    for k, (prio, col) in enumerate([(2, 0), (1, 1)]):
        assert lib.VRXsetobjectiven(model, k, prio, b"o", 1, ints(col), dbls(1.0), 1.0, 0.0,
                                    0.0, 0.0) == 0


def test_multiobjective_passes(model):
    """x, y in [0, 10], x + y <= 10; max x (priority 2), then max y: passes
    end at (10, 0), the second keeping x = 10."""
    two_passes(model)
    rec = Recorder(model, lambda w, d: (cbget(d, w, 8001)[1], cbget(d, w, 8002)[1],
                                        cbget(d, w, 8003, 2)[1]) if w == MULTIOBJ else None)
    assert lib.VRXoptimize(model) == 0
    # one report after each pass, with the count including it
    passes = rec.of(MULTIOBJ)
    counts = [p[:2] for p in passes]
    assert counts == [(1, 1), (2, 2)]
    assert passes[0][2] == pytest.approx([10.0, 0.0], abs=1e-6)
    assert passes[-1][2] == pytest.approx(dbl_list(model, "X", [0, 1]))
    assert passes[-1][2] == pytest.approx([10.0, 0.0], abs=1e-6)


def test_concurrent_runs_keep_their_own_passes(model):
    """The passes of test_multiobjective_passes with two concurrent
    environments: each run opens and ends its own passes on its thread;
    the callback follows the first run's, (1, 1) then (2, 2), and its
    request to end objective 1's pass is accepted each time.  Ended before
    it starts, that pass keeps (10, 0), the answer either way.  When the
    other run wins the race first, the first run is stopped before its
    later passes: the callback sees a beginning of its passes, in order."""
    two_passes(model)
    for k in (0, 1):
        e = lib.VRXgetconcurrentenv(model, k)
        assert e and lib.VRXsetintparam(e, b"Method", k) == 0
    rec = Recorder(model, lambda w, d: (cbget(d, w, 8001)[1], lib.VRXcbstoponemultiobj(model, d, 1))
                   if w == MULTIOBJ else None)
    for _ in range(10):
        rec.events.clear()
        assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
        passes = rec.of(MULTIOBJ)
        assert passes == [(1, 0), (2, 0)][:len(passes)]
        assert dbl_list(model, "X", [0, 1]) == pytest.approx([10.0, 0.0], abs=1e-6)


def test_item_info_and_refusals(model):
    small_mip(model)
    seen = {}

    def on_event(where, cbdata):
        if where == MIPNODE and not seen:
            seen["info"] = [whatinfo(cbdata, w) for w in (4001, 5002, 8003, 6001, 3003, 2000)]
            seen["unknown"] = whatinfo(cbdata, 4242)[0]
            seen["wrong where"] = cbget(cbdata, MIP, 5001)[0]
            seen["other group"] = lib.VRXcbget(cbdata, MIPNODE, 3002, byref(c_double()))
            seen["not reported"] = cbget(cbdata, where, 5007)[0]  # branching variable
            seen["null result"] = lib.VRXcbget(cbdata, where, 5001, None)
            seen["runtime"] = cbget(cbdata, where, 6002)
            seen["array by cbget"] = lib.VRXcbget(cbdata, where, 5009, byref(c_int()))
            seen["text"] = errmsg(model)
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert seen["info"] == [(0, 2, 1), (0, 2, 1), (0, 2, 1), (0, 3, 0), (0, 1, 0), (0, 2, 0)]
    assert seen["unknown"] == INVALID_ARGUMENT
    assert seen["wrong where"] == ERROR_CALLBACK
    assert seen["other group"] == ERROR_CALLBACK
    assert seen["not reported"] == DATA_NOT_AVAILABLE
    assert seen["null result"] == NULL_ARGUMENT
    assert seen["runtime"][0] == 0 and seen["runtime"][1] >= 0.0
    assert seen["array by cbget"] == DATA_NOT_AVAILABLE  # MIPNODE_PHASE is not reported
    assert "not reported" in seen["text"] or "Null" in seen["text"]


def test_stale_null_and_foreign_callback_data_are_refused(model):
    small_mip(model)
    kept = []
    Recorder(model, lambda w, d: kept.append(d))
    assert lib.VRXoptimize(model) == 0 and kept
    bogus = create_string_buffer(64)
    for data in (kept[0], kept[-1], addressof(bogus)):
        assert lib.VRXcbget(data, MIPSOL, 4002, byref(c_double())) == ERROR_CALLBACK
        assert whatinfo(data, 4002)[0] == ERROR_CALLBACK
    assert lib.VRXcbget(None, MIPSOL, 4002, byref(c_double())) == NULL_ARGUMENT
    assert whatinfo(None, 4002)[0] == NULL_ARGUMENT
    assert len(set(kept)) == len(kept)  # every event has data of its own


def test_reads_served_changes_refused_inside_a_callback(model):
    small_mip(model)
    seen = []

    def on_event(where, cbdata):
        if not seen:
            n = c_int()
            seen.append(lib.VRXgetintattr(model, b"NumVars", byref(n)))
            seen.append(n.value)
            seen.append(lib.VRXaddvar(model, 0, None, None, 0.0, 0.0, 1.0, b"C", None))
            seen.append(lib.VRXsetcallbackfunc(model, CALLBACK(), None))
            seen.append(lib.VRXoptimize(model))
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert seen == [0, 2, IN_PROGRESS, IN_PROGRESS, IN_PROGRESS]
    assert geti(model, "NumVars") == 2 and getd(model, "ObjVal") == pytest.approx(20.0)


def test_terminate_inside_a_callback_stops_the_solve(model):
    knapsack(model, n=60, seed=11)
    set_param(model, "Presolve", 0)
    calls = []

    def on_event(where, cbdata):
        calls.append(where)
        if where == MIP:
            assert lib.VRXterminate(model) == 0
        return None

    Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert geti(model, "Status") == INTERRUPTED
    assert calls.count(MIP) == 1


def test_terminate_at_the_first_event_stops_the_solve_and_no_later_one(model):
    knapsack(model, n=60, seed=11)
    calls = []

    def on_event(where, cbdata):
        if not calls:
            assert lib.VRXterminate(model) == 0
        calls.append(where)
        return None

    rec = Recorder(model, on_event)
    assert lib.VRXoptimize(model) == 0
    assert geti(model, "Status") == INTERRUPTED
    assert lib.VRXsetcallbackfunc(model, CALLBACK(), None) == 0
    assert lib.VRXoptimize(model) == 0
    assert geti(model, "Status") == OPTIMAL
    del rec


def test_removed_callback_is_not_called(model):
    small_mip(model)
    rec = Recorder(model, lambda w, d: None)
    assert lib.VRXsetcallbackfunc(model, CALLBACK(), None) == 0
    assert lib.VRXoptimize(model) == 0
    assert rec.events == []
    assert lib.VRXsetcallbackfunc(None, CALLBACK(), None) == NULL_ARGUMENT


def test_concurrent_solve_delivers_on_the_calling_thread(model):
    knapsack(model, n=30)
    for k in (0, 1):
        e = lib.VRXgetconcurrentenv(model, k)
        assert e and lib.VRXsetintparam(e, b"OutputFlag", 0) == 0
        assert lib.VRXsetintparam(e, b"Seed", k) == 0
    rec = Recorder(model, lambda w, d: cbget(d, w, 4002)[1] if w == MIPSOL else None)
    caller = threading.get_ident()
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") == OPTIMAL
    assert rec.threads == {caller}
    assert MIPSOL in rec.wheres()
    assert max(rec.of(MIPSOL)) == pytest.approx(getd(model, "ObjVal"))


def test_solve_on_another_python_thread(model):
    knapsack(model, n=30)
    rec = Recorder(model, lambda w, d: None)
    result, ticks = {}, []
    stop = threading.Event()
    ticker = threading.Thread(target=lambda: [ticks.append(1) or stop.wait(0.001)
                                              for _ in iter(lambda: stop.is_set(), True)])
    ticker.start()
    solver = threading.Thread(target=lambda: result.update(rc=lib.VRXoptimize(model),
                                                           me=threading.get_ident()))
    solver.start()
    solver.join(60)
    stop.set()
    ticker.join(5)
    assert result["rc"] == 0 and rec.threads == {result["me"]}
    assert rec.events


def test_iis_events_narrow_to_the_result(model):
    """x + y >= 5 and x + y <= 3 clash; x <= 10 and the bound rows x >= 0,
    y >= 0 are bystanders: the IIS is the two rows (no bounds)."""
    add_vars(model, 2, ub=10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b">", 5.0) == 0
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 3.0) == 0
    assert add_row(model, [(0, 1.0)], b"<", 9.0) == 0
    iis = 9
    rec = Recorder(model, lambda w, d: tuple(cbget(d, w, k)[1] for k in range(9001, 9007))
                   if w == iis else None)
    lib.VRXcomputeIIS.argtypes = [c_void_p]
    assert lib.VRXcomputeIIS(model) == 0
    steps = rec.of(iis)
    assert steps and steps[-1] == (2, 2, 2, 0, 0, 0)
    for cmin, cmax, cguess, bmin, bmax, bguess in steps:
        assert cmin <= 2 <= cmax == cguess and bmin <= 0 <= bmax == bguess
    assert [s[1] for s in steps] == sorted((s[1] for s in steps), reverse=True)
