"""A worker of the PostgreSQL job service stopped inside the transaction
that stores its job's final state keeps that job's row locked until its
session ends.  Nobody waits for the row meanwhile: the other workers take
and finish their jobs, and a client refreshes the stalled job without
error.  Once the stalled session ends, its job goes back to the queue and
another worker solves it; the stalled worker, continued, stores nothing over
that."""
import os
import signal
import time

import pytest

from batchlib import (COMPLETED, SUBMITTED, WAIT, PgStore, env_text, int_attr, lib, open_job,
                      store_env, wait_status, wait_stopped)
from batchlib import needs_hooks
from test_batch_database import lp_job, objective, start_worker

pytestmark = needs_hooks

# Seconds a session waits for a row lock: a sweep that waited for the
# stalled row would hold every job up for at least this long.
LOCK_TIMEOUT = 30
LEASE = 1  # seconds: the stalled worker's lease, which passes many times over


@pytest.fixture
def pg(pg_server, tmp_path, monkeypatch):
    """A database of its own, workers started by the test alone."""
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    monkeypatch.setenv("VELRIX_BATCH_LOCK_TIMEOUT", str(LOCK_TIMEOUT))
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "3")
    return PgStore(pg_server, tmp_path / "unused-slots")


def seconds_to_finish(pg, batchid):
    """From the job's submission to its final state, by the server's clock."""
    [[s]] = pg.sql("SELECT extract(epoch FROM finished - submitted) FROM velrix_jobs WHERE id = $1",
                   batchid.decode())
    return float(s)


def test_a_worker_stopped_inside_its_final_commit_holds_nobody_up(pg, tmp_path, monkeypatch):
    env = store_env(pg)
    stalled_id = lp_job(env, 0)
    monkeypatch.setenv("VELRIX_BATCH_FAULT", "finish.commit:stop")
    monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(tmp_path / "acted"))
    stalled = start_worker(pg.uri, tmp_path / "stalled", "--lease", str(LEASE))
    monkeypatch.delenv("VELRIX_BATCH_FAULT")
    other = None
    try:
        wait_stopped(stalled.pid)  # the job's final state stored, not committed
        other = start_worker(pg.uri, tmp_path / "other", "--lease", str(LEASE))
        job = open_job(env, stalled_id)  # this client watches the job's renewals from here on
        assert int_attr(job, "BatchStatus") == SUBMITTED
        # jobs submitted one after another, for three of the stalled job's
        # leases after the other worker's first sweep saw it standing still
        # (before it took the first of them), and one more
        first_done, k = None, 1
        while first_done is None or time.monotonic() - first_done < 3 * LEASE:
            batchid = lp_job(env, k)
            done = open_job(env, batchid)
            assert wait_status(done) == COMPLETED
            assert objective(done) == pytest.approx((14 + 3 * k) / 5)
            assert seconds_to_finish(pg, batchid) < LOCK_TIMEOUT / 3
            lib.VRXfreebatch(done)
            first_done, k = first_done or time.monotonic(), k + 1
        batchid = lp_job(env, k)
        done = open_job(env, batchid)
        assert wait_status(done) == COMPLETED and seconds_to_finish(pg, batchid) < LOCK_TIMEOUT / 3
        lib.VRXfreebatch(done)
        # the stalled job, its lease passed many times without a renewal
        started = time.monotonic()
        assert lib.VRXupdatebatch(job) == 0, env_text(env)
        assert time.monotonic() - started < LOCK_TIMEOUT / 3
        assert int_attr(job, "BatchStatus") == SUBMITTED
        assert pg.sql("SELECT worker_pid, lost FROM velrix_jobs WHERE id = $1",
                      stalled_id.decode()) == [[str(stalled.pid).encode(), b"0"]]
        # its session ends: the transaction rolled back, the job goes back to
        # the queue (one lost run) and the other worker solves it
        assert pg.sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                      " WHERE datname = current_database() AND state = 'idle in transaction'"
                      " AND query LIKE 'UPDATE velrix_jobs SET status%'") == [[b"t"]]
        assert wait_status(job) == COMPLETED
        assert objective(job) == pytest.approx(14 / 5)
        os.kill(stalled.pid, signal.SIGCONT)  # its late result is not stored
        for w in (stalled, other):
            w.send_signal(signal.SIGTERM)
            assert w.wait(WAIT) == 0
    finally:
        for w in (stalled, other):
            if w is not None and w.poll() is None:
                w.kill()
                w.wait()
    [[solved_by, lost, status]] = pg.sql("SELECT solved_by, lost, status FROM velrix_jobs"
                                         " WHERE id = $1", stalled_id.decode())
    assert solved_by.endswith(f":{other.pid}".encode()) and lost == b"1" and status == b"5"
    assert lib.VRXupdatebatch(job) == 0 and objective(job) == pytest.approx(14 / 5)
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)
