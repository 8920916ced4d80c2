"""One model, one solve: while a model solves, changes are refused and reads
served; freed handles stay refused after their addresses could be reused."""
import ctypes
import threading
from ctypes import byref, c_double, c_int, c_void_p

import pytest

from storelib import INVALID_ARGUMENT, LOGCB, add_row, add_vars, errmsg, geti, ints, dbls, lib, \
    new_env, new_model
from test_optimize import INTERRUPTED, OPTIMAL, lp_two_vars, market_split

IN_PROGRESS = 10017
lib.VRXtunemodels.argtypes = [c_void_p, c_int, ctypes.POINTER(c_void_p)]


def changes(m, env):
    """Calls that change, copy, free or solve the model, by name."""
    copy = c_void_p()
    return {
        "setdblattr": lambda: lib.VRXsetdblattr(m, b"ObjCon", 1.0),
        "addvar": lambda: lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1.0, b"C", None),
        "addconstr": lambda: add_row(m, [(0, 1.0)], b"<", 1.0),
        "chgcoeffs": lambda: lib.VRXchgcoeffs(m, 1, ints(0), ints(0), dbls(5.0)),
        "delvars": lambda: lib.VRXdelvars(m, 1, ints(0)),
        "reset": lambda: lib.VRXreset(m, 0),
        "copy": lambda: lib.VRXcopymodeltoenv(m, None, byref(copy)),
        "free": lambda: lib.VRXfreemodel(m),
        "optimize": lambda: lib.VRXoptimize(m),
        "tune": lambda: lib.VRXtunemodel(m),
        "tunemodels": lambda: lib.VRXtunemodels(env, 1, (c_void_p * 1)(m)),
    }


def test_changes_are_refused_and_reads_served_while_the_model_solves(env):
    m = new_model(env)
    lp_two_vars(m)  # optimum 2.8 at (1.6, 1.2)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1) == 0
    seen = {}

    def during_solve(msg, _):
        if not seen:
            seen["codes"] = {k: f() for k, f in changes(m, env).items()}
            seen["text"] = errmsg(m)
            # the refused calls queued nothing: an update has nothing to do and is served
            seen["update"] = lib.VRXupdatemodel(m)
            v = c_int()
            seen["read"] = (lib.VRXgetintattr(m, b"NumVars", byref(v)), v.value)
        return 0

    cb = LOGCB(during_solve)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    assert lib.VRXoptimize(m) == 0
    assert seen["codes"] == {k: IN_PROGRESS for k in seen["codes"]}
    assert "optimized" in seen["text"]
    assert seen["update"] == 0
    assert seen["read"] == (0, 2)
    # nothing the refused calls asked for happened, and the solve is whole
    assert (geti(m, "NumVars"), geti(m, "NumConstrs"), geti(m, "Status")) == (2, 2, OPTIMAL)
    v = c_double()
    assert lib.VRXgetdblattr(m, b"ObjVal", byref(v)) == 0 and v.value == pytest.approx(2.8)
    assert lib.VRXsetlogcallbackfunc(m, LOGCB(), None) == 0
    assert lib.VRXfreemodel(m) == 0


def test_a_second_thread_cannot_solve_a_model_that_solves(env):
    m = new_model(env)
    market_split(m)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1) == 0
    running = threading.Event()
    cb = LOGCB(lambda msg, _: running.set() or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    out = {}
    worker = threading.Thread(target=lambda: out.update(rc=lib.VRXoptimize(m)))
    worker.start()
    assert running.wait(30)
    try:
        assert lib.VRXoptimize(m) == IN_PROGRESS
        assert lib.VRXupdatemodel(m) == 0  # nothing queued: nothing to refuse
        assert geti(m, "NumVars") == 30  # served meanwhile
    finally:
        assert lib.VRXterminate(m) == 0
        worker.join(60)
    assert out["rc"] == 0 and geti(m, "Status") == INTERRUPTED
    assert lib.VRXsetlogcallbackfunc(m, LOGCB(), None) == 0
    assert lib.VRXfreemodel(m) == 0


def test_a_freed_model_stays_refused_after_new_models_are_made(env):
    m = new_model(env)
    gone = m.value
    assert lib.VRXfreemodel(m) == 0
    others = [new_model(env) for _ in range(50)]
    try:
        assert gone not in {o.value for o in others}
        v = c_int()
        assert lib.VRXgetintattr(m, b"NumVars", byref(v)) == INVALID_ARGUMENT
        assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == INVALID_ARGUMENT
        assert lib.VRXfreemodel(m) == INVALID_ARGUMENT
    finally:
        for o in others:
            lib.VRXfreemodel(o)


def test_a_freed_tuning_environment_cannot_change_the_next_one(env):
    lib.VRXgettuneenv.restype = c_void_p
    lib.VRXgettuneenv.argtypes = [c_void_p, c_int]
    lib.VRXdiscardtuneenvs.argtypes = [c_void_p]
    lib.VRXdiscardtuneenvs.restype = None
    old = lib.VRXgettuneenv(env, 0)
    lib.VRXdiscardtuneenvs(env)
    fresh = [lib.VRXgettuneenv(env, k) for k in range(20)]
    assert old not in fresh
    assert lib.VRXsetintparam(c_void_p(old), b"Method", 2) == INVALID_ARGUMENT
    lib.VRXgetintparaminfo.argtypes = [c_void_p, ctypes.c_char_p] + [ctypes.POINTER(c_int)] * 4
    v = c_int()
    assert lib.VRXgetintparaminfo(c_void_p(fresh[0]), b"Method", byref(v), None, None, None) == 0
    assert v.value == -1
