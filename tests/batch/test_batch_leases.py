"""Leases and stops of workers: a worker stopped past its lease loses the
job to another and never overwrites that one's result; a worker told to
stop (SIGTERM) hands its job back without counting an attempt, leaves no
trace of itself and exits 0, and the job completes on a live worker."""
import fcntl
import os
import signal
import subprocess
import sys
import time

import pytest

from batchlib import (COMPLETED, SUBMITTED, WAIT, SlotsHeld, holder_pid, int_attr,  # noqa: F401
                      is_local, lib, open_job, store, store_env, submit, submitted_lp, tag_first_var,
                      wait_status, wait_stopped, worker_pid)
from batchlib import needs_hooks
from storelib import new_model
from test_optimize import market_split

pytestmark = needs_hooks


def store_lock_free(store):
    with open(store / "lock", "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        fcntl.flock(f, fcntl.LOCK_UN)
        return True


def stop_worker(store, pid):
    """SIGSTOPs the worker at an instant it does not hold the store's lock
    (a stopped holder would stop every client, a case of its own)."""
    while True:
        os.kill(pid, signal.SIGSTOP)
        if not is_local(store) or store_lock_free(store):
            return
        os.kill(pid, signal.SIGCONT)
        time.sleep(0.001)


def test_a_stopped_worker_past_its_lease_never_overwrites_its_successor_s_result(
        store, monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_LEASE", "1")
    env = store_env(store)
    m = new_model(env)
    market_split(m, cols=40)
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", 2.0) == 0
    tag_first_var(m)
    batchid = submit(m)
    lib.VRXfreemodel(m)
    first = worker_pid(store, batchid)
    assert first > 0
    stop_worker(store, first)
    try:
        job = open_job(env, batchid)
        # past the lease another worker takes the job over and completes it
        assert wait_status(job) == COMPLETED
        from test_batch_requests import job_json
        text = job_json(job)
    finally:
        os.kill(first, signal.SIGCONT)
    assert lib.vrx_batch_idle_test(os.fsencode(store), WAIT) == 0  # the stopped one ended too
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == COMPLETED
    assert job_json(job) == text  # its late result was not stored over the other
    if not is_local(store):
        [[solved_by]] = store.sql("SELECT solved_by FROM velrix_jobs")
        assert not solved_by.endswith(b":%d" % first)
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def hand_started_worker(store, tmp_path, fault):
    """`python -m vivazade.batchworker` for the store, in a process of its
    own (as a person starts one), with the fault armed in it alone."""
    env = dict(os.environ, VELRIX_BATCH_FAULT=fault,
               VELRIX_BATCH_FAULT_ONCE=str(tmp_path / "fault-acted"))
    env.pop("VELRIX_BATCH_WORKER_SLOTS", None)
    args = [] if is_local(store) else ["--idle", "60"]
    return subprocess.Popen([sys.executable, "-m", "vivazade.batchworker", *args, str(store)],
                            env=env)


def worker_traces(store, pid):
    """What a worker leaves of itself: its file in workers/, or its row."""
    if is_local(store):
        return os.listdir(store / "workers")
    return store.sql("SELECT id FROM velrix_workers WHERE pid = $1", pid)


def stored_status(store, batchid):
    if is_local(store):
        state = (store / "jobs" / batchid.decode() / "state").read_text()
        return int(dict(line.split(" ", 1) for line in state.splitlines())["status"])
    return int(store.sql("SELECT status FROM velrix_jobs WHERE id = $1", batchid.decode())[0][0])


def lost_attempts(store, batchid):
    if is_local(store):
        state = (store / "jobs" / batchid.decode() / "state").read_text()
        return int(dict(line.split(" ", 1) for line in state.splitlines())["attempts"])
    return int(store.sql("SELECT lost FROM velrix_jobs WHERE id = $1", batchid.decode())[0][0])


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_worker_told_to_stop_hands_its_job_back_and_exits_0(store, tmp_path, sig):
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(env)
        job = open_job(env, batchid)
        if is_local(store):
            held.free_one()  # for the hand-started worker
        # the worker stops itself (SIGSTOP) right after taking the job, so
        # the signal reaches it with the job in hand
        worker = hand_started_worker(store, tmp_path, "take.taken:stop")
        try:
            assert worker_pid(store, batchid) == worker.pid
            wait_stopped(worker.pid)
            os.kill(worker.pid, sig)
            os.kill(worker.pid, signal.SIGCONT)
            assert worker.wait(WAIT) == 0
        finally:
            if worker.poll() is None:
                worker.kill()
                worker.wait()
        # read from the store, as a refresh would start a worker here
        assert stored_status(store, batchid) == SUBMITTED and holder_pid(store, batchid) == 0
        assert lost_attempts(store, batchid) == 0  # handed back, not lost
        assert worker_traces(store, worker.pid) == []
    finally:
        held.release()
    assert wait_status(job) == COMPLETED  # a live worker took it, no retry asked
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)
