"""A job a worker cannot take (local store) is never stranded: a failure
that lasts ends it FAILED with the cause, a short disk keeps it waiting and
says why, and it is taken once the disk has room.  A queue entry dated
ahead of the clock holds its job no longer than a try put off.
Housekeeping removes what killed runs left in the jobs' folders."""
import os
import re
import subprocess
import sys
import time

import pytest

from batchlib import (COMPLETED, FAILED, SUBMITTED, SlotsHeld, int_attr, lib,  # noqa: F401
                      local_only, open_job, store, store_env, str_attr, submitted_lp,
                      wait_status)
from batchlib import needs_hooks
from test_batch_faults import objective, stranded

pytestmark = [needs_hooks, local_only]

FILE_WRITE = 10013
HERE = os.path.dirname(os.path.abspath(__file__))
LIBTESTS = os.path.join(os.path.dirname(HERE), "libvelrix")


@pytest.mark.parametrize("fault, cause", [
    ("take.state:eio", "Input/output error"),
    ("take.state:eacces", "Permission denied"),
])
def test_a_take_that_fails_every_time_ends_the_job_failed_with_the_cause(store, monkeypatch,
                                                                         fault, cause):
    monkeypatch.setenv("VELRIX_BATCH_FAULT", fault)  # every take of every worker fails
    env = store_env(store)
    job = open_job(env, submitted_lp(env))
    assert wait_status(job) == FAILED
    assert int_attr(job, "BatchErrorCode") == FILE_WRITE
    assert cause in str_attr(job, "BatchErrorMessage")
    assert stranded(store) == []
    # the cause gone, a retry completes the job
    monkeypatch.delenv("VELRIX_BATCH_FAULT")
    assert lib.VRXretrybatch(job) == 0
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def refreshed_while_short(store, batchid, setup):
    """Refreshes the job in a process of its own, whose workers run short
    of disk (`setup` run there first), until it says why it waits; what it
    said, as (status, code, message)."""
    script = f"""
import resource, sys, time
sys.path[:0] = [{LIBTESTS!r}]
from batchlib import int_attr, lib, open_job, store_env, str_attr
{setup}
env = store_env({str(store)!r})
job = open_job(env, {batchid!r})
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    assert lib.VRXupdatebatch(job) == 0
    if str_attr(job, "BatchErrorMessage"):
        break
    time.sleep(0.02)
print(repr((int_attr(job, "BatchStatus"), int_attr(job, "BatchErrorCode"),
            str_attr(job, "BatchErrorMessage"))))
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    return eval(out.strip().splitlines()[-1])


# A full disk (the fault point), and a file size limit (a real one: the
# worker's writes fail with EFBIG instead of the signal killing it).
@pytest.mark.parametrize("setup, cause", [
    ("import os; os.environ['VELRIX_BATCH_FAULT'] = 'take.state:enospc'",
     "No space left on device"),
    ("resource.setrlimit(resource.RLIMIT_FSIZE, (100, 100))", "File too large"),
])
def test_a_short_disk_at_take_keeps_the_job_waiting_and_says_why(store, setup, cause):
    env = store_env(store)
    held = SlotsHeld(store)  # the job waits for the process that runs short
    try:
        batchid = submitted_lp(env)
    finally:
        held.release()
    status, code, message = refreshed_while_short(store, batchid, setup)
    assert (status, code) == (SUBMITTED, 0)
    assert "waits" in message and cause in message, message
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    assert stranded(store) == []
    # with room again (this process's workers), the job is taken and solved
    job = open_job(env, batchid)
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    assert str_attr(job, "BatchErrorMessage") == ""
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_housekeeping_removes_what_killed_runs_left_and_keeps_a_live_worker_s(store):
    import fcntl
    env = store_env(store)
    job = open_job(env, submitted_lp(env))
    assert wait_status(job) == COMPLETED
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0  # the next job starts one
    folder = store / "jobs" / str_attr(job, "BatchID")
    gone, alive = "a" * 32, "b" * 32
    with open(store / "workers" / alive, "w") as live:
        fcntl.flock(live, fcntl.LOCK_EX)  # a worker that still runs
        left = [f"state.{gone}", f"solution.json.{gone}", "state.tmp"]
        kept = [f"state.{alive}", f"solution.json.{alive}"]
        for name in left + kept:
            (folder / name).write_text("prepared")
        (store / "pruned").unlink()  # housekeeping is due
        other = open_job(env, submitted_lp(env))  # a new worker starts
        assert wait_status(other) == COMPLETED
        assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
        assert sorted(f.name for f in folder.iterdir()) == sorted(
            ["log", "snapshot", "state"] + kept)
    assert objective(job) == pytest.approx(2.8)  # the job itself untouched
    lib.VRXfreebatch(other)
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_a_job_folder_that_takes_no_state_ends_the_job_failed_after_the_tries(store):
    """A folder where the job's state is written first (state.tmp) makes
    every write of the job's state fail, for root too: the job still ends
    FAILED with the cause (its queue entry holds it), and a retry once the
    folder takes states again completes it."""
    env = store_env(store)
    held = SlotsHeld(store)  # the job waits until its folder is blocked
    try:
        batchid = submitted_lp(env)
        blocker = store / "jobs" / batchid.decode() / "state.tmp"
        blocker.mkdir()
        (blocker / "in-the-way").write_text("")
    finally:
        held.release()
    job = open_job(env, batchid)
    assert wait_status(job) == FAILED
    assert int_attr(job, "BatchErrorCode") == FILE_WRITE
    message = str_attr(job, "BatchErrorMessage")
    assert message.startswith("No worker could take the batch job: ") and "File exists" in message
    assert stranded(store) == []
    # it stays FAILED: no worker takes it again
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == FAILED
    (blocker / "in-the-way").unlink()
    blocker.rmdir()
    assert lib.VRXretrybatch(job) == 0
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    assert str_attr(job, "BatchErrorMessage") == ""
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


# The sanitizers' runtime needs descriptors of its own as the worker starts.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's checks need descriptors of their own")
def test_a_worker_out_of_descriptors_as_it_looks_for_a_slot_says_so(store):
    """Workers started by hand with fewer and fewer descriptors allowed
    (RLIMIT_NOFILE): the one that runs out as it looks for a free slot ends
    with "Too many open files" and the job it leaves says why it waits."""
    import resource
    import vivazade as vz
    exe = os.path.join(os.path.dirname(vz.__file__), ".libs", "velrix-batchworker")
    env = store_env(store)
    held = SlotsHeld(store)  # no worker of this process takes the job
    try:
        batchid = submitted_lp(env)
    finally:
        held.release()
    said = None
    for limit in range(4, 64):
        run = subprocess.run(
            [exe, str(store)], capture_output=True, text=True, timeout=120,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit)))
        if run.returncode == 0:
            break  # enough to take the job
        assert "Too many open files" in run.stderr, run.stderr  # never another cause
        if "worker slot" in run.stderr:
            # the job says why it waits (this refresh reads it before it
            # starts a worker of its own)
            job = open_job(env, batchid)
            said = (int_attr(job, "BatchStatus"), str_attr(job, "BatchErrorMessage"))
            lib.VRXfreebatch(job)
            break
    assert said is not None, "no worker ran out of descriptors at its slot"
    assert said[0] == SUBMITTED
    assert "waits" in said[1] and "Too many open files" in said[1], said[1]
    # with descriptors enough, the job is solved
    job = open_job(env, batchid)
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    assert str_attr(job, "BatchErrorMessage") == ""
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


DELAY_MOST = 30.0  # seconds: the longest a worker's try is put off


def test_a_queue_entry_dated_ahead_of_the_clock_holds_its_job_no_longer_than_a_try_put_off(store):
    """The clock set back after a submission, or a store restored with its
    files' times: entries dated an hour and thirty years ahead, one with
    a try recorded.  Each job says what holds it, due within the longest
    delay of a try, and is then solved."""
    cases = [  # seconds ahead, the entry's record, what the job says
        (3600.0, "", "The batch job waits: its queue entry is dated ahead of the clock"),
        (30 * 365.25 * 86400, "", "The batch job waits: its queue entry is dated ahead of the clock"),
        (3600.0, "tries 1 errors 0\nNo space left on device\n",
         "The batch job waits: a worker could not take it (1 try): No space left on device"),
    ]
    env = store_env(store)
    held = SlotsHeld(store)  # the jobs wait with their entries set ahead
    try:
        ids = [submitted_lp(env) for _ in cases]
        for batchid, (ahead, record, _) in zip(ids, cases):
            (entry,) = [e for e in (store / "queue").iterdir() if e.name.endswith(batchid.decode())]
            if record:
                entry.write_text(record)
            os.utime(entry, (time.time() + ahead,) * 2)
    finally:
        held.release()
    jobs = [open_job(env, batchid) for batchid in ids]
    for job, (_, record, said) in zip(jobs, cases):
        message = str_attr(job, "BatchErrorMessage")
        assert int_attr(job, "BatchStatus") == SUBMITTED
        assert message.startswith(said), message
        assert record or "could not take" not in message  # no worker tried
        due = re.search(r"due in ([0-9.]+) s$", message)
        assert due and float(due.group(1)) <= DELAY_MOST, message
    for job in jobs:
        assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
        assert str_attr(job, "BatchErrorMessage") == ""
        lib.VRXfreebatch(job)
    assert stranded(store) == []
    lib.VRXfreeenv(env)
