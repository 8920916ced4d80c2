"""A running job on the PostgreSQL job service is its worker's while the
worker lives, whatever either clock or its lease says: a worker that is
gone (killed: its database sessions end) loses its job at once, even with
its lease an hour ahead; a live worker keeps its job with its lease ten
years ahead, passed or gone; a worker that lives but renews no more (a
stopped process) loses its job once its lease's length passed without a
renewal.  The job's text says which of these happened.  A worker of the
older library (which takes no lock) keeps the job it took by its lease's
time.  A database of an earlier schema is brought up to date with the jobs
it holds."""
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


# What the older library (schema version 2) writes as its worker takes the
# oldest waiting job, as it renews its lease, and as any of its clients or
# workers gives back a job whose lease ran out; the columns of later versions
# it leaves as they were.
OLD_CLAIM = ("UPDATE velrix_jobs SET worker = $1, worker_host = $2,"
             " worker_pid = $3::integer, lease_until = now() + $4::float8 * interval '1 second',"
             " started = now(), claims = claims + 1"
             " WHERE id = (SELECT id FROM velrix_jobs"
             "  WHERE status = 2 AND worker IS NULL AND NOT discarded"
             "  ORDER BY seq LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING id")
OLD_RENEWAL = ("UPDATE velrix_jobs SET lease_until = now() + $3::float8 * interval '1 second'"
               " WHERE id = $1 AND worker = $2 AND status = 2 RETURNING 1")
OLD_EXPIRED = ("UPDATE velrix_jobs SET lost = lost + 1,"
               " status = CASE WHEN lost + 1 >= $4::integer THEN 4 ELSE 2 END,"
               " error_code = CASE WHEN lost + 1 >= $4::integer THEN $2::integer ELSE 0 END,"
               " error_text = CASE WHEN lost + 1 >= $4::integer THEN $3 || ' (attempt ' || (lost + 1) ||"
               "  ' of ' || $4 || ' lost its worker)' ELSE '' END,"
               " finished = CASE WHEN lost + 1 >= $4::integer THEN now() END,"
               " worker = NULL, worker_host = NULL, worker_pid = NULL, lease_until = NULL"
               " WHERE status = 2 AND worker IS NOT NULL AND (lease_until IS NULL OR lease_until < now()"
               "  OR lease_until > now() + $5::float8 * interval '1 second')"
               " AND ($1 = '' OR id = $1) RETURNING 1")


def test_an_older_worker_keeps_the_job_it_took_while_it_renews_its_lease(pg, tmp_path,
                                                                         monkeypatch):
    import time
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "2")
    env = store_env(pg)
    batchid = long_job(env)
    # a worker of this library takes the job and is killed; an older client
    # gives the job back once its lease passed, the hold's columns of this
    # library left behind
    first = start_worker(pg.uri, tmp_path / "first", "--lease", "1")
    try:
        held_by(pg, batchid, first)
    finally:
        first.kill()
        first.wait()
    deadline = time.monotonic() + WAIT
    while not pg.sql(OLD_EXPIRED, batchid.decode(), CSWORKER, "gone", 2, 86460):
        assert time.monotonic() < deadline
        time.sleep(0.05)
    assert pg.sql("SELECT worker, lock_holder IS NOT NULL, lease_seconds FROM velrix_jobs"
                  ) == [[None, b"t", b"1"]]
    # an older worker takes it: it holds no lock, and renews its lease
    old, lease = "0123456789abcdef" * 2, 4.0
    assert pg.sql(OLD_CLAIM, old, "older", 4242, lease) == [[batchid]]
    sweeper = start_worker(pg.uri, tmp_path / "sweeper")  # looks at every running job
    job = open_job(env, batchid)
    try:
        # looked at by this client and by the sweeping worker, for more than
        # two of the first holder's leases after the sweeper started
        seen = None
        while seen is None or time.monotonic() - seen < 2.5:
            assert pg.sql(OLD_RENEWAL, batchid.decode(), old, lease) == [[b"1"]]
            assert lib.VRXupdatebatch(job) == 0
            assert int_attr(job, "BatchStatus") == SUBMITTED, str_attr(job, "BatchErrorMessage")
            if seen is None and pg.sql("SELECT 1 FROM velrix_workers WHERE pid = $1", sweeper.pid):
                seen = time.monotonic()
            time.sleep(0.1)
        assert pg.sql("SELECT worker, lost FROM velrix_jobs") == [[old.encode(), b"1"]]
        # its renewals stop: the job is given back once its lease passed
        assert wait_status(job) == FAILED
        text = str_attr(job, "BatchErrorMessage")
        assert "did not renew its lease in time" in text and "(attempt 2 of 2" in text, text
        sweeper.send_signal(signal.SIGTERM)
        assert sweeper.wait(WAIT) == 0
    finally:
        if sweeper.poll() is None:
            sweeper.kill()
            sweeper.wait()
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


# The columns each earlier schema lacks.
EARLIER = {2: "DROP COLUMN worker_run, DROP COLUMN lease_seconds, DROP COLUMN renewals,"
              " DROP COLUMN lock_holder",
           3: "DROP COLUMN lock_holder"}


@pytest.mark.parametrize("version", sorted(EARLIER))
def test_a_database_of_an_earlier_schema_is_brought_up_to_date_with_its_jobs(pg, tmp_path,
                                                                            monkeypatch, version):
    monkeypatch.setenv("VELRIX_BATCH_ATTEMPTS", "3")  # the lost run is tried again
    env = store_env(pg)
    waiting = lp_job(env, 0)
    left = lp_job(env, 1)
    lib.VRXfreeenv(env)
    # as the earlier version left it: a job waiting, one whose worker's lease
    # ran out (a hold no worker took under its lock knows no more than its lease)
    pg.sql(f"ALTER TABLE velrix_jobs {EARLIER[version]}")
    pg.sql("UPDATE velrix_schema SET version = $1", version)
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
    assert pg.sql("SELECT version FROM velrix_schema") == [[b"4"]]
    assert pg.sql("SELECT lost FROM velrix_jobs WHERE id = $1", left.decode()) == [[b"1"]]
    lib.VRXfreeenv(env)
