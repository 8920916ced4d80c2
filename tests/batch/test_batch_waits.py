"""Bounded waits: a worker stopped while it holds the local store's lock,
or a session holding a job's row, makes a client call fail within the
lock's bound with a clear error; while a call waits, other Python threads
run, and Ctrl-C ends the wait with KeyboardInterrupt."""
import contextlib
import fcntl
import os
import signal
import threading
import time

import pytest
import vivazade as vz

from batchjobs import tagged_lp, wait_status
from batchlib import (COMPLETED, WAIT, SlotsHeld, env_text, lib, local_only, open_job,  # noqa: F401
                      store, store_env, submitted_lp, wait_stopped)
from batchlib import wait_status as wait_job
from batchlib import needs_hooks

pytestmark = needs_hooks

CLOUD = 10028
WAITING_FOR_A_LOCK = ("SELECT count(*) FROM pg_stat_activity"
                      " WHERE wait_event_type = 'Lock' AND datname = current_database()")


def holder_stopped_with_the_lock(store, batchid):
    """Waits until the worker that took the job stopped itself holding the
    store's lock (the armed fault point); its pid."""
    state = store / "jobs" / batchid / "state"
    deadline = time.monotonic() + WAIT
    while True:
        assert time.monotonic() < deadline
        fields = dict(line.split(" ", 1) for line in state.read_text().splitlines())
        pid = int(fields["worker"])
        if pid:
            wait_stopped(pid)
            with open(store / "lock", "rb") as f:
                try:
                    fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                    fcntl.flock(f, fcntl.LOCK_UN)
                except BlockingIOError:
                    return pid
        time.sleep(0.01)


def until_blocked_in(call):
    """Waits (bounded) until the main thread is blocked in the kernel in
    `call` ("nanosleep", "poll"), where a thread that runs Python or waits
    for the interpreter lock never is."""
    tid = threading.main_thread().native_id
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        with open(f"/proc/self/task/{tid}/wchan") as f:
            if call in f.read():
                return
        time.sleep(0.001)


@contextlib.contextmanager
def ctrl_c_during(ready):
    """Ctrl-C (SIGINT) at the main thread for a call made in the block,
    once `ready()` (run on another thread) has returned: it waits until the
    call is in its wait.  A wait sees a signal only while it sleeps, not one
    that comes between two of its sleeps, so the signal is sent again every
    0.1 s until the block ends; the first alone raises KeyboardInterrupt."""
    main, done, raised = threading.get_ident(), threading.Event(), []

    def once(signum, frame):
        if not raised:
            raised.append(signum)
            raise KeyboardInterrupt

    def send():
        ready()
        while not done.is_set():
            signal.pthread_kill(main, signal.SIGINT)
            done.wait(0.1)

    previous = signal.signal(signal.SIGINT, once)
    sender = threading.Thread(target=send)
    try:
        sender.start()
        yield
    finally:
        done.set()
        sender.join()
        signal.signal(signal.SIGINT, previous)


def arm_stop_holding_the_lock(monkeypatch, tmp_path):
    monkeypatch.setenv("VELRIX_BATCH_FAULT", "take.taken:stop")
    monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(tmp_path / "fault-acted"))


@local_only
def test_a_call_waits_for_a_stopped_lock_holder_only_as_long_as_the_bound(store, tmp_path,
                                                                          monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_LOCK_TIMEOUT", "0.5")
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(env)
        job = open_job(env, batchid)
        arm_stop_holding_the_lock(monkeypatch, tmp_path)
    finally:
        held.release()
    assert lib.VRXupdatebatch(job) == 0  # starts the worker
    pid = holder_stopped_with_the_lock(store, batchid.decode())
    try:
        assert lib.VRXupdatebatch(job) == CLOUD
        text = env_text(lib.VRXgetbatchenv(job))
        assert str(store) in text and "locked" in text
    finally:
        os.kill(pid, signal.SIGCONT)
    assert wait_job(job) == COMPLETED  # the worker went on once continued
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


@local_only
def test_ctrl_c_ends_a_wait_for_the_store_lock_and_other_threads_run_meanwhile(
        env, store, tmp_path, monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_LOCK_TIMEOUT", str(2 * WAIT))  # never reached here
    held = SlotsHeld(store)
    try:
        batch = vz.Batch(tagged_lp(env).optimizeBatch(), env)
        arm_stop_holding_the_lock(monkeypatch, tmp_path)
    finally:
        held.release()
    batch.update()  # starts the worker
    pid = holder_stopped_with_the_lock(store, batch.BatchID)
    ticks, done = [], threading.Event()

    def count():
        while not done.is_set():
            ticks.append(1)
            time.sleep(0.005)

    counter = threading.Thread(target=count)
    before = [0]  # the count as the wait starts

    def in_the_wait_a_while():
        # update() sleeps between tries of the lock, and the other thread
        # has counted twice since
        until_blocked_in("nanosleep")
        seen = len(ticks)
        while len(ticks) - seen < 2:
            time.sleep(0.005)

    try:
        counter.start()
        with ctrl_c_during(in_the_wait_a_while):
            before[0] = len(ticks)
            with pytest.raises(KeyboardInterrupt):
                batch.update()
            during = len(ticks) - before[0]
    finally:
        done.set()
        counter.join()
        os.kill(pid, signal.SIGCONT)
    assert during > 1  # the interpreter lock was free while update() waited
    assert wait_status(batch) == vz.VRX.BATCH_COMPLETED
    batch.dispose()


# Whichever bound of a session comes first ends the wait: the lock's, or the
# statement's when the lock's is longer.
@pytest.mark.parametrize("store", ["postgresql"], indirect=True)
@pytest.mark.parametrize("bounds, reason", [
    ({"VELRIX_BATCH_LOCK_TIMEOUT": "0.5"}, "lock timeout"),
    ({"VELRIX_BATCH_LOCK_TIMEOUT": str(WAIT), "VELRIX_BATCH_STATEMENT_TIMEOUT": "0.5"},
     "statement timeout"),
])
def test_a_row_locked_by_a_stopped_session_fails_a_request_within_the_lock_bound(
        store, monkeypatch, bounds, reason):
    from pgserver import _pq
    for name, value in bounds.items():
        monkeypatch.setenv(name, value)
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(env)
        job = open_job(env, batchid)
        # another session holds the job's row in an open transaction
        other = _pq.PQconnectdb(store.uri.encode())
        for statement in (b"BEGIN", b"SELECT 1 FROM velrix_jobs FOR UPDATE"):
            _pq.PQclear(_pq.PQexecParams(other, statement, 0, None, None, None, None, 0))
        result = []
        call = threading.Thread(target=lambda: result.append(lib.VRXabortbatch(job)))
        call.start()
        call.join(WAIT)
        _pq.PQfinish(other)  # its transaction ends with it
        call.join(WAIT)
        assert result == [CLOUD]  # it returned while the row was still locked
        assert reason in env_text(lib.VRXgetbatchenv(job))
        assert lib.VRXabortbatch(job) == 0  # the lock gone, the request goes through
    finally:
        held.release()
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("store", ["postgresql"], indirect=True)
def test_ctrl_c_cancels_a_wait_for_a_locked_row_at_once(env, store, monkeypatch):
    from pgserver import _pq
    monkeypatch.setenv("VELRIX_BATCH_LOCK_TIMEOUT", str(WAIT))
    held = SlotsHeld(store)
    other = _pq.PQconnectdb(store.uri.encode())
    try:
        batch = vz.Batch(tagged_lp(env).optimizeBatch(), env)
        # another session holds the job's row in an open transaction
        for statement in (b"BEGIN", b"SELECT 1 FROM velrix_jobs FOR UPDATE"):
            _pq.PQclear(_pq.PQexecParams(other, statement, 0, None, None, None, None, 0))

        def waiting():
            # the server has the request waiting for the row (a loaded
            # machine may take a while to send it), and the client waits
            # for the reply
            while store.sql(WAITING_FOR_A_LOCK) == [[b"0"]]:
                time.sleep(0.01)
            until_blocked_in("poll")

        with ctrl_c_during(waiting), pytest.raises(KeyboardInterrupt):
            batch.abort()
        # ended by the interrupt, not by the lock's bound: the row is still
        # held, and the server no longer runs the statement that waited for it
        assert "Interrupted" in vz.VelrixError(0, batch).message
        assert store.sql(WAITING_FOR_A_LOCK) == [[b"0"]]
        _pq.PQfinish(other)
        other = None
        batch.abort()  # the lock gone, the request goes through
        assert batch.BatchStatus == vz.VRX.BATCH_ABORTED
    finally:
        if other:
            _pq.PQfinish(other)
        held.release()
    batch.dispose()
