"""Requests on batch jobs (abort, retry, discard) and the JSON solution of a
completed job."""
import ctypes
import json
import os
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from batchlib import (ABORTED, COMPLETED, CSWORKER, DATA_NOT_AVAILABLE, FAILED,  # noqa: F401
                      SUBMITTED, SlotsHeld, benv, env_text, has_solution, int_attr, is_local,
                      lib, open_job, store, str_attr, submit, submitted_lp, tag_first_var,
                      tagged_lp, wait_status, worker_pid)
from storelib import new_model
from test_optimize import market_split

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

INVALID_ARGUMENT, FILE_WRITE = 10003, 10013
OPTIMAL = 2

for _name, _args in {"VRXabortbatch": [c_void_p], "VRXretrybatch": [c_void_p],
                     "VRXdiscardbatch": [c_void_p],
                     "VRXgetbatchjsonsolution": [c_void_p, ctypes.POINTER(c_void_p)],
                     "VRXwritebatchjsonsolution": [c_void_p, c_char_p]}.items():
    getattr(lib, _name).argtypes = _args
    getattr(lib, _name).restype = c_int


def job_json(job):
    p = c_void_p()
    rc = lib.VRXgetbatchjsonsolution(job, byref(p))
    assert rc == 0, env_text(lib.VRXgetbatchenv(job))
    text = ctypes.string_at(p.value).decode()
    lib.VRXfree(p)
    return text


def model_json(m):
    p = c_void_p()
    assert lib.VRXgetjsonsolution(m, byref(p)) == 0
    text = ctypes.string_at(p.value).decode()
    lib.VRXfree(p)
    return text


def lp_with_untagged_parts(env, detail):
    """The tagged LP (optimum 2.8 at x = 1.6, y = 1.2, duals 0.4 and 0.2) with
    an untagged z at 0 (objective -1) and an untagged row z <= 5 (slack 5)."""
    m = tagged_lp(env)
    assert lib.VRXaddvar(m, 0, None, None, -1.0, 0.0, 10.0, b"C", b"z") == 0
    assert lib.VRXaddconstr(m, 1, (c_int * 1)(2), (c_double * 1)(1.0), b"<", 5.0, b"c2") == 0
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"JSONSolDetail", detail) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def without_runtime(doc):
    info = doc["SolutionInfo"]
    for key in ("Runtime", "IterCount"):
        info.pop(key, None)
    return doc


@pytest.mark.parametrize("detail, names, rows", [
    (0, ["x", "y"], ["c0", "c1"]),            # untagged zeros and rows left out
    (1, ["x", "y", "z"], ["c0", "c1", "c2"]),  # everything
])
def test_the_json_of_a_completed_job_is_the_in_process_json_with_tags(store, benv, detail,
                                                                       names, rows):
    m = lp_with_untagged_parts(benv, detail)
    job = open_job(benv, submit(m))
    assert wait_status(job) == COMPLETED
    doc = json.loads(job_json(job))
    lib.VRXfreebatch(job)
    info = doc["SolutionInfo"]
    assert info["Status"] == OPTIMAL and info["ObjVal"] == pytest.approx(2.8)
    assert [v["VarName"] for v in doc["Vars"]] == names
    tagged = {v["VTag"]: v["X"] for v in doc["Vars"] if "VTag" in v}
    assert tagged == pytest.approx({"tx": 1.6, "ty": 1.2})
    assert [c["ConstrName"] for c in doc["Constrs"]] == rows
    duals = {c["CTag"]: (c["Slack"], c["Pi"]) for c in doc["Constrs"] if "CTag" in c}
    assert duals["t0"] == pytest.approx((0.0, 0.4), abs=1e-9)
    assert duals["t1"] == pytest.approx((0.0, 0.2), abs=1e-9)
    # one writer serves both: the same model solved here gives the same text
    assert lib.VRXoptimize(m) == 0
    assert without_runtime(json.loads(model_json(m))) == without_runtime(doc)
    lib.VRXfreemodel(m)


def test_the_json_written_to_a_file_and_a_failed_write_leaving_the_old_file(store, benv,
                                                                           tmp_path):
    job = open_job(benv, submitted_lp(benv))
    assert wait_status(job) == COMPLETED
    target = tmp_path / "solution.json"
    assert lib.VRXwritebatchjsonsolution(job, os.fsencode(target)) == 0
    assert target.read_text() == job_json(job)
    jenv = lib.VRXgetbatchenv(job)
    folder = tmp_path / "a-folder"
    folder.mkdir()
    for bad in (tmp_path / "missing" / "s.json", folder):
        assert lib.VRXwritebatchjsonsolution(job, os.fsencode(bad)) == FILE_WRITE
        assert str(bad) in env_text(jenv)
    if os.geteuid() != 0:  # the superuser writes into read-only folders
        locked = tmp_path / "locked"
        locked.mkdir()
        (locked / "s.json").write_text("old")
        locked.chmod(0o500)
        try:
            assert lib.VRXwritebatchjsonsolution(job, os.fsencode(locked / "s.json")) == FILE_WRITE
            assert (locked / "s.json").read_text() == "old"
            assert os.listdir(locked) == ["s.json"]
        finally:
            locked.chmod(0o700)
    lib.VRXfreebatch(job)


def test_an_aborted_queued_job_stays_aborted_and_completes_after_a_retry(store, benv):
    held = SlotsHeld(store)
    try:
        job = open_job(benv, submitted_lp(benv))
        assert lib.VRXabortbatch(job) == 0
        assert int_attr(job, "BatchStatus") == ABORTED  # the cache refreshed by the request
    finally:
        held.release()
    assert lib.VRXupdatebatch(job) == 0  # may start a worker: it leaves the job alone
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == ABORTED
    assert lib.VRXretrybatch(job) == 0
    assert int_attr(job, "BatchStatus") in (SUBMITTED, COMPLETED)
    assert wait_status(job) == COMPLETED
    assert json.loads(job_json(job))["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
    lib.VRXfreebatch(job)


def hard_job(env, time_limit):
    m = new_model(env)
    market_split(m, cols=40)
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", time_limit) == 0
    tag_first_var(m)
    batchid = submit(m)
    lib.VRXfreemodel(m)
    return batchid


def test_aborting_a_running_job_stops_its_worker(store, benv):
    batchid = hard_job(benv, 600.0)
    assert worker_pid(store, batchid) > 0
    job = open_job(benv, batchid)
    assert lib.VRXabortbatch(job) == 0 and int_attr(job, "BatchStatus") == ABORTED
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0  # long before the limit
    assert wait_status(job) == ABORTED
    assert not has_solution(store, batchid)
    lib.VRXfreebatch(job)


def test_a_job_failed_by_a_killed_worker_completes_after_a_retry(store, benv, monkeypatch,
                                                                tmp_path):
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "1")  # the first lost run fails it
    # the first worker is killed (SIGKILL) as it is about to store its
    # result, however soon its solve ends; the retry's worker is not
    monkeypatch.setenv("VELRIX_BATCH_FAULT", "finish.solution:kill")
    monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(tmp_path / "fault-acted"))
    batchid = hard_job(benv, 1.0)
    job = open_job(benv, batchid)
    assert wait_status(job) == FAILED
    assert (tmp_path / "fault-acted").exists()
    assert int_attr(job, "BatchErrorCode") == CSWORKER  # its worker was lost
    assert lib.VRXretrybatch(job) == 0
    assert (int_attr(job, "BatchErrorCode"), str_attr(job, "BatchErrorMessage")) == (0, "")
    assert wait_status(job) == COMPLETED  # the time limit is an end of the solve
    assert (int_attr(job, "BatchErrorCode"), str_attr(job, "BatchErrorMessage")) == (0, "")
    lib.VRXfreebatch(job)


@pytest.mark.parametrize("request_, word", [("VRXretrybatch", "retry"),
                                            ("VRXabortbatch", "abort")])
def test_a_request_the_state_does_not_allow_changes_nothing(store, benv, request_, word):
    job = open_job(benv, submitted_lp(benv))
    assert wait_status(job) == COMPLETED
    assert getattr(lib, request_)(job) == INVALID_ARGUMENT
    assert word in env_text(lib.VRXgetbatchenv(job)) and "COMPLETED" in env_text(
        lib.VRXgetbatchenv(job))
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == COMPLETED
    lib.VRXfreebatch(job)


def test_aborting_a_failed_job_is_refused(store, benv):
    m = new_model(benv)
    from test_batch_jobs import quadratic_equality
    quadratic_equality(m)
    tag_first_var(m)
    job = open_job(benv, submit(m))
    lib.VRXfreemodel(m)
    assert wait_status(job) == FAILED
    code = int_attr(job, "BatchErrorCode")
    assert lib.VRXabortbatch(job) == INVALID_ARGUMENT
    assert "FAILED" in env_text(lib.VRXgetbatchenv(job))
    assert lib.VRXupdatebatch(job) == 0
    assert (int_attr(job, "BatchStatus"), int_attr(job, "BatchErrorCode")) == (FAILED, code)
    lib.VRXfreebatch(job)


def test_a_discarded_job_answers_data_not_available_everywhere(store, benv, tmp_path):
    batchid = submitted_lp(benv)
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    assert lib.VRXdiscardbatch(job) == 0
    if is_local(store):
        folder = store / "jobs" / batchid.decode()
        assert sorted(os.listdir(folder)) in (["discarded"], ["discarded", "work"])
    else:  # the snapshot and the solution deleted, the job's row left as a mark
        key = batchid.decode()
        assert store.sql("SELECT 1 FROM velrix_snapshots WHERE id = $1", key) == []
        assert store.sql("SELECT 1 FROM velrix_solutions WHERE id = $1", key) == []
        assert store.sql("SELECT discarded FROM velrix_jobs WHERE id = $1", key) == [[b"t"]]
    jenv = lib.VRXgetbatchenv(job)
    p = c_void_p(1234)
    calls = {
        "update": lambda: lib.VRXupdatebatch(job),
        "abort": lambda: lib.VRXabortbatch(job),
        "retry": lambda: lib.VRXretrybatch(job),
        "discard": lambda: lib.VRXdiscardbatch(job),
        "json": lambda: lib.VRXgetbatchjsonsolution(job, byref(p)),
        "write": lambda: lib.VRXwritebatchjsonsolution(job, os.fsencode(tmp_path / "s.json")),
    }
    for name, call in calls.items():
        assert (name, call()) == (name, DATA_NOT_AVAILABLE)
        assert "discarded" in env_text(jenv)
    assert p.value is None and not (tmp_path / "s.json").exists()
    again = c_void_p(1234)
    assert lib.VRXgetbatch(benv, batchid, byref(again)) == DATA_NOT_AVAILABLE
    assert again.value is None and "discarded" in env_text(benv)
    lib.VRXfreebatch(job)


def test_the_json_calls_on_a_job_not_completed_fail_and_hand_out_nothing(store, benv, tmp_path):
    held = SlotsHeld(store)
    try:
        job = open_job(benv, submitted_lp(benv))
        p = c_void_p(1234)
        assert lib.VRXgetbatchjsonsolution(job, byref(p)) == DATA_NOT_AVAILABLE
        assert p.value is None and "SUBMITTED" in env_text(lib.VRXgetbatchenv(job))
        target = tmp_path / "s.json"
        assert lib.VRXwritebatchjsonsolution(job, os.fsencode(target)) == DATA_NOT_AVAILABLE
        assert not target.exists()
        assert lib.VRXabortbatch(job) == 0
    finally:
        held.release()
    lib.VRXfreebatch(job)


def test_requests_on_null_freed_and_stale_handles_are_refused(store, benv):
    batchid = submitted_lp(benv)
    freed = open_job(benv, batchid)
    assert lib.VRXfreebatch(freed) == 0
    live = open_job(benv, batchid)
    for job in (None, freed, c_void_p(live.value + 8)):
        p = c_void_p(1234)
        assert lib.VRXgetbatchjsonsolution(job, byref(p)) != 0 and p.value is None
        for request_ in (lib.VRXabortbatch, lib.VRXretrybatch, lib.VRXdiscardbatch):
            assert request_(job) != 0
        assert lib.VRXwritebatchjsonsolution(job, b"/tmp/never-written.json") != 0
    assert not os.path.exists("/tmp/never-written.json")
    assert wait_status(live) == COMPLETED
    lib.VRXfreebatch(live)
