"""The local store's worker start with many finished jobs: a tiny LP from
submission to COMPLETED with no worker running (each submission starts one,
which looks over the store as it starts), in a store that also holds 0,
20,000 and 100,000 finished jobs (copies of a completed job's files under
new IDs).  Housekeeping is not due (its stamp fresh), apart from the last
line of each size, which times a start with it due.  The first start after
the jobs were made is "first"; the median of the next ones "then".  A
private store in a temporary folder; figures printed, nothing asserted.

    python bench/batch_sweep_bench.py [SIZES...]
"""
import os
import pathlib
import secrets
import statistics
import sys
import tempfile
import time
from ctypes import byref, c_int

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "libvelrix"))

from batchlib import COMPLETED, lib, open_job, store_env, submit, tagged_lp  # noqa: E402


def completed(env, store):
    """Seconds from submission to COMPLETED of a tiny LP, no worker running."""
    assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
    m = tagged_lp(env)
    status = c_int()
    t = time.perf_counter()
    job = open_job(env, submit(m))
    while True:
        assert lib.VRXupdatebatch(job) == 0
        lib.VRXgetbatchintattr(job, b"BatchStatus", byref(status))
        if status.value == COMPLETED:
            break
        time.sleep(0.002)
    took = time.perf_counter() - t
    lib.VRXfreebatch(job)
    lib.VRXfreemodel(m)
    return took


def add_finished(store, model, n):
    """n copies of the finished job `model`'s folder under new IDs."""
    files = {f.name: f.read_bytes() for f in (store / "jobs" / model).iterdir()}
    for _ in range(n):
        folder = store / "jobs" / secrets.token_hex(16)
        folder.mkdir(mode=0o700)
        for name, data in files.items():
            fd = os.open(folder / name, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
            os.write(fd, data)
            os.close(fd)


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [0, 20_000, 100_000]
    for n in sizes:
        with tempfile.TemporaryDirectory() as tmp:
            store = pathlib.Path(tmp) / "store"
            env = store_env(store)
            lib.VRXsetintparam(env, b"OutputFlag", 0)
            completed(env, store)  # the model job, and housekeeping done
            model = next((store / "jobs").iterdir()).name
            add_finished(store, model, n)
            os.utime(store / "pruned")
            first = completed(env, store)
            then = [completed(env, store) for _ in range(5)]
            (store / "pruned").unlink()  # housekeeping due at the next start
            pruned = completed(env, store)
            print(f"{n:>7} finished jobs: first {first:.3f} s, then {statistics.median(then):.3f} s "
                  f"(min {min(then):.3f}, max {max(then):.3f}); with housekeeping due {pruned:.3f} s")
            assert lib.vrx_batch_idle_test(os.fsencode(store), 60.0) == 0
            lib.VRXfreeenv(env)


if __name__ == "__main__":
    main()
