"""Solving stored models through the library's optimization entry points.

Every expected optimum is worked out by hand in the test."""
import ctypes
import os
import json
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from storelib import (DATA_NOT_AVAILABLE, INDEX_OUT_OF_RANGE, INF, LOGCB, add_row, add_vars,
                      dbl_list, dbls, errmsg, getd, geti, ints, lib, new_env, new_model)
from solve_fixtures import env, model  # noqa: F401  (fixtures)

Q_NOT_PSD = 10020


def sanitizer_environment():
    """What a sanitizer run needs to pass on to a child interpreter."""
    keys = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC")
    return {k: os.environ[k] for k in keys if k in os.environ}


OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, INTERRUPTED = 2, 3, 4, 5, 11

for _name in ("VRXoptimize", "VRXterminate", "VRXsetsignal", "VRXtunemodel",
              "VRXdiscardconcurrentenvs", "VRXdiscardmultiobjenvs"):
    getattr(lib, _name).argtypes = [c_void_p]
lib.VRXreset.argtypes = [c_void_p, c_int]
lib.VRXgettuneresult.argtypes = [c_void_p, c_int]
lib.VRXsingularvectors.argtypes = [c_void_p, c_void_p, c_void_p]


def optimize(m):
    rc = lib.VRXoptimize(m)
    assert rc == 0, errmsg(m)
    return geti(m, "Status")


def lp_two_vars(m):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: vertex (1.6, 1.2), objective 2.8."""
    add_vars(m, 2, obj=1.0)
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0) == 0
    assert add_row(m, [(0, 3.0), (1, 1.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def test_lp_optimum_duals_and_slacks(model):
    lp_two_vars(model)
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(2.8)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([1.6, 1.2])
    # both rows tight; duals solve y1 + 3 y2 = 1, 2 y1 + y2 = 1: y = (0.4, 0.2)
    assert dbl_list(model, "Slack", [0, 1]) == pytest.approx([0.0, 0.0], abs=1e-9)
    assert dbl_list(model, "Pi", [0, 1]) == pytest.approx([0.4, 0.2])
    assert geti(model, "SolCount") == 1


def test_mip_optimum_differs_from_relaxation(model):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in [0, 10].
    The relaxation peaks at (3, 1.5) = 21; the integer points (4, 0) = 20,
    (3, 1) = 19, (2, 2) = 18: the optimum is 20."""
    for obj in (5.0, 4.0):
        assert lib.VRXaddvar(model, 0, None, None, obj, 0.0, 10.0, b"I", None) == 0
    assert add_row(model, [(0, 6.0), (1, 4.0)], b"<", 24.0) == 0
    assert add_row(model, [(0, 1.0), (1, 2.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(20.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([4.0, 0.0])
    assert geti(model, "IsMIP") == 1
    # the first pool solution is the optimum itself
    assert getd(model, "PoolObjVal") == pytest.approx(20.0)
    assert dbl_list(model, "Xn", [0, 1]) == pytest.approx([4.0, 0.0])


def test_mip_stopped_before_any_solution_then_solved(model):
    """The MIP above under TimeLimit 0 stops before HiGHS holds any values:
    no solution and no values to read; the same model solved again without
    the limit reaches the optimum 20 at (4, 0)."""
    for obj in (5.0, 4.0):
        assert lib.VRXaddvar(model, 0, None, None, obj, 0.0, 10.0, b"I", None) == 0
    assert add_row(model, [(0, 6.0), (1, 4.0)], b"<", 24.0) == 0
    assert add_row(model, [(0, 1.0), (1, 2.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    env = lib.VRXgetenv(model)
    assert lib.VRXsetdblparam(env, b"TimeLimit", 0.0) == 0
    assert optimize(model) == 9  # TIME_LIMIT
    assert geti(model, "SolCount") == 0
    v = c_double()
    for attr in (b"X", b"Slack"):
        assert lib.VRXgetdblattrelement(model, attr, 0, byref(v)) == DATA_NOT_AVAILABLE
    assert lib.VRXgetdblattr(model, b"ObjVal", byref(v)) == DATA_NOT_AVAILABLE
    assert lib.VRXsetdblparam(env, b"TimeLimit", INF) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(20.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([4.0, 0.0])
    assert dbl_list(model, "Slack", [0, 1]) == pytest.approx([0.0, 2.0])


@pytest.mark.parametrize("case, statuses", [("infeasible", {INFEASIBLE, INF_OR_UNBD}),
                                           ("unbounded", {UNBOUNDED, INF_OR_UNBD})])
def test_infeasible_and_unbounded_status(model, case, statuses):
    if case == "infeasible":
        add_vars(model, 1, ub=1.0)
        assert add_row(model, [(0, 1.0)], b">", 2.0) == 0  # x >= 2 but x <= 1
    else:
        add_vars(model, 1, obj=1.0)  # max x, x >= 0, nothing else
        assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert optimize(model) in statuses
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"X", 0, byref(v)) == DATA_NOT_AVAILABLE


def test_changed_model_resolves_to_new_answer(model):
    lp_two_vars(model)
    optimize(model)
    # x + 2y <= 2 instead of 4: vertices (0, 1) = 1, (2, 0) = 2 -> 2 at (2, 0)
    assert lib.VRXsetdblattrelement(model, b"RHS", 0, 2.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    v = c_double()
    assert lib.VRXgetdblattr(model, b"ObjVal", byref(v)) == DATA_NOT_AVAILABLE
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(2.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([2.0, 0.0])


@pytest.mark.parametrize("updatemode", [0, 1])
def test_range_rows_in_both_update_modes(model, updatemode):
    """min x + 2y s.t. 3 <= x + y <= 5, x <= 2: x = 2, y = 1, objective 4."""
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"UpdateMode", updatemode) == 0
    assert lib.VRXaddvar(model, 0, None, None, 1.0, 0.0, 2.0, b"C", None) == 0
    assert lib.VRXaddvar(model, 0, None, None, 2.0, 0.0, INF, b"C", None) == 0
    assert lib.VRXaddrangeconstr(model, 2, ints(0, 1), dbls(1.0, 1.0), 3.0, 5.0, None) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(4.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([2.0, 1.0])
    if updatemode == 0:
        # two-sided row: activity 3 lies 2 below the upper side
        assert geti(model, "NumVars") == 2
        assert dbl_list(model, "Slack", [0]) == pytest.approx([2.0])
    else:
        assert geti(model, "NumVars") == 3  # the range's slack column


def test_quadratic_objective(model):
    """min (x - 1)^2 + (y - 2)^2 = x^2 + y^2 - 2x - 4y + 5 over x + y <= 2:
    the projection of (1, 2) onto the line is (0.5, 1.5), objective 0.5."""
    add_vars(model, 2, lb=-INF)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 2.0) == 0
    assert lib.VRXsetobjective(model, 1, 2, ints(0, 1), dbls(-2.0, -4.0), 2, ints(0, 1),
                               ints(0, 1), dbls(1.0, 1.0), 5.0) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(0.5, abs=1e-6)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([0.5, 1.5], abs=1e-5)


def test_multiple_objectives_hierarchical(model):
    """x, y in [0, 10], x + y <= 10.  Objective 0 (priority 2): max x ->
    x = 10.  Objective 1 (priority 1): max y, with x held at 10 -> y = 0."""
    add_vars(model, 2, ub=10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 10.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert lib.VRXsetobjectiven(model, 0, 2, b"first", 1, ints(0), dbls(1.0), 1.0, 0.0,
                                0.0, 0.0) == 0
    assert lib.VRXsetobjectiven(model, 1, 1, b"second", 1, ints(1), dbls(1.0), 1.0, 0.0,
                                0.0, 0.0) == 0
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([10.0, 0.0], abs=1e-6)
    assert getd(model, "ObjNVal") == pytest.approx(10.0)  # ObjNumber 0
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"ObjNumber", 1) == 0
    assert getd(model, "ObjNVal") == pytest.approx(0.0, abs=1e-6)


def test_not_supported_models_fail_clearly(model):
    add_vars(model, 2)
    assert lib.VRXaddqconstr(model, 0, None, None, 1, ints(0), ints(1), dbls(1.0), b"<",
                             1.0, None) == 0
    assert lib.VRXoptimize(model) == Q_NOT_PSD  # x y <= 1: not convex
    assert "quadratic constraint" in errmsg(model).lower()
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"X", 0, byref(v)) == DATA_NOT_AVAILABLE
    assert lib.VRXsingularvectors(model, None, None) == 0  # no linear rows: empty vectors
    assert add_row(model, [(0, 1.0)], b"<", 1.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    # the failed solve left no basis to take singular vectors of
    assert lib.VRXsingularvectors(model, (c_double * 1)(), (c_double * 1)()) == DATA_NOT_AVAILABLE


def test_terminate_while_nothing_runs_stops_nothing(model):
    lp_two_vars(model)
    assert lib.VRXterminate(model) == 0
    assert optimize(model) == OPTIMAL
    # nor does one made between two solves
    assert lib.VRXterminate(model) == 0
    assert optimize(model) == OPTIMAL


def test_log_reaches_the_model_callback(env):
    assert lib.VRXsetintparam(env, b"OutputFlag", 1) == 0
    m = new_model(env)
    lines = []
    cb = LOGCB(lambda msg, _: lines.append(msg.decode()) or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    lp_two_vars(m)
    optimize(m)
    lib.VRXfreemodel(m)
    assert lines and all(line.endswith("\n") for line in lines)


def test_json_solution_and_reset(model):
    lp_two_vars(model)
    assert lib.VRXsetstrattrelement(model, b"VarName", 0, b"x") == 0
    optimize(model)
    p = ctypes.c_void_p()
    assert lib.VRXgetjsonsolution(model, byref(p)) == 0
    data = json.loads(ctypes.string_at(p.value).decode())
    lib.VRXfree(p)
    assert data["SolutionInfo"]["Status"] == OPTIMAL
    assert data["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
    assert {v["VarName"]: v["X"] for v in data["Vars"]} == pytest.approx({"x": 1.6, "": 1.2})

    assert lib.VRXreset(model, 0) == 0
    assert geti(model, "Status") == 1
    p = ctypes.c_void_p(1)
    assert lib.VRXgetjsonsolution(model, byref(p)) == DATA_NOT_AVAILABLE
    assert not p.value  # nothing allocated


def test_reset_clearall_drops_starts(model):
    add_vars(model, 1)
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXsetdblattrelement(model, b"Start", 0, 3.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert dbl_list(model, "Start", [0]) == [3.0]
    assert lib.VRXreset(model, 1) == 0
    assert dbl_list(model, "Start", [0]) == [1e101]


def test_tuning_keeps_loadable_results(model):
    lp_two_vars(model)
    assert lib.VRXsetdblparam(lib.VRXgetenv(model), b"TuneTimeLimit", 5.0) == 0
    assert lib.VRXtunemodel(model) == 0
    count = geti(model, "TuneResultCount")
    for k in range(count):
        assert lib.VRXgettuneresult(model, k) == 0
    assert lib.VRXgettuneresult(model, count) == INDEX_OUT_OF_RANGE
    assert optimize(model) == OPTIMAL  # whatever was loaded still solves it
    assert getd(model, "ObjVal") == pytest.approx(2.8)


@pytest.mark.parametrize("getter, discard", [("VRXgetconcurrentenv", "VRXdiscardconcurrentenvs"),
                                             ("VRXgetmultiobjenv", "VRXdiscardmultiobjenvs")])
def test_concurrent_and_multiobjective_environments(model, getter, discard):
    get = getattr(lib, getter)
    e1 = get(model, 1)
    assert e1 and get(model, 1) == e1 and get(model, 0) not in (None, e1)
    assert lib.VRXsetintparam(e1, b"Method", 1) == 0
    lib.VRXfreeenv(e1)  # owned by the model: left alone
    assert lib.VRXsetintparam(e1, b"Method", 2) == 0
    assert get(model, -1) is None and get(None, 0) is None
    assert get(model, 10**6) is None  # bounded: no environments by the million
    assert getattr(lib, discard)(model) == 0


@pytest.mark.parametrize("fn", ["VRXoptimize", "VRXterminate", "VRXsetsignal", "VRXtunemodel"])
def test_null_and_foreign_handles(fn):
    f = getattr(lib, fn)
    assert f(None) == 10002
    bogus = ctypes.create_string_buffer(64)
    assert f(ctypes.addressof(bogus)) == 10003


def market_split(m, rows=4, cols=30, seed=7):
    """An equality knapsack system of binaries (a market split instance):
    tiny, yet branch and bound takes far longer than these tests wait."""
    import random
    rnd = random.Random(seed)
    for _ in range(cols):
        assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"B", None) == 0
    for _ in range(rows):
        a = [rnd.randint(0, 99) for _ in range(cols)]
        assert add_row(m, list(enumerate(map(float, a))), b"=", float(sum(a) // 2)) == 0
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", 30.0) == 0


def test_terminate_from_another_thread_stops_a_running_solve(model):
    import threading
    market_split(model)
    timer = threading.Timer(0.3, lambda: lib.VRXterminate(model))
    timer.start()
    status = optimize(model)
    timer.join()
    assert status == INTERRUPTED  # not TIME_LIMIT (30 s): the request was heard


def test_ctrl_c_terminates_the_solve_when_armed():
    import subprocess
    import sys
    import textwrap
    code = textwrap.dedent("""
        import os, signal, threading, ctypes
        from storelib import LOGCB, lib, new_env, new_model
        from test_optimize import market_split
        env = new_env(); lib.VRXsetintparam(env, b"OutputFlag", 1)
        m = new_model(env)
        market_split(m)
        lib.VRXsetsignal(m)
        # Ctrl-C once the solve logs (armed by then), a little into its search
        logging = threading.Event()
        cb = LOGCB(lambda msg, _: logging.set() or 0)
        lib.VRXsetlogcallbackfunc(m, cb, None)
        threading.Thread(target=lambda: (logging.wait(30), threading.Event().wait(0.2),
                                         os.kill(os.getpid(), signal.SIGINT))).start()
        print(lib.VRXoptimize(m), end=" ")
        v = ctypes.c_int(); lib.VRXgetintattr(m, b"Status", ctypes.byref(v))
        print(v.value, signal.getsignal(signal.SIGINT) is signal.default_int_handler)
    """)
    import pathlib
    here = pathlib.Path(__file__).parent
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=60, cwd=here, env={"PYTHONPATH": str(here), "PATH": "",
                                                     **sanitizer_environment()})
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["0", str(INTERRUPTED), "True"]


def test_quality_figures_of_lp_and_mip(model, env):
    lp_two_vars(model)
    optimize(model)
    for name in ("MaxVio", "BoundVio", "BoundSVio", "ConstrVio", "ConstrSVio", "DualVio",
                 "DualSVio", "ComplVio", "ConstrResidual", "DualResidual"):
        assert abs(getd(model, name)) < 1e-7, name
    v = c_double()
    assert lib.VRXgetdblattr(model, b"IntVio", byref(v)) == DATA_NOT_AVAILABLE  # no integers

    m = new_model(env)
    try:
        assert lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 10.0, b"I", None) == 0
        assert add_row(m, [(0, 2.0)], b">", 3.0) == 0  # 2x >= 3 -> x = 2
        optimize(m)
        assert dbl_list(m, "X", [0]) == pytest.approx([2.0])
        assert getd(m, "IntVio") < 1e-9 and getd(m, "ConstrVio") < 1e-9
        assert lib.VRXgetdblattr(m, b"DualVio", byref(v)) == DATA_NOT_AVAILABLE
    finally:
        lib.VRXfreemodel(m)


def test_quality_figures_measure_the_model_that_was_solved(model):
    """The figures are made at their first read: changes queued after the solve
    do not enter them, and the update that applies them drops the solution."""
    lp_two_vars(model)
    optimize(model)  # x = (1.6, 1.2): both rows tight
    # queued, not applied: tighter right-hand sides and a lower upper bound
    assert lib.VRXsetdblattrelement(model, b"RHS", 0, 1.0) == 0
    assert lib.VRXsetdblattrelement(model, b"UB", 1, 0.5) == 0
    for name in ("ConstrVio", "BoundVio", "MaxVio", "ConstrResidual", "DualResidual"):
        assert abs(getd(model, name)) < 1e-7, name
    assert lib.VRXupdatemodel(model) == 0
    v = c_double()
    assert lib.VRXgetdblattr(model, b"ConstrVio", byref(v)) == DATA_NOT_AVAILABLE


def test_tuning_several_models_with_chosen_settings(env):
    lib.VRXgettuneenv.restype = c_void_p
    lib.VRXgettuneenv.argtypes = [c_void_p, c_int]
    lib.VRXtunemodels.argtypes = [c_void_p, c_int, ctypes.POINTER(c_void_p)]
    assert lib.VRXsetdblparam(env, b"TuneTimeLimit", 5.0) == 0
    for k, method in enumerate((0, 1)):
        assert lib.VRXsetintparam(lib.VRXgettuneenv(env, k), b"Method", method) == 0
    models = [new_model(env), new_model(env)]
    try:
        for m in models:
            lp_two_vars(m)
        arr = (c_void_p * 2)(*[m.value for m in models])
        assert lib.VRXtunemodels(env, 2, arr) == 0
        counts = {geti(m, "TuneResultCount") for m in models}
        assert len(counts) == 1 and counts.pop() <= 2  # at most the two settings tried
        for m in models:
            assert optimize(m) == OPTIMAL and getd(m, "ObjVal") == pytest.approx(2.8)
    finally:
        for m in models:
            lib.VRXfreemodel(m)


def test_multiobjective_environment_steers_its_pass(model):
    """Two objectives over x + y <= 10, x, y in [0, 10]: first max x, then max
    y.  A time limit of 0 in the second pass's environment stops that pass
    before it improves anything, so the solve ends at the time limit."""
    add_vars(model, 2, ub=10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 10.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert lib.VRXsetobjectiven(model, 0, 2, b"a", 1, ints(0), dbls(1.0), 1.0, 0.0, 0.0,
                                0.0) == 0
    assert lib.VRXsetobjectiven(model, 1, 1, b"b", 1, ints(1), dbls(1.0), 1.0, 0.0, 0.0,
                                0.0) == 0
    first, second = lib.VRXgetmultiobjenv(model, 0), lib.VRXgetmultiobjenv(model, 1)
    assert first and second
    assert lib.VRXsetdblparam(second, b"TimeLimit", 0.0) == 0
    status = optimize(model)
    assert status == 9  # TIME_LIMIT, from the second pass
    assert lib.VRXdiscardmultiobjenvs(model) == 0
    assert optimize(model) == OPTIMAL


def test_sos_and_piecewise_linear_objective_reach_the_solver(model):
    """max x + 2y + f(z), x, y in [0, 1], SOS1 {x, y}: only one of x, y may be
    non-zero, so y = 1 (2 beats 1).  f is given by (0, 0), (1, 3), (2, 1) on
    z in [0, 2] and peaks at z = 1 with 3: the optimum is 2 + 3 = 5."""
    add_vars(model, 2, ub=1.0)
    assert lib.VRXaddvar(model, 0, None, None, 0.0, 0.0, 2.0, b"C", None) == 0
    assert lib.VRXsetdblattrlist(model, b"Obj", 2, ints(0, 1), dbls(1.0, 2.0)) == 0
    assert lib.VRXaddsos(model, 1, 2, ints(1), ints(0), ints(0, 1), dbls(1.0, 2.0)) == 0
    assert lib.VRXsetpwlobj(model, 2, 3, dbls(0.0, 1.0, 2.0), dbls(0.0, 3.0, 1.0)) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(5.0)
    assert dbl_list(model, "X", [0, 1, 2]) == pytest.approx([0.0, 1.0, 1.0], abs=1e-6)


def test_concurrent_environments_each_run_a_solve(model):
    lp_two_vars(model)
    for k, method in enumerate((0, 1, 2)):
        assert lib.VRXsetintparam(lib.VRXgetconcurrentenv(model, k), b"Method", method) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(2.8)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([1.6, 1.2])


def test_terminate_stops_every_concurrent_solve(model):
    import threading
    market_split(model)
    for k in range(2):
        assert lib.VRXgetconcurrentenv(model, k)
    timer = threading.Timer(0.3, lambda: lib.VRXterminate(model))
    timer.start()
    status = optimize(model)
    timer.join()
    assert status == INTERRUPTED


@pytest.mark.parametrize("sense, lin, quad, pi", [
    # min x^2 - 4x s.t. x <= 1: the free minimum x = 2 is cut off, x = 1.
    # Raising the right-hand side lowers the objective at the rate
    # 2x - 4 = -2: Pi = -2; x is basic-like (interior of its bounds): RC 0.
    (1, -4.0, 1.0, -2.0),
    # max 4x - x^2 s.t. x <= 1: x = 1, the objective rises at 4 - 2x = 2.
    (-1, 4.0, -1.0, 2.0),
])
def test_quadratic_objective_duals_and_dual_residual(model, sense, lin, quad, pi):
    add_vars(model, 1)
    assert add_row(model, [(0, 1.0)], b"<", 1.0) == 0
    assert lib.VRXsetobjective(model, sense, 1, ints(0), dbls(lin), 1, ints(0), ints(0),
                               dbls(quad), 0.0) == 0
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0]) == pytest.approx([1.0], abs=1e-6)
    assert dbl_list(model, "Pi", [0]) == pytest.approx([pi], abs=1e-5)
    assert dbl_list(model, "RC", [0]) == pytest.approx([0.0], abs=1e-5)
    # the reduced cost is c + Qx - A'pi = lin + 2 quad x - pi = 0 here
    assert getd(model, "DualResidual") < 1e-5
    assert getd(model, "DualVio") < 1e-7


def test_multiple_objectives_report_no_dual_residual(model):
    """The last pass of a multi-objective solve prices a blend of the
    objectives under extra rows; a residual against objective 0 would be
    meaningless.  Blended max x + 2y, x + y <= 10, x, y in [0, 10]: y = 10."""
    add_vars(model, 2, ub=10.0)
    assert add_row(model, [(0, 1.0), (1, 1.0)], b"<", 10.0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    for k, w in ((0, 1.0), (1, 2.0)):
        assert lib.VRXsetobjectiven(model, k, 0, None, 1, ints(k), dbls(1.0), w, 0.0,
                                    0.0, 0.0) == 0
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([0.0, 10.0], abs=1e-6)
    assert getd(model, "ObjVal") == pytest.approx(0.0, abs=1e-6)  # objective 0 is x
    v = c_double()
    assert lib.VRXgetdblattr(model, b"DualResidual", byref(v)) == DATA_NOT_AVAILABLE


def int_list(m, name, indices):
    vals = (c_int * max(len(indices), 1))()
    assert lib.VRXgetintattrlist(m, name.encode(), len(indices), ints(*indices), vals) == 0
    return list(vals[: len(indices)])


@pytest.mark.parametrize("fixed, cbasis0, slack0, pi0", [
    # min x + y s.t. 2 <= x <= 5 (two-sided), x = 3, y >= 1: x = 3 lies
    # between the sides, so the two-sided row is basic, with slack 5 - 3 = 2
    # and no price; the equality row prices x at 1.
    (3.0, 0, 2.0, 0.0),
    # the same with x = 5: the activity sits on the upper side.  Then
    # x = 5 is held by two rows at once (degenerate); the two-sided row is at
    # a side (non-basic) or basic at zero price, its slack 0 either way.
    (5.0, None, 0.0, None),
])
def test_two_sided_row_reports_its_own_basis_status(model, fixed, cbasis0, slack0, pi0):
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"UpdateMode", 0) == 0
    add_vars(model, 2, lb=-INF, obj=1.0)
    assert lib.VRXaddrangeconstr(model, 1, ints(0), dbls(1.0), 2.0, 5.0, None) == 0
    assert add_row(model, [(0, 1.0)], b"=", fixed) == 0
    assert add_row(model, [(1, 1.0)], b">", 1.0) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(fixed + 1.0)
    assert dbl_list(model, "Slack", [0]) == pytest.approx([slack0], abs=1e-9)
    cb = int_list(model, "CBasis", [0, 1, 2])
    vb = int_list(model, "VBasis", [0, 1])
    # a basis has one basic entry per row: three here
    assert cb.count(0) + vb.count(0) == 3
    if cbasis0 is not None:
        assert cb[0] == cbasis0
        assert dbl_list(model, "Pi", [0, 1, 2]) == pytest.approx([pi0, 1.0, 1.0], abs=1e-9)


def test_concurrent_environment_numbers_stop_at_the_concurrent_maximum(model):
    """Each concurrent environment runs a solve on a thread of its own; the
    library offers at most 64 (numbers 0 to 63).  Asking for number 10**6
    must not make a million environments.  Then the 64 solves of
    max x + y s.t. x + 2y <= 4, 3x + y <= 6 all give 2.8."""
    assert lib.VRXgetconcurrentenv(model, 10**6) is None
    assert "63" in errmsg(model)
    assert lib.VRXgetconcurrentenv(model, 64) is None
    assert lib.VRXgetconcurrentenv(model, 63)
    lp_two_vars(model)
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(2.8)


@pytest.mark.parametrize("vtype, lb, ub, need, objval", [
    # x in {0} u [2, 5] with x >= 1: the smallest allowed value is 2
    (b"S", 2.0, 5.0, 1.0, 2.0),
    # x in {0} u [2, 1e9] with x >= 250000: 250000 itself (far above 1e5)
    (b"S", 2.0, 1e9, 250000.0, 250000.0),
    # x in {0} u [2, inf) with x >= 3: 3
    (b"S", 2.0, INF, 3.0, 3.0),
    # semi-integer x in {0} u {150000, ..., 400000}, x >= 200000.5: 200001
    (b"N", 150000.0, 400000.0, 200000.5, 200001.0),
    # x in {0} u [-5, -2] with x >= -3: -3 (the helper rows follow the model's row)
    (b"S", -5.0, -2.0, -3.0, -3.0),
])
def test_semi_continuous_variables_from_the_store(model, vtype, lb, ub, need, objval):
    """min x plus a second, free choice y in [0, 1] with objective -1 that
    the semi-continuous column does not touch: y = 1 always, so the optimum
    is objval - 1, reached with x = objval."""
    assert lib.VRXaddvar(model, 0, None, None, 1.0, lb, ub, vtype, None) == 0
    assert lib.VRXaddvar(model, 0, None, None, -1.0, 0.0, 1.0, b"C", None) == 0
    assert add_row(model, [(0, 1.0)], b">", need) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(objval - 1.0)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([objval, 1.0])
    assert geti(model, "IsMIP") == 1


@pytest.mark.parametrize("sense, x, pi", [
    # min x s.t. 2 <= x <= 5 (one two-sided row): x = 2 on the lower side;
    # raising that side raises the objective: Pi = +1, as for a '>' row.
    (1, 2.0, 1.0),
    # max x: x = 5 on the upper side, Pi = +1 as for a '<' row when maximizing.
    (-1, 5.0, 1.0),
])
def test_two_sided_row_priced_at_either_side_is_dual_feasible(model, sense, x, pi):
    assert lib.VRXsetintparam(lib.VRXgetenv(model), b"UpdateMode", 0) == 0
    add_vars(model, 1, lb=-INF, obj=1.0)
    assert lib.VRXaddrangeconstr(model, 1, ints(0), dbls(1.0), 2.0, 5.0, None) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", sense) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(x)
    assert dbl_list(model, "Pi", [0]) == pytest.approx([pi])
    # a correct price on either side is no violation
    assert getd(model, "DualVio") < 1e-9
    assert getd(model, "MaxVio") < 1e-9


@pytest.mark.parametrize("lb, ub, sense, x", [
    # x in {0} u [-3, -1], max x: 0 is allowed and best
    (-3.0, -1.0, -1, 0.0),
    # x in {0} u [2, 5], min x: 0
    (2.0, 5.0, 1, 0.0),
    # x in {0} u [-3, -1], min x: -3
    (-3.0, -1.0, 1, -3.0),
])
def test_semi_continuous_zero_is_no_bound_violation(model, lb, ub, sense, x):
    assert lib.VRXaddvar(model, 0, None, None, 1.0, lb, ub, b"S", None) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", sense) == 0
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0]) == pytest.approx([x])
    assert getd(model, "BoundVio") < 1e-9 and getd(model, "MaxVio") < 1e-9


@pytest.mark.parametrize("threads", [[0, 0, 0], [0, 1, 0, 2, 0], [1, 0, 1]])
@pytest.mark.parametrize("vtype", [b"C", b"I"])
def test_repeated_solves_with_changing_thread_counts_keep_their_optimum(model, threads, vtype):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: 2.8 at (1.6, 1.2); integer: 2
    (e.g. (2, 0) or (1, 1)).  Solves in a row share HiGHS's kept instance."""
    lp_two_vars(model)
    for j in range(2):
        assert lib.VRXsetcharattrelement(model, b"VType", j, vtype) == 0
    for t in threads:
        assert lib.VRXsetintparam(lib.VRXgetenv(model), b"Threads", t) == 0
        assert optimize(model) == OPTIMAL
        assert getd(model, "ObjVal") == pytest.approx(2.8 if vtype == b"C" else 2.0, abs=1e-6)
