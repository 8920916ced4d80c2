"""Irreducible infeasible subsystems through VRXcomputeIIS, and the batch
submission refusal.

Expected subsystems are worked out by hand; where a model has a single IIS the
test names it, elsewhere every reported subsystem is checked by solving it
(infeasible) and each subsystem with one member dropped (feasible)."""
import ctypes
import threading
from ctypes import byref, c_char_p, c_int, c_void_p

import pytest

from storelib import (DATA_NOT_AVAILABLE, INF, LOGCB, add_row, dbls, errmsg, geti, ints, lib,
                      new_env, new_model)
from solve_fixtures import env, model  # noqa: F401  (fixtures)
from test_optimize import INF_OR_UNBD, INFEASIBLE, INTERRUPTED, OPTIMAL, market_split

IIS_NOT_INFEASIBLE, IN_PROGRESS, Q_NOT_PSD = 10015, 10017, 10020
JOB_REJECTED = 10023

lib.VRXcomputeIIS.argtypes = [c_void_p]
lib.VRXcomputeIIS.restype = c_int
lib.VRXoptimizebatch.argtypes = [c_void_p, c_char_p]
lib.VRXoptimizebatch.restype = c_int


def var(m, lb=0.0, ub=INF, vtype=b"C"):
    assert lib.VRXaddvar(m, 0, None, None, 0.0, lb, ub, vtype, None) == 0


def int_list(m, name, n):
    vals = (c_int * max(n, 1))()
    assert lib.VRXgetintattrlist(m, name.encode(), n, ints(*range(n)), vals) == 0, errmsg(m)
    return list(vals[:n])


def iis(m):
    """Runs the computation; returns the member flags by attribute."""
    rc = lib.VRXcomputeIIS(m)
    assert rc == 0, errmsg(m)
    nv, nc, ns = geti(m, "NumVars"), geti(m, "NumConstrs"), geti(m, "NumSOS")
    return {"IISConstr": int_list(m, "IISConstr", nc), "IISLB": int_list(m, "IISLB", nv),
            "IISUB": int_list(m, "IISUB", nv), "IISSOS": int_list(m, "IISSOS", ns),
            "IISMinimal": geti(m, "IISMinimal")}


def subsystem_status(m, rows, lbs, ubs):
    """Status of a copy of m keeping only the given rows and bounds."""
    copy = c_void_p()
    assert lib.VRXcopymodeltoenv(m, None, byref(copy)) == 0
    try:
        nv, nc = geti(m, "NumVars"), geti(m, "NumConstrs")
        drop = [i for i in range(nc) if i not in rows]
        if drop:
            assert lib.VRXdelconstrs(copy, len(drop), ints(*drop)) == 0
        for j in range(nv):
            if j not in lbs:
                assert lib.VRXsetdblattrelement(copy, b"LB", j, -INF) == 0
            if j not in ubs:
                assert lib.VRXsetdblattrelement(copy, b"UB", j, INF) == 0
        assert lib.VRXoptimize(copy) == 0, errmsg(copy)
        return geti(copy, "Status")
    finally:
        lib.VRXfreemodel(copy)


def assert_irreducible(m, found):
    rows = {i for i, f in enumerate(found["IISConstr"]) if f}
    lbs = {j for j, f in enumerate(found["IISLB"]) if f}
    ubs = {j for j, f in enumerate(found["IISUB"]) if f}
    assert found["IISMinimal"] == 1
    assert subsystem_status(m, rows, lbs, ubs) in (INFEASIBLE, INF_OR_UNBD)
    for r in rows:
        assert subsystem_status(m, rows - {r}, lbs, ubs) == OPTIMAL, f"row {r} not needed"
    for j in lbs:
        assert subsystem_status(m, rows, lbs - {j}, ubs) == OPTIMAL, f"LB {j} not needed"
    for j in ubs:
        assert subsystem_status(m, rows, lbs, ubs - {j}) == OPTIMAL, f"UB {j} not needed"


def lp_rows_only(m):
    """x + y >= 10 with x <= 3 and y <= 4 as rows, and two rows that do not
    matter: the single IIS is rows 0..2, without bounds."""
    var(m), var(m)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b">", 10.0) == 0
    assert add_row(m, [(0, 1.0)], b"<", 3.0) == 0
    assert add_row(m, [(1, 1.0)], b"<", 4.0) == 0
    assert add_row(m, [(0, 1.0), (1, -1.0)], b"<", 100.0) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 50.0) == 0


def lp_bounds(m):
    """x in [0, 3], y in [1, 4], x + y = 10, x - y <= 5: row 0 with both upper
    bounds."""
    var(m, 0.0, 3.0), var(m, 1.0, 4.0)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"=", 10.0) == 0
    assert add_row(m, [(0, 1.0), (1, -1.0)], b"<", 5.0) == 0


def lp_range(m):
    """12 <= x + y <= 20 with x <= 3, y <= 4 (bounds): the range row gets its
    slack column s in [12, 20] (column 2), so the IIS is the row, s >= 12 and
    both upper bounds."""
    var(m, 0.0, 3.0), var(m, 0.0, 4.0)
    assert lib.VRXaddrangeconstr(m, 2, ints(0, 1), dbls(1.0, 1.0), 12.0, 20.0, None) == 0


def bound_conflict(m):
    """A column with lower bound 5 and upper bound 3 next to a feasible row."""
    var(m), var(m, 5.0, 3.0)
    assert add_row(m, [(0, 1.0)], b"<", 1.0) == 0


def mip_parity(m):
    """2x + 2y = 7 over integers in [0, 10], feasible as an LP: the row alone
    is infeasible over the integers."""
    var(m, 0.0, 10.0, b"I"), var(m, 0.0, 10.0, b"I")
    assert add_row(m, [(0, 2.0), (1, 2.0)], b"=", 7.0) == 0
    assert add_row(m, [(0, 1.0)], b"<", 8.0) == 0


def mip_binaries(m):
    """Three binaries summing to at least 4: the row and the three upper
    bounds (the binaries' bound 1)."""
    for _ in range(3):
        var(m, 0.0, 1.0, b"B")
    assert add_row(m, [(0, 1.0), (1, 1.0), (2, 1.0)], b">", 4.0) == 0
    assert add_row(m, [(0, 1.0), (1, -1.0)], b"<", 1.0) == 0


def sos_pair(m):
    """SOS1 over x0, x1 in [0, 10] with x0 >= 1 and x1 >= 1: both rows and the
    set; a third row does not matter."""
    var(m, 0.0, 10.0), var(m, 0.0, 10.0), var(m, 0.0, 10.0)
    assert lib.VRXaddsos(m, 1, 2, ints(1), ints(0), ints(0, 1), dbls(1.0, 2.0)) == 0
    assert add_row(m, [(0, 1.0)], b">", 1.0) == 0
    assert add_row(m, [(1, 1.0)], b">", 1.0) == 0
    assert add_row(m, [(2, 1.0)], b">", 1.0) == 0


def semi_continuous(m):
    """x = 0 or 2 <= x <= 5, with 0.5 <= x <= 1 as two rows: both rows and the
    semi-continuous lower bound (without it x may be 0.5)."""
    var(m, 2.0, 5.0, b"S")
    assert add_row(m, [(0, 1.0)], b"<", 1.0) == 0
    assert add_row(m, [(0, 1.0)], b">", 0.5) == 0


@pytest.mark.parametrize("build, expected", [
    (lp_rows_only, dict(IISConstr=[1, 1, 1, 0, 0], IISLB=[0, 0], IISUB=[0, 0])),
    (lp_bounds, dict(IISConstr=[1, 0], IISLB=[0, 0], IISUB=[1, 1])),
    (lp_range, dict(IISConstr=[1], IISLB=[0, 0, 1], IISUB=[1, 1, 0])),
    (bound_conflict, dict(IISConstr=[0], IISLB=[0, 1], IISUB=[0, 1])),
    (mip_parity, dict(IISConstr=[1, 0], IISLB=[0, 0], IISUB=[0, 0])),
    (mip_binaries, dict(IISConstr=[1, 0], IISLB=[0, 0, 0], IISUB=[1, 1, 1])),
    (sos_pair, dict(IISConstr=[1, 1, 0], IISLB=[0, 0, 0], IISUB=[0, 0, 0], IISSOS=[1])),
    (semi_continuous, dict(IISConstr=[1, 1], IISLB=[1], IISUB=[0])),
])
@pytest.mark.parametrize("method", [-1, 1, 2])  # certificate, elastic filter, deletion only
def test_single_iis_is_found(model, build, expected, method):
    build(model)
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"IISMethod", method) == 0
    found = iis(model)
    assert found["IISMinimal"] == 1
    assert {k: found[k] for k in expected} == expected


def random_lp(m, seed, mip=False):
    """A random system with a planted contradiction among other rows:
    x0 + x1 + x2 >= 30 while each of them is held to at most 8 (rows or
    bounds chosen at random), plus random rows a feasible point satisfies."""
    import random
    rnd = random.Random(seed)
    n = 12
    point = [rnd.randint(0, 5) for _ in range(n)]
    for j in range(n):
        ub = 8.0 if j < 3 and rnd.random() < 0.5 else INF
        var(m, 0.0, ub, b"I" if mip and rnd.random() < 0.5 else b"C")
    for j in range(3):
        assert add_row(m, [(j, 1.0)], b"<", 8.0 + rnd.randint(0, 1)) == 0
    for _ in range(15):
        terms = [(j, float(rnd.randint(-3, 3))) for j in range(n) if rnd.random() < 0.4]
        act = sum(c * point[j] for j, c in terms)
        assert add_row(m, terms, rnd.choice([b"<", b">"]), act) == 0
    assert add_row(m, [(0, 1.0), (1, 1.0), (2, 1.0)], b">", 30.0) == 0


@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("mip", [False, True])
@pytest.mark.parametrize("method", [-1, 1, 2])
def test_reported_subsystem_is_irreducible(model, seed, mip, method):
    random_lp(model, seed, mip)
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"IISMethod", method) == 0
    assert_irreducible(model, iis(model))


def test_disjoint_contradictions_give_one_of_them(model):
    """x >= 5 against x <= 3 and against x <= 2: either pair is an IIS."""
    var(model)
    for sense, rhs in ((b">", 5.0), (b"<", 3.0), (b"<", 2.0)):
        assert add_row(model, [(0, 1.0)], sense, rhs) == 0
    found = iis(model)
    assert found["IISConstr"] in ([1, 1, 0], [1, 0, 1])
    assert_irreducible(model, found)


@pytest.mark.parametrize("force, allowed", [
    ({1: 0}, [[1, 0, 1, 0]]),                  # x <= 3 left out: the other pair
    ({2: 0}, [[1, 1, 0, 0]]),
    ({3: 1}, [[1, 1, 0, 1], [1, 0, 1, 1]]),    # kept although it does not matter
    ({0: 1, 2: 1}, [[1, 0, 1, 0]]),            # forced members make the pair
])
def test_constraint_force(model, force, allowed):
    """x >= 5, x <= 3, x <= 2, x <= 100."""
    var(model)
    for sense, rhs in ((b">", 5.0), (b"<", 3.0), (b"<", 2.0), (b"<", 100.0)):
        assert add_row(model, [(0, 1.0)], sense, rhs) == 0
    for i, f in force.items():
        assert lib.VRXsetintattrelement(model, b"IISConstrForce", i, f) == 0
    assert iis(model)["IISConstr"] in allowed


def test_bound_force(model):
    """x in [0, 3] with x >= 5 and x <= 2 as rows: with the upper bound forced
    out the IIS is the two rows; with the row x <= 2 forced out it is x >= 5
    and the bound."""
    var(model, 0.0, 3.0)
    assert add_row(model, [(0, 1.0)], b">", 5.0) == 0
    assert add_row(model, [(0, 1.0)], b"<", 2.0) == 0
    assert lib.VRXsetintattrelement(model, b"IISUBForce", 0, 0) == 0
    assert iis(model)["IISConstr"] == [1, 1]
    assert lib.VRXsetintattrelement(model, b"IISUBForce", 0, -1) == 0
    assert lib.VRXsetintattrelement(model, b"IISConstrForce", 1, 0) == 0
    found = iis(model)
    assert (found["IISConstr"], found["IISUB"], found["IISLB"]) == ([1, 0], [1], [0])


def test_everything_forced_out_but_a_feasible_part_is_not_infeasible(model):
    lp_rows_only(model)
    assert lib.VRXsetintattrelement(model, b"IISConstrForce", 0, 0) == 0
    assert lib.VRXcomputeIIS(model) == IIS_NOT_INFEASIBLE


@pytest.mark.parametrize("mip", [False, True])
def test_feasible_model_is_refused_and_leaves_no_result(model, mip):
    var(model, 0.0, 10.0, b"I" if mip else b"C")
    assert add_row(model, [(0, 1.0)], b"<", 4.0) == 0
    assert lib.VRXcomputeIIS(model) == IIS_NOT_INFEASIBLE
    assert "feasible" in errmsg(model)
    v = c_int()
    assert lib.VRXgetintattrelement(model, b"IISConstr", 0, byref(v)) == DATA_NOT_AVAILABLE
    assert lib.VRXgetintattr(model, b"IISMinimal", byref(v)) == DATA_NOT_AVAILABLE


@pytest.mark.parametrize("drop", ["change", "reset", "optimize"])
def test_results_are_dropped_by_a_change_reset_or_solve(model, drop):
    lp_rows_only(model)
    iis(model)
    if drop == "change":
        assert lib.VRXsetdblattrelement(model, b"RHS", 4, 60.0) == 0
        assert lib.VRXupdatemodel(model) == 0
    elif drop == "reset":
        assert lib.VRXreset(model, 0) == 0
    else:
        assert lib.VRXoptimize(model) == 0
        assert geti(model, "Status") == INFEASIBLE
    v = c_int()
    assert lib.VRXgetintattrelement(model, b"IISConstr", 0, byref(v)) == DATA_NOT_AVAILABLE


def test_pending_changes_are_applied_first(model):
    lp_rows_only(model)
    assert lib.VRXupdatemodel(model) == 0
    assert add_row(model, [(0, 1.0)], b">", 7.0) == 0  # with x <= 3: a smaller IIS
    found = iis(model)
    assert found["IISConstr"] == [0, 1, 0, 0, 0, 1]


def test_quadratic_rows_are_members(model):
    """x^2 <= 1 with x >= 2 (its lower bound) and a row x <= 9 that does not matter."""
    var(model, lb=2.0)
    assert lib.VRXaddqconstr(model, 0, None, None, 1, ints(0), ints(0), dbls(1.0), b"<", 1.0,
                             None) == 0
    assert add_row(model, [(0, 1.0)], b"<", 9.0) == 0
    found = iis(model)
    assert (found["IISConstr"], found["IISLB"], found["IISUB"]) == ([0], [1], [0])
    assert int_list(model, "IISQConstr", 1) == [1]


def test_non_convex_quadratic_rows_are_not_supported(model):
    var(model, lb=-INF), var(model, lb=-INF)
    # x^2 - y^2 <= -1 with x >= 2: not convex, and no cone (y is free)
    assert lib.VRXaddqconstr(model, 0, None, None, 2, ints(0, 1), ints(0, 1), dbls(1.0, -1.0),
                             b"<", -1.0, None) == 0
    assert add_row(model, [(0, 1.0)], b">", 2.0) == 0
    assert lib.VRXcomputeIIS(model) == Q_NOT_PSD
    assert "convex" in errmsg(model)


def test_time_limit_stops_with_a_subsystem_that_is_not_minimal(model):
    lp_rows_only(model)
    assert lib.VRXsetdblparam(lib.VRXgetenv(model), b"TimeLimit", 0.0) == 0
    found = iis(model)
    assert found["IISMinimal"] == 0
    assert found["IISConstr"] == [1, 1, 1, 1, 1]  # nothing dropped yet: the whole model


def test_terminate_from_another_thread_stops_a_long_computation(model):
    market_split(model)  # an equality knapsack system far too hard to settle here
    timer = threading.Timer(0.3, lambda: lib.VRXterminate(model))
    timer.start()
    found = iis(model)
    timer.join()
    assert found["IISMinimal"] == 0
    # the next solve is not stopped by the old request
    assert lib.VRXsetdblparam(lib.VRXgetenv(model), b"TimeLimit", 0.5) == 0
    assert lib.VRXoptimize(model) == 0 and geti(model, "Status") != INTERRUPTED


def test_logs_and_refuses_a_second_solve_while_running(env):
    m = new_model(env)
    lp_rows_only(m)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1) == 0
    lines, nested = [], []

    def log(msg, _):
        lines.append(msg.decode())
        if not nested:
            nested.append((lib.VRXoptimize(m), lib.VRXcomputeIIS(m),
                           lib.VRXoptimizebatch(m, ctypes.create_string_buffer(512))))
        return 0

    cb = LOGCB(log)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    assert lib.VRXcomputeIIS(m) == 0
    assert nested == [(IN_PROGRESS, IN_PROGRESS, IN_PROGRESS)]
    assert any("IIS" in line for line in lines)
    assert geti(m, "IISMinimal") == 1
    assert lib.VRXsetlogcallbackfunc(m, LOGCB(), None) == 0
    lib.VRXfreemodel(m)


def test_batch_submission_of_a_model_without_tags_is_refused(model):
    buf = ctypes.create_string_buffer(b"stale", 512)
    assert lib.VRXoptimizebatch(model, buf) == JOB_REJECTED
    assert buf.value == b""
    assert "tag" in errmsg(model)
    assert lib.VRXoptimizebatch(None, buf) != 0 and buf.value == b""
