"""Model.optimizeBatch and Batch end to end: submission, polling, the JSON
solution, the requests, and the faults a job can meet."""
import json
import os
import re
import subprocess
import sys

import pytest
import vivazade as vz

from batchjobs import market_split, tagged_lp, wait_status
from batchlib import kill_each_worker, lib, local_only, worker_pid

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

VRX = vz.VRX
DATA_NOT_AVAILABLE, INVALID_ARGUMENT, CSWORKER = 10005, 10003, 10030
HERE = os.path.dirname(os.path.abspath(__file__))


def solution_of(doc):
    """The objective and the tagged values of a JSON solution."""
    return (doc["SolutionInfo"]["ObjVal"], {v["VTag"]: v["X"] for v in doc["Vars"]},
            {c["CTag"]: c["Pi"] for c in doc["Constrs"]})


def test_a_submitted_lp_completes_and_its_solution_is_the_true_optimum(env, tmp_path):
    m = tagged_lp(env)
    batchid = m.optimizeBatch()
    assert type(batchid) is str and re.fullmatch(r"[0-9a-f]{32}", batchid)
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        assert (b.BatchErrorCode, b.BatchErrorMessage, b.BatchID) == (0, "", batchid)
        text = b.getJSONSolution()
        # worked by hand: both rows tight, x = 1.6, y = 1.2, duals 0.4 and 0.2
        obj, values, duals = solution_of(json.loads(text))
        assert obj == pytest.approx(2.8)
        assert values == pytest.approx({"tx": 1.6, "ty": 1.2})
        assert duals == pytest.approx({"t0": 0.4, "t1": 0.2})
        # the same model solved here agrees
        m.optimize()
        assert m.ObjVal == pytest.approx(obj)
        assert {v.VTag: v.X for v in m.getVars()} == pytest.approx(values)
        target = tmp_path / "solution.json"
        assert b.writeJSONSolution(str(target)) is None
        assert target.read_text() == text
        assert b.writeJSONSolution(os.fsencode(tmp_path / "s2.json")) is None
        assert json.loads((tmp_path / "s2.json").read_text()) == json.loads(text)


# A small solution is kept with the job's final state, a large one (over
# 64 KiB of JSON) in a file of its own: both come back whole.
@pytest.mark.parametrize("n, large", [(12, False), (2500, True)])
def test_a_solution_small_or_large_comes_back_whole(env, n, large):
    m = vz.Model(env=env)
    cost = [j % 7 + 1 for j in range(n)]
    x = [m.addVar(ub=1.0, obj=c, name=f"x{j}") for j, c in enumerate(cost)]
    m.addConstr(vz.quicksum(x) <= n - 1, name="all_but_one")
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    for j, v in enumerate(x):
        v.VTag = f"x{j}"
    with vz.Batch(m.optimizeBatch(), env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        text = b.getJSONSolution()
    assert (len(text) > 64 * 1024) == large
    doc = json.loads(text)
    # by hand: every variable at 1 but one of cost 1
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(sum(cost) - 1)
    values = {v["VTag"]: v["X"] for v in doc["Vars"]}
    assert len(values) == n
    assert all(values[f"x{j}"] == pytest.approx(1.0) for j in range(n) if cost[j] > 1)
    assert sum(values.values()) == pytest.approx(n - 1)


def test_a_discarded_job_answers_data_not_available_everywhere(env):
    batchid = tagged_lp(env).optimizeBatch()
    b = vz.Batch(batchid, env)
    assert wait_status(b) == VRX.BATCH_COMPLETED
    b.discard()
    for call in (b.update, b.getJSONSolution, b.abort, b.retry, b.discard):
        with pytest.raises(vz.VelrixError) as e:
            call()
        assert e.value.errno == DATA_NOT_AVAILABLE
    with pytest.raises(vz.VelrixError) as e:
        vz.Batch(batchid, env)
    assert e.value.errno == DATA_NOT_AVAILABLE
    assert str(e.value) == vz.VelrixError(0, env).message  # the opening Env's text
    b.dispose()


def test_a_job_whose_solve_fails_is_failed_with_the_solve_s_code_and_text(env):
    m = vz.Model(env=env)
    x, y = m.addVar(lb=-1, ub=1, obj=1), m.addVar(lb=-1, ub=1, obj=1)
    m.addQConstr(x * x + y * y == 1)  # a quadratic equality row: no solve takes it
    m.update()
    x.VTag = "t"
    with vz.Batch(m.optimizeBatch(), env) as b:
        assert wait_status(b) == VRX.BATCH_FAILED
        with pytest.raises(vz.VelrixError) as here:
            m.optimize()
        assert here.value.errno != 0
        assert (b.BatchErrorCode, b.BatchErrorMessage) == (here.value.errno, str(here.value))
        with pytest.raises(vz.VelrixError) as e:  # no solution of a failed job
            b.getJSONSolution()
        assert e.value.errno == DATA_NOT_AVAILABLE and str(e.value) != ""


def test_an_aborted_running_mip_shows_aborted_and_can_be_retried(env, store):
    m = market_split(env)
    batchid = m.optimizeBatch()
    assert worker_pid(store, batchid.encode()) > 0  # a worker is solving it
    with vz.Batch(batchid, env) as b:
        b.abort()
        assert b.BatchStatus == VRX.BATCH_ABORTED
        assert wait_status(b, (VRX.BATCH_ABORTED,)) == VRX.BATCH_ABORTED
        b.retry()
        assert b.BatchStatus == VRX.BATCH_SUBMITTED
        b.abort()  # the retried run is stopped too, so no worker lives on
        assert b.BatchStatus == VRX.BATCH_ABORTED


def test_a_job_killed_with_its_worker_three_times_fails_and_a_retry_completes_it(
        env, store, monkeypatch):
    monkeypatch.setenv("VELRIX_BATCH_LEASE", "1")  # a lost run of the database shows sooner
    m = market_split(env, time_limit=3.0)  # long enough to be killed while solving
    batchid = m.optimizeBatch()
    assert worker_pid(store, batchid.encode()) > 0
    with vz.Batch(batchid, env) as b:
        kill_each_worker(store, batchid.encode(), b.update, 3)
        assert wait_status(b) == VRX.BATCH_FAILED
        assert b.BatchErrorCode == CSWORKER and "worker" in b.BatchErrorMessage
        assert "3 of 3" in b.BatchErrorMessage
        b.retry()
        assert (b.BatchErrorCode, b.BatchErrorMessage) == (0, "")
        assert wait_status(b) == VRX.BATCH_COMPLETED
        # the rerun stops at its time limit: the JSON text says so, with or
        # without a solution point
        assert json.loads(b.getJSONSolution())["SolutionInfo"]["Status"] == VRX.TIME_LIMIT


def test_a_request_the_state_does_not_allow_raises_and_changes_nothing(env):
    with vz.Batch(tagged_lp(env).optimizeBatch(), env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        for request in (b.retry, b.abort):
            with pytest.raises(vz.VelrixError) as e:
                request()
            assert e.value.errno == INVALID_ARGUMENT and str(e.value) != ""
            assert str(e.value) == vz.VelrixError(0, b).message
            b.update()
            assert b.BatchStatus == VRX.BATCH_COMPLETED


def test_a_job_submitted_by_a_process_that_ended_is_opened_by_its_id(env, store):
    script = f"""
import sys
sys.path[:0] = {[HERE, os.path.join(os.path.dirname(HERE), "libvelrix")]!r}
from batchjobs import store_env, tagged_lp
print(tagged_lp(store_env({str(store)!r})).optimizeBatch())
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, check=True).stdout
    batchid = out.split()[-1]
    with vz.Batch(batchid, env) as b:
        assert b.BatchID == batchid
        assert wait_status(b) == VRX.BATCH_COMPLETED
        obj, values, _ = solution_of(json.loads(b.getJSONSolution()))
        assert obj == pytest.approx(2.8) and values == pytest.approx({"tx": 1.6, "ty": 1.2})


@local_only
def test_a_job_is_opened_through_the_default_environment(store, monkeypatch):
    monkeypatch.delenv("VIVAZADE_ALLOW_DEFAULTENV", raising=False)
    monkeypatch.setenv("XDG_STATE_HOME", str(store.parent))
    vz.disposeDefaultEnv()
    default_store = store.parent / "vivazade" / "batch"
    env = vz.Env(params={"OutputFlag": 0})
    try:
        batchid = tagged_lp(env).optimizeBatch()
        with vz.Batch(batchid) as b:  # env None: the default environment
            assert b._uenv is not env and isinstance(b._uenv, vz.Env)
            assert wait_status(b) == VRX.BATCH_COMPLETED
    finally:
        vz.disposeDefaultEnv()
        env.dispose()
        assert lib.vrx_batch_idle_test(os.fsencode(default_store), 60.0) == 0
