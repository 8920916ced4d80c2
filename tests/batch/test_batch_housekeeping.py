"""Housekeeping of the job services: a discarded job leaves the way workers
take jobs, finished jobs and discard marks older than the retention are
removed when a worker starts, and the database's notices reach the log
callback, not the standard error stream."""
import ctypes
import os
import time
from ctypes import byref, c_char_p, c_int, c_void_p

import pytest

from batchlib import (COMPLETED, DATA_NOT_AVAILABLE, SlotsHeld, env_text, is_local,  # noqa: F401
                      job_count, lib, open_job, store, store_env, submit, submitted_lp,
                      tagged_lp, wait_status)
from batchlib import needs_hooks

pytestmark = needs_hooks


def queue_entries(store, batchid):
    if is_local(store):
        return [n for n in os.listdir(store / "queue") if n.endswith(batchid.decode())]
    return store.sql("SELECT id FROM velrix_jobs WHERE id = $1 AND status = 2"
                     " AND worker IS NULL AND NOT discarded", batchid.decode())


def test_a_discarded_waiting_job_leaves_the_queue_and_is_never_taken(store):
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        discarded = submitted_lp(env)
        job = open_job(env, discarded)
        assert queue_entries(store, discarded) != []
        assert lib.VRXdiscardbatch(job) == 0
        assert queue_entries(store, discarded) == []
    finally:
        held.release()
    other = open_job(env, submitted_lp(env))  # a worker runs through the queue
    assert wait_status(other) == COMPLETED
    if not is_local(store):
        assert store.sql("SELECT claims FROM velrix_jobs WHERE id = $1",
                         discarded.decode()) == [[b"0"]]
    lib.VRXfreebatch(other)
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_jobs_finished_or_discarded_before_the_retention_are_removed_by_a_new_worker(
        store, monkeypatch):
    env = store_env(store)
    finished, discarded = submitted_lp(env), submitted_lp(env)
    for batchid in (finished, discarded):
        job = open_job(env, batchid)
        assert wait_status(job) == COMPLETED
        if batchid == discarded:
            assert lib.VRXdiscardbatch(job) == 0
        lib.VRXfreebatch(job)
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    # a retention of 2 s, and both jobs older: the job submitted next is
    # younger when any worker prunes
    monkeypatch.setenv("VELRIX_BATCH_RETENTION_DAYS", str(2.0 / 86400.0))
    time.sleep(2.5)
    if is_local(store):
        (store / "pruned").unlink()  # the last pruning is not an hour ago
    fresh = open_job(env, submitted_lp(env))  # its worker prunes as it starts
    assert wait_status(fresh) == COMPLETED
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    for gone in (finished, discarded):
        job = c_void_p(1234)
        assert lib.VRXgetbatch(env, gone, byref(job)) == DATA_NOT_AVAILABLE
        assert "No batch job" in env_text(env)
    assert job_count(store) == 1  # the job that was waiting is kept
    lib.VRXfreebatch(fresh)
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("store", ["postgresql"], indirect=True)
def test_the_database_s_notices_reach_the_log_callback_not_stderr(store, capfd):
    store.sql("SELECT 1")
    env = store_env(store)
    job = c_void_p()
    lib.VRXgetbatch(env, b"0" * 32, byref(job))  # makes the schema
    store.sql("CREATE FUNCTION vz_notice() RETURNS trigger LANGUAGE plpgsql AS"
              " $$BEGIN RAISE NOTICE 'vz-notice-7f3c'; RETURN NEW; END$$")
    store.sql("CREATE TRIGGER vz_notice BEFORE INSERT ON velrix_jobs"
              " FOR EACH ROW EXECUTE FUNCTION vz_notice()")
    lines = []
    cb = ctypes.CFUNCTYPE(c_int, c_char_p, c_void_p)(lambda msg, _: lines.append(msg) or 0)
    m = tagged_lp(env)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    batchid = submit(m)
    assert any(b"vz-notice-7f3c" in line for line in lines)
    assert "vz-notice-7f3c" not in capfd.readouterr().err
    job = open_job(env, batchid)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)


def test_the_traces_of_workers_that_are_gone_are_removed_by_a_new_worker(store):
    gone = "0123456789abcdef" * 2
    if is_local(store):
        (store / "workers").mkdir(parents=True, mode=0o700)
        os.chmod(store, 0o700)
        (store / "workers" / gone).touch(mode=0o600)  # no process holds its lock
    env = store_env(store)
    if not is_local(store):
        lib.VRXgetbatch(env, b"0" * 32, byref(c_void_p()))  # makes the schema
        store.sql("INSERT INTO velrix_workers (id, host, pid, seen)"
                  " VALUES ($1, 'elsewhere', 1, now() - interval '1 day')", gone)
    job = open_job(env, submitted_lp(env))
    assert wait_status(job) == COMPLETED
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    if is_local(store):
        assert os.listdir(store / "workers") == []
    else:
        assert store.sql("SELECT id FROM velrix_workers") == []
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)
