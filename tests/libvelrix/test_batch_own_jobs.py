"""A batch job solves the model submitted as that job and no other, and no
waiting job is left where no worker looks for it: a snapshot moved to
another job, a queue entry lost, a running job's row that no worker of the
library wrote."""
import ctypes
import json
import os
import shutil
import subprocess
import sys
from ctypes import byref, c_void_p

import pytest

from batchlib import (COMPLETED, FAILED, FILE_READ, SUBMITTED, SlotsHeld, benv, int_attr,  # noqa: F401
                      is_local, job_snapshot, lib, local_only, open_job, set_job_snapshot, store,
                      str_attr, submit, submitted_lp, tagged_lp, wait_status)
from batchlib import needs_hooks

pytestmark = needs_hooks

lib.VRXgetbatchjsonsolution.argtypes = [c_void_p, ctypes.POINTER(c_void_p)]
lib.VRXgetbatchjsonsolution.restype = ctypes.c_int


def solution_rc(job):
    """VRXgetbatchjsonsolution's code, and the solution's objective (None
    without one)."""
    p = c_void_p()
    rc = lib.VRXgetbatchjsonsolution(job, byref(p))
    if rc:
        return rc, None
    doc = json.loads(ctypes.string_at(p.value).decode())
    lib.VRXfree(p)
    return rc, doc["SolutionInfo"]["ObjVal"]


def submitted_bounded_lp(env, bound):
    """The tagged LP (max x + y, x + 2y <= 4, 3x + y <= 6) with x + y <= bound
    as well: its optimum is min(2.8, bound)."""
    from ctypes import c_double, c_int
    m = tagged_lp(env)
    assert lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(1.0, 1.0), b"<", bound,
                            b"cap") == 0
    batchid = submit(m)
    assert lib.VRXfreemodel(m) == 0
    return batchid


def test_swapped_snapshots_fail_both_jobs_saying_whose_they_are(store, benv):
    held = SlotsHeld(store)
    try:
        first = submitted_bounded_lp(benv, 1.0)
        second = submitted_bounded_lp(benv, 2.0)
        a, b = job_snapshot(store, first), job_snapshot(store, second)
        set_job_snapshot(store, first, b)
        set_job_snapshot(store, second, a)
        jobs = [open_job(benv, first), open_job(benv, second)]
    finally:
        held.release()
    for job, other in zip(jobs, [second, first]):
        for attempt in range(2):  # as submitted, then once more after retry()
            assert wait_status(job) == FAILED
            assert int_attr(job, "BatchErrorCode") == FILE_READ
            text = str_attr(job, "BatchErrorMessage")
            assert "not this job's" in text and other.decode() in text
            if attempt == 0:
                assert lib.VRXretrybatch(job) == 0
        lib.VRXfreebatch(job)


def test_a_snapshot_put_back_with_its_own_job_completes_it(store, benv):
    """The check binds the job, not the bytes: the job's own snapshot, taken
    out and written back, still solves (the bounded LP's optimum 1.5)."""
    held = SlotsHeld(store)
    try:
        batchid = submitted_bounded_lp(benv, 1.5)
        data = job_snapshot(store, batchid)
        set_job_snapshot(store, batchid, b"")
        set_job_snapshot(store, batchid, data)
        job = open_job(benv, batchid)
    finally:
        held.release()
    assert wait_status(job) == COMPLETED
    assert solution_rc(job) == (0, pytest.approx(1.5))
    lib.VRXfreebatch(job)


def entries_of(store, batchid):
    return [n for n in os.listdir(store / "queue") if n.endswith(batchid.decode())]


def state_file(store, batchid):
    return store / "jobs" / batchid.decode() / "state"


def lose_entry(store, batchid):
    for name in entries_of(store, batchid):
        os.unlink(store / "queue" / name)


def remake_queue(store, batchid):
    shutil.rmtree(store / "queue")
    os.mkdir(store / "queue", 0o700)


LOSSES = {"entry removed": lose_entry, "queue folder made anew": remake_queue}


@local_only
@pytest.mark.parametrize("loss", LOSSES)
def test_a_refresh_queues_a_waiting_job_without_an_entry_again(store, benv, loss):
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(benv)
        LOSSES[loss](store, batchid)
        job = open_job(benv, batchid)
        assert int_attr(job, "BatchStatus") == SUBMITTED
        assert len(entries_of(store, batchid)) == 1  # queued again by the read
    finally:
        held.release()
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)


def run_worker(store):
    """A worker started by hand that ends once no job waits."""
    done = subprocess.run([sys.executable, "-m", "vivazade.batchworker", "--idle", "0", str(store)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr


@local_only
@pytest.mark.parametrize("loss", LOSSES)
def test_a_worker_finds_a_waiting_job_without_an_entry(store, benv, loss):
    """No client reads the job: the worker's own look over the store finds it."""
    held = SlotsHeld(store)
    try:
        lost = submitted_lp(benv)
        LOSSES[loss](store, lost)
        held.free_one()
        run_worker(store)
    finally:
        held.release()
    assert "status 5\n" in state_file(store, lost).read_text()  # read without a refresh


@local_only
def test_a_worker_reads_a_state_written_over_in_place_since_it_was_seen_settled(store, benv):
    """A finished job a worker's look over the store saw settled (kept in
    the store's index for the workers after it), then its state written
    over in place with a waiting one of the same size, its time put back
    (a copy that keeps times): the next worker, no client reading the job,
    finds it waiting without an entry and solves it."""
    finished = submitted_lp(benv)
    job = open_job(benv, finished)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    run_worker(store)  # its look over the store sees the job settled
    assert finished.decode() in (store / "settled").read_text()
    state = state_file(store, finished)
    before = state.stat()
    waiting = b"status 2\ncode 0\ntaken 0\nworker 0\nowner \nlease 0\nattempts 0\nmessage "
    with open(state, "r+b") as f:  # the same file, the same size
        f.write(waiting + b"x" * (before.st_size - len(waiting) - 1) + b"\n")
    os.utime(state, ns=(before.st_atime_ns, before.st_mtime_ns))
    after = state.stat()
    assert (after.st_ino, after.st_size, after.st_mtime_ns) == (
        before.st_ino, before.st_size, before.st_mtime_ns)
    run_worker(store)
    assert "status 5\n" in state.read_text()  # read without a refresh


def index_lines(store, batchid):
    """Lines of the index of settled jobs naming the job with its state's
    identity as it is now, cut and damaged in ways a crash or a disk
    leaves."""
    st = state_file(store, batchid).stat()
    line = f"{batchid.decode()} {st.st_ino} {st.st_size} {st.st_mtime_ns} {st.st_ctime_ns}"
    return {
        "cut short": b"settled 1\n" + line[:-3].encode(),
        "a field lost": b"settled 1\n" + line.rsplit(" ", 1)[0].encode() + b"\n",
        "another head": b"settled 9\n" + line.encode() + b"\n",
        "bytes of no text": bytes(range(256)) * 64,
        "empty": b"",
    }


@local_only
@pytest.mark.parametrize("damage", ["cut short", "a field lost", "another head",
                                    "bytes of no text", "empty"])
def test_a_damaged_index_of_settled_jobs_hides_no_waiting_job(store, benv, damage):
    """The index of the jobs a worker's look saw settled is a cache: damaged,
    it is read around, and the waiting job without an entry is found."""
    held = SlotsHeld(store)
    try:
        lost = submitted_lp(benv)
        lose_entry(store, lost)
        (store / "settled").write_bytes(index_lines(store, lost)[damage])
        held.free_one()
        run_worker(store)
    finally:
        held.release()
    assert "status 5\n" in state_file(store, lost).read_text()
    run_worker(store)  # the next look sees the job settled: the index is made anew
    st = state_file(store, lost).stat()
    assert (store / "settled").read_text().splitlines() == [
        "settled 1", f"{lost.decode()} {st.st_ino} {st.st_size} {st.st_mtime_ns} {st.st_ctime_ns}"]


@local_only
def test_state_files_of_a_finished_and_a_waiting_job_swapped(store, benv):
    """The finished job's folder now says it waits, with no entry: it is
    queued and solved again; the other job's folder says COMPLETED with a
    solution whose record names another job, which its read refuses."""
    finished = submitted_lp(benv)
    job = open_job(benv, finished)
    assert wait_status(job) == COMPLETED
    held = SlotsHeld(store)
    try:
        waiting = submitted_lp(benv)
        a, b = state_file(store, finished), state_file(store, waiting)
        ta, tb = a.read_bytes(), b.read_bytes()
        a.write_bytes(tb)
        b.write_bytes(ta)
    finally:
        held.release()
    assert wait_status(job) == COMPLETED  # solved again as its own job
    assert solution_rc(job) == (0, pytest.approx(2.8))
    other = open_job(benv, waiting)
    assert int_attr(other, "BatchStatus") == COMPLETED
    assert solution_rc(other) == (FILE_READ, None)
    lib.VRXfreebatch(other)
    lib.VRXfreebatch(job)


@pytest.mark.parametrize("lease", ["NULL", "now() + interval '10 years'"])
def test_a_running_job_no_worker_of_the_library_holds_is_taken(store, benv, lease):
    if is_local(store):
        pytest.skip("a local job's holder is known by its lock file")
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(benv)
        store.sql(f"UPDATE velrix_jobs SET worker = 'no-such-worker', lease_until = {lease}"
                  " WHERE id = $1", batchid.decode())
        job = open_job(benv, batchid)
    finally:
        held.release()
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)


@local_only
@pytest.mark.parametrize("record", [b"tries -5 errors -3\n", b"tries 2147483647 errors 2147483647\n",
                                    b"tries 1 errors 0 failed -7\n"])
def test_a_damaged_entry_record_is_read_as_no_tries(store, benv, monkeypatch, tmp_path, record):
    """Counts out of range are damage: taken as none (no negative shift, no
    overflow: the sanitizer build would say), the job taken as usual after
    one failed take that puts it off."""
    monkeypatch.setenv("VELRIX_BATCH_FAULT", "take.state:eio")
    monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(tmp_path / "once"))
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(benv)
        [entry] = entries_of(store, batchid)
        (store / "queue" / entry).write_bytes(record)
        job = open_job(benv, batchid)
        assert int_attr(job, "BatchStatus") == SUBMITTED
    finally:
        held.release()
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)


def test_an_unknown_id_is_echoed_with_its_control_characters_escaped(benv):
    from ctypes import byref, c_void_p
    job = c_void_p()
    assert lib.VRXgetbatch(benv, b"ab\x1b[2J\ncd\\", byref(job)) != 0
    text = lib.VRXgeterrormsg(benv).decode()
    assert "ab\\x1b[2J\\x0acd\\\\" in text and "\x1b" not in text and "\n" not in text
