"""A stored solution is checked against the size and checksum recorded when
it was stored: one cut short, changed or gone is refused with
VRX.ERROR_FILE_READ and a text naming the job and what is wrong, never
handed back as the job's JSON (or as a text the module cannot decode)."""
import json

import pytest
import vivazade as vz

from batchjobs import wait_status
from batchlib import is_local, needs_hooks

pytestmark = needs_hooks

VRX = vz.VRX
N = 2500  # variables: a JSON solution over 64 KiB, stored apart from the job's state


def large_job(env):
    """max sum c_j x_j, sum x_j <= N - 1, 0 <= x <= 1 (by hand: every x at 1
    but one of cost 1, objective sum c - 1); its ID once completed."""
    m = vz.Model(env=env)
    cost = [j % 7 + 1 for j in range(N)]
    x = [m.addVar(ub=1.0, obj=c) for c in cost]
    m.addConstr(vz.quicksum(x) <= N - 1)
    m.ModelSense = VRX.MAXIMIZE
    m.update()
    for j, v in enumerate(x):
        v.VTag = f"x{j}"
    batchid = m.optimizeBatch()
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        doc = json.loads(b.getJSONSolution())
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(sum(cost) - 1)
    return batchid


def damage(store, batchid, how):
    """Damages the stored solution of the job as a disk, a person or a
    tool could: cut short, one byte changed to one no UTF-8 text holds, or
    removed."""
    if is_local(store):
        path = store / "jobs" / batchid / "solution.json"
        data = path.read_bytes()
        if how == "cut":
            path.write_bytes(data[:len(data) // 2])
        elif how == "changed":
            path.write_bytes(data[:100] + b"\xff" + data[101:])
        else:
            path.unlink()
        return
    if how == "cut":  # the JSON cut short before what the row holds after it
        store.sql("UPDATE velrix_solutions SET data = substring(data from 1 for 1000) ||"
                  " substring(data from position('\\x00'::bytea in data)) WHERE id = $1", batchid)
    elif how == "changed":
        store.sql("UPDATE velrix_solutions SET data = set_byte(data, 100, 255) WHERE id = $1",
                  batchid)
    else:
        store.sql("DELETE FROM velrix_solutions WHERE id = $1", batchid)


@pytest.mark.parametrize("how, what", [
    ("cut", "bytes where"),
    ("changed", "checksum"),
    ("gone", "missing"),
])
def test_a_damaged_or_missing_solution_is_refused_with_the_job_named(env, store, tmp_path,
                                                                     how, what):
    batchid = large_job(env)
    damage(store, batchid, how)
    target = tmp_path / "solution.json"
    with vz.Batch(batchid, env) as b:
        b.update()
        assert b.BatchStatus == VRX.BATCH_COMPLETED
        for read in (b.getJSONSolution, lambda: b.writeJSONSolution(str(target))):
            with pytest.raises(vz.VelrixError) as e:
                read()
            assert e.value.errno == VRX.ERROR_FILE_READ
            assert batchid in str(e.value) and what in str(e.value), str(e.value)
    assert not target.exists()


@pytest.mark.parametrize("store", ["local"], indirect=True)
@pytest.mark.parametrize("cut, what", [(20, "bytes where"), (0, "not UTF-8 text")])
def test_a_damaged_small_solution_kept_with_the_state_is_refused_with_the_job_named(
        env, store, cut, what):
    from batchjobs import tagged_lp
    batchid = tagged_lp(env).optimizeBatch()
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        state = store / "jobs" / batchid / "state"
        data = state.read_bytes()
        # cut short, or its last byte (a closing brace) one no UTF-8 text holds
        state.write_bytes(data[:-cut] if cut else data[:-1] + b"\xff")
        with pytest.raises(vz.VelrixError) as e:
            b.getJSONSolution()
        assert e.value.errno == VRX.ERROR_FILE_READ
        assert batchid in str(e.value) and what in str(e.value), str(e.value)
