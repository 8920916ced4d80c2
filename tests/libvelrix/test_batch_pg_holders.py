"""A running job on the PostgreSQL job service is its worker's while the
worker lives, whatever either clock or its lease says: a worker that is
gone (killed: its database sessions end) loses its job at once, even with
its lease an hour ahead; a live worker keeps its job with its lease ten
years ahead, passed or gone; a worker that lives but renews no more (a
stopped process) loses its job once its lease's length passed without a
renewal.  The job's text says which of these happened.  A database of the
earlier schema is brought up to date with the jobs it holds."""
import os
import signal

import pytest

from batchlib import (COMPLETED, FAILED, SUBMITTED, WAIT, PgStore, int_attr, lib, open_job,
                      store_env, str_attr, submit, tag_first_var, wait_status)
from batchlib import needs_hooks
from storelib import new_model
from test_batch_database import lp_job, objective, start_worker
from test_optimize import market_split

pytestmark = needs_hooks

CSWORKER = 10030


@pytest.fixture
def pg(pg_server, tmp_path, monkeypatch):
    """A database of its own, workers started by the test alone; a job fails
    at its first lost run, so that a run taken from its worker shows."""
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "1")
    return PgStore(pg_server, tmp_path / "unused-slots")


def long_job(env):
    """A job that runs far longer than the test (its time limit ten minutes)."""
    m = new_model(env)
    market_split(m, cols=40)
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", 600.0) == 0
    tag_first_var(m)
    batchid = submit(m)
    lib.VRXfreemodel(m)
    return batchid


def held_by(pg, batchid, worker):
    """Waits until the worker process holds the job."""
    import time
    deadline = time.monotonic() + WAIT
    while pg.sql("SELECT worker_pid FROM velrix_jobs WHERE id = $1",
                 batchid.decode()) != [[str(worker.pid).encode()]]:
        assert time.monotonic() < deadline and worker.poll() is None
        time.sleep(0.02)


def ended(worker):
    try:
        worker.wait(WAIT)
    finally:
        if worker.poll() is None:
            worker.kill()
            worker.wait()


@pytest.mark.parametrize("lease, ahead", [
    ("3600", None),             # a worker started with a long lease
    ("3", "interval '1 hour'"),  # the server's clock stepped back an hour
    ("3", "interval '10 years'"),
])
def test_a_killed_worker_s_job_comes_back_at_once_whatever_its_lease_says(pg, tmp_path, lease,
                                                                          ahead):
    env = store_env(pg)
    batchid = long_job(env)
    worker = start_worker(pg.uri, tmp_path / "machine", "--lease", lease)
    try:
        held_by(pg, batchid, worker)
    finally:
        worker.kill()
        worker.wait()
    if ahead:
        pg.sql(f"UPDATE velrix_jobs SET lease_until = now() + {ahead}")
    job = open_job(env, batchid)
    assert wait_status(job) == FAILED  # its one run lost, long before any lease says so
    assert int_attr(job, "BatchErrorCode") == CSWORKER
    text = str_attr(job, "BatchErrorMessage")
    assert "database session ended" in text and "(attempt 1 of 1 lost its worker)" in text, text
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("lease_until", [
    "now() + interval '10 years'",   # the server's clock stepped back
    "now() - interval '1 hour'",     # or forward
    "NULL",
])
def test_a_live_worker_keeps_its_job_whatever_its_lease_says(pg, tmp_path, lease_until):
    env = store_env(pg)
    batchid = long_job(env)
    # a lease of ten minutes: no renewal mends the row while the test looks
    worker = start_worker(pg.uri, tmp_path / "machine", "--idle", "1", "--lease", "600")
    try:
        held_by(pg, batchid, worker)
        pg.sql(f"UPDATE velrix_jobs SET lease_until = {lease_until}")
        job = open_job(env, batchid)
        for _ in range(20):  # every refresh looks at the job's hold
            assert lib.VRXupdatebatch(job) == 0
            assert int_attr(job, "BatchStatus") == SUBMITTED, str_attr(job, "BatchErrorMessage")
        assert pg.sql("SELECT worker_pid, lost FROM velrix_jobs") == [[str(worker.pid).encode(),
                                                                        b"0"]]
        worker.send_signal(signal.SIGTERM)  # it hands the job back and ends
    finally:
        ended(worker)
    assert worker.returncode == 0
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == SUBMITTED
    assert pg.sql("SELECT worker, lost FROM velrix_jobs") == [[None, b"0"]]
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_a_stopped_worker_loses_its_job_when_its_lease_lapses_without_a_renewal(pg, tmp_path):
    env = store_env(pg)
    batchid = long_job(env)
    worker = start_worker(pg.uri, tmp_path / "machine", "--idle", "1", "--lease", "2")
    try:
        held_by(pg, batchid, worker)
        os.kill(worker.pid, signal.SIGSTOP)  # alive, its sessions open, renewing no more
        job = open_job(env, batchid)
        assert wait_status(job) == FAILED
        text = str_attr(job, "BatchErrorMessage")
        assert "did not renew its lease in time" in text and "(attempt 1 of 1" in text, text
        os.kill(worker.pid, signal.SIGCONT)  # it stops its solve and stores nothing
    finally:
        ended(worker)
    assert worker.returncode == 0
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchErrorCode") == CSWORKER
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_a_database_of_the_earlier_schema_is_brought_up_to_date_with_its_jobs(pg, tmp_path,
                                                                             monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "3")  # the lost run is tried again
    env = store_env(pg)
    waiting = lp_job(env, 0)
    left = lp_job(env, 1)
    lib.VRXfreeenv(env)
    # as the earlier version left it: a job waiting, one whose worker's lease
    # ran out (that version's holds know no more than their lease)
    pg.sql("ALTER TABLE velrix_jobs DROP COLUMN worker_run, DROP COLUMN lease_seconds,"
           " DROP COLUMN renewals")
    pg.sql("UPDATE velrix_schema SET version = 2")
    pg.sql("UPDATE velrix_jobs SET worker = $1, worker_host = 'gone', worker_pid = 1,"
           " lease_until = now() - interval '1 second' WHERE id = $2", "f" * 32, left.decode())
    env = store_env(pg)
    worker = start_worker(pg.uri, tmp_path / "machine", "--idle", "1")
    try:
        for batchid, k in [(waiting, 0), (left, 1)]:
            job = open_job(env, batchid)
            assert wait_status(job) == COMPLETED
            assert objective(job) == pytest.approx((14 + 3 * k) / 5)
            lib.VRXfreebatch(job)
    finally:
        ended(worker)
    assert pg.sql("SELECT version FROM velrix_schema") == [[b"3"]]
    assert pg.sql("SELECT lost FROM velrix_jobs WHERE id = $1", left.decode()) == [[b"1"]]
    lib.VRXfreeenv(env)
