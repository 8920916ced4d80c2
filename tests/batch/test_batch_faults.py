"""A process that dies, or a write that fails, at a named point of a job's
state change (the test build's fault points) leaves every job COMPLETED
once or FAILED with the real cause, and no job without a path to a final
state.  The points act once (the first process to reach one), in real
worker and client processes."""
import json
import os
import subprocess
import sys

import pytest

from batchlib import (ABORTED, COMPLETED, FAILED, SUBMITTED, SlotsHeld, int_attr,  # noqa: F401
                      is_local, job_count, lib, open_job, store, store_env, str_attr,
                      submitted_lp, wait_status)
from batchlib import WAIT, needs_hooks

pytestmark = needs_hooks

FILE_WRITE = 10013
HERE = os.path.dirname(os.path.abspath(__file__))
LIBTESTS = os.path.join(os.path.dirname(HERE), "libvelrix")


def stranded(store):
    """Jobs nothing would carry to a final state: a SUBMITTED job without a
    queue entry (local), or held by a worker without a lease (PostgreSQL)."""
    if not is_local(store):
        return store.sql("SELECT id FROM velrix_jobs WHERE status = 2 AND NOT discarded"
                         " AND worker IS NOT NULL AND lease_until IS NULL")
    queued = {name[21:] for name in os.listdir(store / "queue")}
    out = []
    for folder in (store / "jobs").iterdir():
        if (folder / "discarded").exists():
            continue
        state = dict(line.split(" ", 1) for line in (folder / "state").read_text().splitlines())
        if state["status"] == str(SUBMITTED) and folder.name not in queued:
            out.append(folder.name)
    return out


def objective(job):
    from test_batch_requests import job_json
    return json.loads(job_json(job))["SolutionInfo"]["ObjVal"]


def arm(monkeypatch, tmp_path, fault):
    """Arms the fault for this process and every worker it starts; the
    file that shows it acted."""
    acted = tmp_path / "fault-acted"
    monkeypatch.setenv("VELRIX_BATCH_FAULT", fault)
    monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(acted))
    return acted


NO_SPACE = (FAILED, FILE_WRITE, "could not store the job's result: ")


@pytest.mark.parametrize("store, fault, failed", [
    ("local", "take.state:kill", None),         # before the worker's claim is written
    ("local", "take.taken:kill", None),         # after it: the lost run goes back
    ("postgresql", "take.taken:kill", None),
    ("local", "take.state:emfile", None),       # the claim cannot be written
    ("local", "take.state:eio", None),          # ... once: the job stays queued, taken later
    ("local", "take.state:eacces", None),
    ("local", "finish.solution:kill", None),    # before the result is written
    ("local", "finish.stored:kill", None),      # the solution stored, the state not yet
    ("local", "finish.state:kill", None),
    ("local", "finish.done:kill", None),        # the final state stored, the entry not removed
    ("postgresql", "finish.commit:kill", None),  # the final state stored, not committed
    ("postgresql", "finish.done:kill", None),
    ("local", "finish.solution:enospc", NO_SPACE),
    ("local", "finish.state:enospc", NO_SPACE),
    ("postgresql", "finish.solution:enospc", NO_SPACE),
], indirect=["store"])
def test_a_worker_fault_leaves_each_job_completed_once_or_failed_with_its_cause(
        store, monkeypatch, tmp_path, fault, failed):
    monkeypatch.setenv("VELRIX_BATCH_LEASE", "1")  # a lost database run shows sooner
    acted = arm(monkeypatch, tmp_path, fault)
    env = store_env(store)
    ids = [submitted_lp(env) for _ in range(3)]
    jobs = [open_job(env, i) for i in ids]
    outcomes = []
    for job in jobs:
        status = wait_status(job)
        if status == COMPLETED:
            assert objective(job) == pytest.approx(2.8)  # max x + y, worked by hand
            outcomes.append(COMPLETED)
        else:
            outcomes.append((status, int_attr(job, "BatchErrorCode"),
                             str_attr(job, "BatchErrorMessage")))
        lib.VRXfreebatch(job)
    assert acted.exists()
    if failed is None:
        assert outcomes == [COMPLETED] * 3
    else:
        [bad] = [o for o in outcomes if o != COMPLETED]
        assert bad[:2] == failed[:2] and failed[2] in bad[2]
        assert "No space left on device" in bad[2]  # the cause, never "the worker ended"
        assert outcomes.count(COMPLETED) == 2
    assert job_count(store) == 3 and stranded(store) == []
    assert leftovers(store) == []
    lib.VRXfreeenv(env)


def leftovers(store):
    """Results a worker prepared and never stored, still beside a job's state
    (local): a lost run's go when the run is settled."""
    if not is_local(store):
        return []
    return [f"{folder.name}/{f.name}" for folder in (store / "jobs").iterdir()
            for f in folder.iterdir() if f.name.startswith(("state.", "solution.json."))]


def client(store, fault, acted, action, batchid=b""):
    """Runs a submission or a retry in a process of its own with the fault
    armed; its exit code and output."""
    script = f"""
import ctypes, sys
sys.path[:0] = [{LIBTESTS!r}]
from batchlib import lib, open_job, store_env, tagged_lp
env = store_env({str(store)!r})
if {action!r} == "submit":
    m = tagged_lp(env)
    buf = ctypes.create_string_buffer(512)
    rc = lib.VRXoptimizebatch(m, buf)
    print(rc, lib.VRXgetmerrormsg(m).decode() if rc else buf.value.decode())
else:
    job = open_job(env, {batchid!r})
    rc = lib.VRXretrybatch(job)
    print(rc, lib.VRXgeterrormsg(lib.VRXgetbatchenv(job)).decode())
"""
    env = dict(os.environ, VELRIX_BATCH_FAULT=fault, VELRIX_BATCH_FAULT_ONCE=str(acted))
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120, env=env)
    return done.returncode, done.stdout


def assert_client_cut(fault, code, out):
    """The client killed itself at the point, or its call failed with the
    write error the point made."""
    if fault.endswith(":kill"):
        assert code == -9
    else:
        rc, text = out.split(" ", 1)
        assert int(rc) == FILE_WRITE and "No space left on device" in text


@pytest.mark.parametrize("store, fault", [
    ("local", "submit.snapshot:enospc"),
    ("local", "submit.entry:enospc"),
    ("local", "submit.queued:kill"),       # queued, not yet placed in the store
    ("postgresql", "submit.inserted:kill"),  # inserted, not yet committed
], indirect=["store"])
def test_a_submission_cut_short_leaves_no_job_and_a_refused_one_says_why(store, tmp_path,
                                                                         fault):
    acted = tmp_path / "fault-acted"
    code, out = client(store, fault, acted, "submit")
    assert acted.exists()
    assert_client_cut(fault, code, out)
    assert job_count(store) == 0
    if is_local(store) and not fault.endswith(":kill"):
        assert os.listdir(store / "incoming") == []  # a refused submission cleans up
    # the store still takes jobs, and a worker passing the dropped entry
    # finishes them
    env = store_env(store)
    job = open_job(env, submitted_lp(env))
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    lib.VRXfreebatch(job)
    assert stranded(store) == []
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("store, fault", [
    ("local", "retry.entry:enospc"),
    ("local", "retry.queued:kill"),   # the new entry made, the state not yet
    ("local", "retry.state:enospc"),
], indirect=["store"])
def test_a_retry_cut_short_leaves_the_job_aborted_and_retryable(store, tmp_path, fault):
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        batchid = submitted_lp(env)
        job = open_job(env, batchid)
        assert lib.VRXabortbatch(job) == 0
    finally:
        held.release()
    acted = tmp_path / "fault-acted"
    code, out = client(store, fault, acted, "retry", batchid)
    assert acted.exists()
    assert_client_cut(fault, code, out)
    assert lib.VRXupdatebatch(job) == 0 and int_attr(job, "BatchStatus") == ABORTED
    assert stranded(store) == []
    assert lib.VRXretrybatch(job) == 0
    assert wait_status(job) == COMPLETED and objective(job) == pytest.approx(2.8)
    assert job_count(store) == 1 and stranded(store) == []
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("store", ["local"], indirect=True)
def test_workers_killed_every_few_milliseconds_leave_no_job_stranded(store, monkeypatch, tmp_path):
    import signal
    import threading
    import time
    # the first worker to claim a job stops there until it is killed, so the
    # killer meets at least one however fast the others run
    stopped = arm(monkeypatch, tmp_path, "take.taken:stop")
    env = store_env(store)
    held = SlotsHeld(store)  # the jobs wait until the killer runs
    try:
        ids = [submitted_lp(env) for _ in range(40)]
        jobs = [open_job(env, i) for i in ids]
    except BaseException:
        held.release()
        raise
    stop, killed = threading.Event(), set()

    def killer():
        # kills whichever worker a job names, wherever it stands (taking,
        # solving, finishing, holding the store's lock or not)
        while not stop.is_set():
            for folder in (store / "jobs").iterdir():
                try:
                    text = (folder / "state").read_text()
                except FileNotFoundError:
                    continue
                pid = int(dict(line.split(" ", 1) for line in text.splitlines())["worker"])
                if pid and pid not in killed:
                    try:
                        os.kill(pid, signal.SIGKILL)
                        killed.add(pid)
                    except ProcessLookupError:
                        pass
            time.sleep(0.005)

    thread = threading.Thread(target=killer)
    try:
        thread.start()
    finally:
        # released once the killer runs: workers that took every job before
        # it first looked would leave it nothing to meet
        held.release()
    try:
        # refreshes start new workers meanwhile: for 2 s, and on until the
        # killer has met one (a loaded machine may take longer to start one)
        start = time.monotonic()
        while time.monotonic() < start + 2.0 or (not killed and time.monotonic() < start + WAIT):
            for job in jobs:
                lib.VRXupdatebatch(job)
    finally:
        stop.set()
        thread.join()
    assert stopped.exists() and killed  # the killer did meet workers
    for job in jobs:
        status = wait_status(job)
        if status == COMPLETED:
            assert objective(job) == pytest.approx(2.8)
        else:  # lost its worker at every attempt
            assert (status, int_attr(job, "BatchErrorCode")) == (FAILED, 10030)
            assert "3 of 3" in str_attr(job, "BatchErrorMessage")
        lib.VRXfreebatch(job)
    assert job_count(store) == 40 and stranded(store) == []
    lib.VRXfreeenv(env)
