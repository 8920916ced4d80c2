"""Counts a caller sets are bounded, a refused change leaves the model as it
was, and a parameter file that fails to read changes nothing on disk."""
import ctypes
import threading
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from storelib import LOGCB, errmsg, geti, lib, new_model
from test_optimize import INTERRUPTED, market_split

VALUE_OUT_OF_RANGE = 10008
FILE_WRITE, UNKNOWN_PARAMETER = 10013, 10007
lib.VRXreadparams.argtypes = [c_void_p, c_char_p]
lib.VRXsetstrparam.argtypes = [c_void_p, c_char_p, c_char_p]
lib.VRXsetobjectiven.argtypes = [c_void_p, c_int, c_int, c_char_p, c_int, ctypes.POINTER(c_int),
                                 ctypes.POINTER(c_double), c_double, c_double, c_double,
                                 c_double]


@pytest.mark.parametrize("attr, limit", [(b"NumObj", 1024), (b"NumScenarios", 100000)])
@pytest.mark.parametrize("value", ["limit", "above", "int max"])
def test_counts_above_their_limit_are_refused_and_change_nothing(env, attr, limit, value):
    m = new_model(env)
    try:
        n = {"limit": limit, "above": limit + 1, "int max": 2**31 - 1}[value]
        rc = lib.VRXsetintattr(m, attr, n)
        assert lib.VRXupdatemodel(m) == 0
        if value == "limit":
            assert rc == 0 and geti(m, attr.decode()) == limit
            return
        assert rc == VALUE_OUT_OF_RANGE and "limit" in errmsg(m)
        assert geti(m, attr.decode()) == (1 if attr == b"NumObj" else 0)
        # the objective the count speaks of still reads
        v = c_double()
        assert lib.VRXgetdblattr(m, b"ObjNCon", byref(v)) == 0 and v.value == 0.0
    finally:
        lib.VRXfreemodel(m)


def test_objective_index_above_the_limit_is_refused(env):
    m = new_model(env)
    try:
        args = (0, None, None, 1.0, 0.0, 0.0, 0.0)
        assert lib.VRXsetobjectiven(m, 1024, 0, b"x", *args) == VALUE_OUT_OF_RANGE
        assert lib.VRXsetobjectiven(m, 1023, 0, b"x", *args) == 0
        assert lib.VRXupdatemodel(m) == 0 and geti(m, "NumObj") == 1024
    finally:
        lib.VRXfreemodel(m)


@pytest.mark.parametrize("bad_line", ["NoSuchParameter 1", "Method 99", "Threads many"])
def test_a_parameter_file_that_fails_creates_no_log_file(env, tmp_path, bad_line):
    log = tmp_path / "run.log"
    prm = tmp_path / "settings.prm"
    prm.write_text(f"LogFile {log}\n{bad_line}\n")
    assert lib.VRXreadparams(env, str(prm).encode()) != 0
    assert not log.exists()
    prm.write_text(f"LogFile {log}\nMethod 1\n")  # every line good: now it is made
    assert lib.VRXreadparams(env, str(prm).encode()) == 0
    assert log.exists()


def test_log_file_unwritable_folder_is_refused(env, tmp_path):
    target = tmp_path / "missing" / "run.log"
    assert lib.VRXsetstrparam(env, b"LogFile", str(target).encode()) == FILE_WRITE
    assert not target.parent.exists()


def test_log_file_changes_while_the_model_solves(env, tmp_path):
    m = new_model(env)
    market_split(m)
    menv = lib.VRXgetenv(m)
    first, second = tmp_path / "first.log", tmp_path / "second.log"
    assert lib.VRXsetstrparam(menv, b"LogFile", str(first).encode()) == 0
    assert lib.VRXsetintparam(menv, b"OutputFlag", 1) == 0
    running = threading.Event()
    cb = LOGCB(lambda msg, _: running.set() or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    worker = threading.Thread(target=lib.VRXoptimize, args=(m,))
    worker.start()
    try:
        assert running.wait(30)
        for path in (second, first, second):
            assert lib.VRXsetstrparam(menv, b"LogFile", str(path).encode()) == 0
    finally:
        lib.VRXterminate(m)
        worker.join(60)
    assert geti(m, "Status") == INTERRUPTED
    assert f"Set parameter LogFile to value {second}" in second.read_text()
    assert first.read_text()
    assert lib.VRXsetlogcallbackfunc(m, LOGCB(), None) == 0
    assert lib.VRXfreemodel(m) == 0
