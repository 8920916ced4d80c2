"""The local store takes waiting jobs in the order they were queued, by a
sequence the store keeps, whatever a clock says: a job queued while the
clock ran an hour ahead is taken before the jobs queued after it, and an
entry made while the clock ran ahead (seen by processes whose clock runs
behind the one that made it) is due at once and says nothing of a wait."""
import os
import signal
import subprocess
import sys

from batchlib import (COMPLETED, SlotsHeld, holder_pid, lib, local_only, open_job,  # noqa: F401
                      store, store_env, submitted_lp, wait_status, wait_stopped)
from batchlib import WAIT, needs_hooks
from shifted_clock import clock_shift_library, shifted_environ  # noqa: F401

pytestmark = [needs_hooks, local_only]

LIBTESTS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "libvelrix")

SUBMIT = """
import sys
sys.path[:0] = [{libtests!r}]
from batchlib import store_env, submitted_lp
print(submitted_lp(store_env({store!r})).decode())
"""
REFRESH = """
import sys
sys.path[:0] = [{libtests!r}]
from batchlib import int_attr, open_job, store_env, str_attr
job = open_job(store_env({store!r}), {batchid!r})
print(repr((int_attr(job, "BatchStatus"), str_attr(job, "BatchErrorMessage"))))
"""


def run_python(script, env):
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True,
                          timeout=120, check=True).stdout.strip()


def job_taken_first(store, tmp_path, ids, env):
    """Which of the jobs a worker started by hand (in `env`) takes first: it
    stops itself once it holds one, then is told to stop (it hands the job
    back and exits 0)."""
    env = dict(env, VELRIX_BATCH_FAULT="take.taken:stop",
               VELRIX_BATCH_FAULT_ONCE=str(tmp_path / "fault-acted"))
    worker = subprocess.Popen([sys.executable, "-m", "vivazade.batchworker", str(store)], env=env)
    try:
        wait_stopped(worker.pid)
        taken = [batchid for batchid in ids if holder_pid(store, batchid) == worker.pid]
        os.kill(worker.pid, signal.SIGTERM)
        os.kill(worker.pid, signal.SIGCONT)
        assert worker.wait(WAIT) == 0
    finally:
        if worker.poll() is None:
            worker.kill()
            worker.wait()
    return taken


def all_completed(env, ids):
    for batchid in ids:
        job = open_job(env, batchid)
        assert wait_status(job) == COMPLETED
        lib.VRXfreebatch(job)


def test_a_job_queued_while_the_clock_ran_ahead_is_taken_before_later_ones(
        store, tmp_path, clock_shift_library):
    env = store_env(store)
    held = SlotsHeld(store)  # the jobs wait for the worker started below
    try:
        ahead = shifted_environ(clock_shift_library, 3600)
        first = run_python(SUBMIT.format(libtests=LIBTESTS, store=str(store)), ahead).encode()
        later = [submitted_lp(env) for _ in range(3)]
        held.free_one()
        assert job_taken_first(store, tmp_path, [first, *later], os.environ) == [first]
    finally:
        held.release()
    all_completed(env, [first, *later])
    lib.VRXfreeenv(env)


def test_an_entry_made_while_the_clock_ran_ahead_is_due_at_once(store, tmp_path,
                                                                clock_shift_library):
    env = store_env(store)
    held = SlotsHeld(store)
    try:
        ids = [submitted_lp(env) for _ in range(2)]
        behind = shifted_environ(clock_shift_library, -3600)  # the entries lie an hour ahead
        said = run_python(REFRESH.format(libtests=LIBTESTS, store=str(store), batchid=ids[0]), behind)
        assert said == "(2, '')", said  # SUBMITTED, nothing holds it up
        held.free_one()
        assert job_taken_first(store, tmp_path, ids, behind) == [ids[0]]
    finally:
        held.release()
    all_completed(env, ids)
    lib.VRXfreeenv(env)
