"""What a job service says is the real cause: a process out of file
descriptors says so (never that the job does not exist), and the JSON of a
job whose solve found no point is the text a solve here gives."""
import json
import os
import subprocess
import sys
from ctypes import c_double, c_int

import pytest

from batchlib import (COMPLETED, int_attr, lib, local_only, open_job, store,  # noqa: F401
                      store_env, submit, submitted_lp, tag_first_var, wait_status)
from batchlib import needs_hooks
from storelib import add_vars, new_model

pytestmark = needs_hooks

HERE = os.path.dirname(os.path.abspath(__file__))
LIBTESTS = os.path.join(os.path.dirname(HERE), "libvelrix")


# The undefined-behaviour sanitizer checks a virtual call's object through a
# pipe; with no descriptor left it cannot make one and reports the object as
# invalid.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's checks need descriptors of their own")
@local_only
def test_a_process_out_of_file_descriptors_says_so_never_that_the_job_is_missing(store):
    env = store_env(store)
    batchid = submitted_lp(env)
    job = open_job(env, batchid)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)
    # With k descriptors left, each k in turn, the call fails at another of
    # its opens (the store, its folders, its lock, the job's folder, ...).
    script = f"""
import ctypes, os, resource, sys
sys.path[:0] = [{LIBTESTS!r}]
from batchlib import env_text, lib, store_env
env = store_env({str(store)!r})
seen = []
for k in range(12):
    held = []
    try:
        while True:
            held.append(os.open("/dev/null", os.O_RDONLY))
    except OSError:
        pass
    for fd in held[len(held) - k:]:
        os.close(fd)
    job = ctypes.c_void_p()
    rc = lib.VRXgetbatch(env, {batchid!r}, ctypes.byref(job))
    text = env_text(env)
    for fd in held[:len(held) - k]:
        os.close(fd)
    if rc == 0:
        lib.VRXfreebatch(job)
        seen.append("ok")
    else:
        seen.append(str(rc) + " " + text)
print(repr(seen))
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    seen = eval(out.strip().splitlines()[-1])
    failures = [s for s in seen if s != "ok"]
    assert failures and seen[-1] == "ok"  # short of descriptors at first, enough at last
    for text in failures:
        assert "Too many open files" in text and "No batch job" not in text, text
    # one code for the shortage wherever it struck, never a refusal of the store
    assert {text.split(" ", 1)[0] for text in failures} == {"10012"}, failures


@pytest.mark.parametrize("where, cause", [
    ("relative/store", "must be an absolute path: relative/store"),
    ("open", "is open to group or other users"),
])
def test_a_worker_started_by_hand_that_ends_with_an_error_prints_its_text(tmp_path, where,
                                                                          cause):
    if where == "open":
        where = tmp_path / "open"
        where.mkdir(mode=0o755)
        where.chmod(0o755)
    done = subprocess.run([sys.executable, "-m", "vivazade.batchworker", str(where)],
                          capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert done.returncode == 1
    assert cause in done.stderr, done.stderr


def infeasible_lp(env):
    """x + y <= 1 and x + y >= 2: no point."""
    m = new_model(env)
    add_vars(m, 2, obj=1.0, names=["x", "y"])
    for sense, rhs in ((b"<", 1.0), (b">", 2.0)):
        assert lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(1.0, 1.0), sense, rhs,
                                None) == 0
    tag_first_var(m)
    return m


def limited_mip(env):
    """A market split system stopped at its first node: no point found."""
    from test_optimize import market_split
    m = new_model(env)
    market_split(m, cols=40)
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"NodeLimit", 0.0) == 0
    tag_first_var(m)
    return m


@pytest.mark.parametrize("model, status", [(infeasible_lp, 3), (limited_mip, 8)])
def test_the_json_of_a_job_without_a_solution_is_the_text_a_solve_here_gives(store, model,
                                                                             status):
    from test_batch_requests import job_json, model_json, without_runtime
    env = store_env(store)
    m = model(env)
    job = open_job(env, submit(m))
    assert wait_status(job) == COMPLETED
    doc = json.loads(job_json(job))
    assert doc["SolutionInfo"]["Status"] == status and "Vars" not in doc
    assert lib.VRXoptimize(m) == 0
    assert without_runtime(doc) == without_runtime(json.loads(model_json(m)))
    lib.VRXfreebatch(job)
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)
