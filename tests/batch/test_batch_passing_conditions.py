"""A condition of the PostgreSQL server that passes, met as a worker stores
a job's result (a lock held past the lock timeout, a statement cancelled or
past its timeout, a serialization failure, a deadlock), is waited out: the
job COMPLETED with its solution, solved once.  Only a condition that lasts
fails it, with the server's text."""
import time

import pytest

from batchlib import (COMPLETED, FAILED, int_attr, lib, open_job, store_env, str_attr,
                      wait_status, WAIT)
from batchlib import needs_hooks
from pgserver import Session
from test_batch_database import finish, lp_job, pg, start_worker  # noqa: F401
from test_batch_faults import objective

pytestmark = needs_hooks

FILE_WRITE = 10013
REFUSED = "The batch job service could not store the job's result: "
SAID = "a passing condition of the test"


def until(check, what):
    """Waits (bounded) until check() gives a true value; that value."""
    deadline = time.monotonic() + WAIT
    while not (got := check()):
        assert time.monotonic() < deadline, what
        time.sleep(0.02)
    return got


def refusing_first(pg, times, errcode=None, sleep=0.0):
    """The first `times` writes of a solution row fail: raising `errcode`,
    or held `sleep` seconds (past the statement timeout); a count of the
    writes tried."""
    action = (f"RAISE EXCEPTION '{SAID}' USING ERRCODE = '{errcode}'" if errcode
              else f"PERFORM pg_sleep({sleep})")
    pg.sql("CREATE SEQUENCE velrix_test_tries")
    pg.sql("CREATE FUNCTION velrix_test_pass() RETURNS trigger LANGUAGE plpgsql AS $$"
           f" BEGIN IF nextval('velrix_test_tries') <= {times} THEN {action}; END IF;"
           " RETURN NEW; END $$")
    pg.sql("CREATE TRIGGER passing BEFORE INSERT OR UPDATE ON velrix_solutions"
           " FOR EACH ROW EXECUTE FUNCTION velrix_test_pass()")
    return lambda: int(pg.sql("SELECT last_value FROM velrix_test_tries")[0][0])


def solved_once(pg, env, batchid, worker):
    job = open_job(env, batchid)
    try:
        assert wait_status(job) == COMPLETED, str_attr(job, "BatchErrorMessage")
        assert objective(job) == pytest.approx(2.8)  # max x + y: 14/5 at (1.6, 1.2)
        assert worker.wait(WAIT) == 0  # it stored the result and ended idle
    finally:
        lib.VRXfreebatch(job)
    # taken once, no run lost: no second solve
    assert pg.sql("SELECT claims, lost FROM velrix_jobs") == [[b"1", b"0"]]


@pytest.mark.parametrize("errcode, sleep", [
    ("serialization_failure", 0.0),    # 40001
    ("deadlock_detected", 0.0),        # 40P01
    ("lock_not_available", 0.0),       # 55P03
    ("query_canceled", 0.0),           # 57014
    (None, 4.0),                       # a real statement timeout (57014)
])
def test_a_passing_condition_at_the_results_insert_is_waited_out(pg, tmp_path, monkeypatch,
                                                                 errcode, sleep):
    monkeypatch.setenv("VELRIX_BATCH_STATEMENT_TIMEOUT", "2")
    env = store_env(pg)
    batchid = lp_job(env, 0)  # the schema is made, the job waits
    tries = refusing_first(pg, 2, errcode, sleep)
    worker = start_worker(pg.uri, tmp_path / "worker", "--idle", "1", "--lease", "2")
    try:
        solved_once(pg, env, batchid, worker)
    finally:
        finish([worker])
    assert tries() == 3  # refused twice, stored at the third
    lib.VRXfreeenv(env)


def test_a_passing_condition_that_lasts_fails_the_job_with_the_servers_text(pg, tmp_path,
                                                                           monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_STATEMENT_TIMEOUT", "1")  # how long it is waited out
    env = store_env(pg)
    batchid = lp_job(env, 0)
    tries = refusing_first(pg, 10 ** 9, "serialization_failure")
    worker = start_worker(pg.uri, tmp_path / "worker", "--idle", "1", "--lease", "2")
    try:
        job = open_job(env, batchid)
        assert wait_status(job) == FAILED
        assert int_attr(job, "BatchErrorCode") == FILE_WRITE
        assert str_attr(job, "BatchErrorMessage") == REFUSED + SAID
        lib.VRXfreebatch(job)
        assert worker.wait(WAIT) == 0
    finally:
        finish([worker])
    assert tries() >= 3  # waited out a while before it failed the job
    assert pg.sql("SELECT claims, lost FROM velrix_jobs") == [[b"1", b"0"]]
    lib.VRXfreeenv(env)


def server_log_count(pg_server, text):
    return (pg_server.root / "log").read_bytes().count(text.encode())


@pytest.mark.parametrize("ended_by", ["lock timeout", "pg_cancel_backend"])
def test_a_table_locked_past_the_workers_waits_is_waited_out(pg, pg_server, tmp_path,
                                                             monkeypatch, ended_by):
    """LOCK TABLE held by another session until the worker's INSERT gave up
    waiting for it at least once (its lock timeout, or cancelled by
    pg_cancel_backend), then let go."""
    timeout = "0.5" if ended_by == "lock timeout" else "30"
    monkeypatch.setenv("VELRIX_BATCH_LOCK_TIMEOUT", timeout)
    said = ("canceling statement due to lock timeout" if ended_by == "lock timeout"
            else "canceling statement due to user request")
    env = store_env(pg)
    batchid = lp_job(env, 0)
    before = server_log_count(pg_server, said)
    with Session(pg.uri) as locker:
        locker.sql("BEGIN")
        locker.sql("LOCK TABLE velrix_solutions IN ACCESS EXCLUSIVE MODE")
        worker = start_worker(pg.uri, tmp_path / "worker", "--idle", "1", "--lease", "2")
        try:
            def gave_up():
                if ended_by == "pg_cancel_backend":
                    pg.sql("SELECT pg_cancel_backend(pid) FROM pg_stat_activity"
                           " WHERE datname = $1 AND wait_event_type = 'Lock'"
                           " AND query LIKE 'INSERT INTO velrix_solutions%'", pg.db)
                return server_log_count(pg_server, said) > before
            until(gave_up, "the worker's INSERT never gave up waiting for the lock")
            assert worker.poll() is None
            locker.sql("COMMIT")
            solved_once(pg, env, batchid, worker)
        finally:
            finish([worker])
    lib.VRXfreeenv(env)
