"""Batch jobs of the local job service: submission, workers, the states a
job goes through and the attributes a job handle reads."""
import ctypes
import os
import re
import stat
import subprocess
import sys
import threading
import time
from ctypes import byref, c_char_p, c_int, c_void_p

import pytest

from batchlib import (COMPLETED, CSWORKER, FAILED, FILE_READ, JOB_REJECTED, SUBMITTED, SlotsHeld,
                      benv, int_attr, kill_each_worker, is_local, job_count, job_log, job_snapshot, lib, open_job,
                      set_job_snapshot, store, store_env, str_attr, submit, submitted_lp,
                      tag_first_var, tagged_lp, wait_status, worker_pid)  # noqa: F401
from storelib import add_vars, ints, dbls, new_model
from test_optimize import market_split

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

IN_PROGRESS = 10017


def job_files(store_path, batchid):
    return store_path / "jobs" / batchid.decode()


def test_a_submitted_job_completes_and_its_files_are_private(store, benv):
    m = tagged_lp(benv)
    batchid = submit(m)
    assert re.fullmatch(rb"[0-9a-f]{32}", batchid)
    assert lib.VRXfreemodel(m) == 0  # the job does not need the model any more
    job = open_job(benv, batchid)
    try:
        assert wait_status(job) == COMPLETED
        assert int_attr(job, "BatchErrorCode") == 0 and str_attr(job, "BatchErrorMessage") == ""
        assert str_attr(job, "BatchID") == batchid.decode()
    finally:
        assert lib.VRXfreebatch(job) == 0
    if not is_local(store):
        return
    folder = job_files(store, batchid)
    for path in [store, folder] + list(folder.iterdir()):
        mode = stat.S_IMODE(path.stat().st_mode)
        assert mode == (0o700 if path.is_dir() else 0o600), path


def test_the_log_of_the_submission_reaches_the_caller_and_the_job_log_its_folder(store, benv):
    m = tagged_lp(benv)
    lines, threads = [], []
    cb = ctypes.CFUNCTYPE(c_int, c_char_p, c_void_p)(
        lambda msg, _: lines.append(msg) or threads.append(threading.get_ident()) or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    batchid = submit(m)
    assert any(batchid in line for line in lines)
    assert set(threads) == {threading.get_ident()}
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    lib.VRXfreemodel(m)
    # the worker solved the model it was given: max x + y over it is 2.8
    log = job_log(store, batchid)
    assert float(re.search(r"Objective value\s*:\s*(\S+)", log).group(1)) == pytest.approx(2.8)


def test_a_model_without_a_tag_is_refused_and_leaves_no_job(store, benv):
    m = new_model(benv)
    add_vars(m, 2, obj=1.0)
    buf = ctypes.create_string_buffer(b"stale", 512)
    assert lib.VRXoptimizebatch(m, buf) == JOB_REJECTED
    assert buf.value == b"" and "tag" in lib.VRXgetmerrormsg(m).decode()
    assert job_count(store) == 0
    lib.VRXfreemodel(m)


def quadratic_equality(m):
    """x^2 + y^2 = 1: a quadratic equality row, which no solve takes."""
    add_vars(m, 2, lb=-1.0, ub=1.0, obj=1.0)
    assert lib.VRXaddqconstr(m, 0, None, None, 2, ints(0, 1), ints(0, 1), dbls(1.0, 1.0),
                             b"=", 1.0, b"circle") == 0


def test_a_job_whose_solve_fails_is_failed_with_the_solve_s_code_and_text(store, benv):
    m = new_model(benv)
    quadratic_equality(m)
    tag_first_var(m)
    job = open_job(benv, submit(m))
    assert wait_status(job) == FAILED
    # the same refusal as a solve in this process gives
    code = lib.VRXoptimize(m)
    assert code != 0 and "equality" in lib.VRXgetmerrormsg(m).decode()
    assert int_attr(job, "BatchErrorCode") == code
    assert str_attr(job, "BatchErrorMessage") == lib.VRXgetmerrormsg(m).decode()
    lib.VRXfreebatch(job)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("damage", [
    lambda data: data[:-5],                                  # cut short
    lambda data: data[:100] + bytes([data[100] ^ 1]) + data[101:],  # one bit flipped
    lambda data: b"not a snapshot",
])
def test_a_damaged_snapshot_fails_the_job_with_a_text(store, benv, damage):
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(benv)
        job = open_job(benv, batchid)
        assert int_attr(job, "BatchStatus") == SUBMITTED  # no worker while the slots are held
        set_job_snapshot(store, batchid, damage(job_snapshot(store, batchid)))
    finally:
        held.release()
    assert wait_status(job) == FAILED  # the refresh starts a worker: the queue drains
    assert int_attr(job, "BatchErrorCode") == FILE_READ
    assert "snapshot" in str_attr(job, "BatchErrorMessage")
    lib.VRXfreebatch(job)


def test_jobs_queued_while_no_worker_could_start_complete_once_one_can(store, benv):
    held = SlotsHeld(store)
    try:
        ids = [submitted_lp(benv) for _ in range(3)]
        if is_local(store):
            assert len(os.listdir(store / "queue")) == 3
        else:
            assert store.sql("SELECT count(*) FROM velrix_jobs WHERE status = 2 AND worker IS NULL"
                             ) == [[b"3"]]
    finally:
        held.release()
    jobs = [open_job(benv, i) for i in ids]  # opening starts a worker
    assert [wait_status(j) for j in jobs] == [COMPLETED] * 3
    for j in jobs:
        lib.VRXfreebatch(j)


def test_a_job_whose_worker_is_killed_at_each_of_three_attempts_fails_with_the_count(
        store, benv, monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_LEASE", "1")  # a lost run of the database shows sooner
    m = new_model(benv)
    market_split(m, cols=40)
    tag_first_var(m)
    batchid = submit(m)
    lib.VRXfreemodel(m)
    assert worker_pid(store, batchid) > 0
    job = open_job(benv, batchid)
    # a lost run goes back to the queue: two kills leave the job waiting or
    # running again, the third (the default bound) fails it
    killed = set()
    kill_each_worker(store, batchid, lambda: lib.VRXupdatebatch(job), 2, killed)
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == SUBMITTED
    kill_each_worker(store, batchid, lambda: lib.VRXupdatebatch(job), 1, killed)
    assert wait_status(job) == FAILED
    assert int_attr(job, "BatchErrorCode") == CSWORKER
    text = str_attr(job, "BatchErrorMessage")
    assert "worker" in text and "3 of 3" in text
    lib.VRXfreebatch(job)


def test_submitting_a_model_another_thread_solves_is_refused(store, benv):
    m = new_model(benv)
    market_split(m)
    tag_first_var(m)
    lines = []
    started = threading.Event()
    cb = ctypes.CFUNCTYPE(c_int, c_char_p, c_void_p)(
        lambda msg, _: lines.append(msg) or started.set() or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    solver = threading.Thread(target=lambda: lib.VRXoptimize(m))
    solver.start()
    try:
        assert started.wait(60)
        buf = ctypes.create_string_buffer(b"stale", 512)
        assert lib.VRXoptimizebatch(m, buf) == IN_PROGRESS and buf.value == b""
    finally:
        lib.VRXterminate(m)
        solver.join(60)
    assert job_count(store) == 0
    lib.VRXfreemodel(m)


def test_a_job_submitted_by_a_process_that_ended_is_read_by_another(store, benv):
    script = f"""
import ctypes, sys
sys.path.insert(0, {os.path.dirname(__file__)!r})
from batchlib import store_env, submitted_lp
print(submitted_lp(store_env({str(store)!r})).decode())
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    batchid = out.split()[-1].encode()
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    assert str_attr(job, "BatchID") == batchid.decode()
    lib.VRXfreebatch(job)


def test_the_default_store_lies_under_the_state_folder(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_STATE_HOME", str(tmp_path))
    from storelib import new_env
    env = new_env()
    store_path = tmp_path / "vivazade" / "batch"
    try:
        batchid = submitted_lp(env)
        assert (store_path / "jobs" / batchid.decode()).is_dir()
        assert stat.S_IMODE(store_path.stat().st_mode) == 0o700
        job = open_job(env, batchid)
        assert wait_status(job) == COMPLETED
        lib.VRXfreebatch(job)
    finally:
        assert lib.vrx_batch_idle_test(os.fsencode(store_path), 60.0) == 0
        lib.VRXfreeenv(env)


def test_a_job_gets_the_parameters_of_its_model_but_no_file_names(store, benv, tmp_path):
    m = tagged_lp(benv)
    menv = lib.VRXgetenv(m)
    outside = tmp_path / "outside.log"
    assert lib.VRXsetstrparam(menv, b"LogFile", os.fsencode(outside)) == 0
    assert lib.VRXsetintparam(menv, b"Method", 0) == 0
    batchid = submit(m)
    lib.VRXfreemodel(m)
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    log = job_log(store, batchid)
    assert "Set parameter Method to value 0" in log and "LogFile" not in log
    assert outside.read_text().count("Submitted batch job") == 1  # the caller's side only
