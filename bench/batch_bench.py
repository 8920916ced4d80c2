"""The local batch job service: submission of a large LP (time and snapshot
size against the raw arrays), opening a job and reading its status, a tiny
LP to COMPLETED, 20 jobs at once (all complete, workers never more than
the CPUs), the abort of a running MIP (to ABORTED and its worker's slot
free), and the JSON solution of a job with 10^5 tagged variables against
VRXgetjsonsolution of the same model solved in process.  A private store in a temporary folder; figures printed, nothing
asserted on time.

    python bench/batch_bench.py
"""
import ctypes
import os
import pathlib
import sys
import tempfile
import time
from ctypes import POINTER, byref, c_char_p, c_double, c_int, c_void_p

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "libvelrix"))

from batchlib import (COMPLETED, lib, open_job, store_env, submit, tag_first_var,  # noqa: E402
                      tagged_lp, wait_status, worker_pid)
from storelib import new_model  # noqa: E402
from test_optimize import market_split  # noqa: E402


def large_lp(env, rows=100_000, per_col=10):
    """rows x rows LP with per_col nonzeros a column (10^6 nonzeros by default)."""
    n = rows
    m = new_model(env)
    for _ in range(rows):
        assert lib.VRXaddconstr(m, 0, None, None, b">", 1.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    nnz = n * per_col
    beg = (c_int * n)(*range(0, nnz, per_col))
    ind = (c_int * nnz)(*[(j * 7 + k * 9973) % rows for j in range(n) for k in range(per_col)])
    val = (c_double * nnz)(*([1.0] * nnz))
    ones = (c_double * n)(*([1.0] * n))
    assert lib.VRXaddvars(m, n, nnz, beg, ind, val, ones, None, None, None, None) == 0
    tag_first_var(m)
    return m, n * 25 + rows * 9 + nnz * 12  # raw arrays: columns, rows, terms


def main():
    with tempfile.TemporaryDirectory() as tmp:
        store = pathlib.Path(tmp) / "store"
        env = store_env(store)
        lib.VRXsetintparam(env, b"OutputFlag", 0)

        m, raw = large_lp(env)
        t = time.perf_counter()
        big = submit(m)
        print(f"submit LP of 10^6 nonzeros: {time.perf_counter() - t:.3f} s")
        snap = (store / "jobs" / big.decode() / "snapshot").stat().st_size
        print(f"snapshot {snap / 1e6:.1f} MB = {snap / raw:.2f} x the raw arrays")
        lib.VRXfreemodel(m)

        t = time.perf_counter()
        job = open_job(env, big)
        status = c_int()
        lib.VRXgetbatchintattr(job, b"BatchStatus", byref(status))
        print(f"open a job and read BatchStatus: {(time.perf_counter() - t) * 1e3:.2f} ms")
        lib.VRXabortbatch(job)  # its solve takes minutes: not what is measured here
        lib.VRXfreebatch(job)
        lib.vrx_batch_idle_test(os.fsencode(store), 60.0)

        m = tagged_lp(env)
        t = time.perf_counter()
        job = open_job(env, submit(m))
        assert wait_status(job) == COMPLETED
        print(f"tiny LP to COMPLETED: {time.perf_counter() - t:.3f} s")
        lib.VRXfreebatch(job)
        lib.VRXfreemodel(m)

        cpus = len(os.sched_getaffinity(0))
        ids, most = [], 0
        t = time.perf_counter()
        for _ in range(20):
            m = tagged_lp(env)
            ids.append(submit(m))
            lib.VRXfreemodel(m)
        jobs = [open_job(env, i) for i in ids]
        while True:
            held = sum(1 for k in range(cpus) if slot_held(store, k))
            most = max(most, held)
            states = []
            for j in jobs:
                lib.VRXupdatebatch(j)
                lib.VRXgetbatchintattr(j, b"BatchStatus", byref(status))
                states.append(status.value)
            if all(s == COMPLETED for s in states):
                break
            time.sleep(0.005)
        print(f"20 jobs at once: all COMPLETED in {time.perf_counter() - t:.3f} s, "
              f"at most {most} workers seen at once ({cpus} CPUs)")
        for j in jobs:
            lib.VRXfreebatch(j)
        lib.vrx_batch_idle_test(os.fsencode(store), 60.0)

        m = new_model(env)
        market_split(m, cols=40)
        tag_first_var(m)
        running = submit(m)
        lib.VRXfreemodel(m)
        worker_pid(store, running)
        job = open_job(env, running)
        t = time.perf_counter()
        rc = lib.VRXabortbatch(job)
        lib.vrx_batch_idle_test(os.fsencode(store), 60.0)
        print(f"abort of a running MIP (code {rc}), to ABORTED and its slot free: "
              f"{time.perf_counter() - t:.3f} s")
        lib.VRXfreebatch(job)

        m, _ = large_lp(env, rows=100_000, per_col=1)
        tags = (c_char_p * 100_000)(*[f"v{j}".encode() for j in range(100_000)])
        every = (c_int * 100_000)(*range(100_000))
        assert lib.VRXsetstrattrlist(m, b"VTag", 100_000, every, tags) == 0
        lib.VRXupdatemodel(m)
        job = open_job(env, submit(m))
        print(f"(job of 10^5 tagged variables: status {wait_status(job)})")
        lib.VRXoptimize(m)
        p = c_void_p()
        t = time.perf_counter()
        lib.VRXgetjsonsolution(m, byref(p))
        local = time.perf_counter() - t
        lib.VRXfree(p)
        t = time.perf_counter()
        lib.VRXgetbatchjsonsolution.argtypes = [c_void_p, POINTER(c_void_p)]
        lib.VRXgetbatchjsonsolution(job, byref(p))
        remote = time.perf_counter() - t
        print(f"JSON of 10^5 tagged variables ({len(ctypes.string_at(p.value))} bytes): "
              f"job {remote * 1e3:.1f} ms, "
              f"in process {local * 1e3:.1f} ms ({remote / local:.2f} x)")
        lib.VRXfree(p)
        lib.VRXfreebatch(job)
        lib.VRXfreemodel(m)
        lib.vrx_batch_idle_test(os.fsencode(store), 60.0)
        lib.VRXfreeenv(env)


def slot_held(store, k):
    import fcntl
    path = store / "slots" / str(k)
    if not path.exists():
        return False
    with open(path, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(f, fcntl.LOCK_UN)
        return False


if __name__ == "__main__":
    main()
