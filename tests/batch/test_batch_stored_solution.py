"""A stored solution is served only when it is whole and the job's own: its
record names the job, its size and a checksum over the job's ID and every
byte.  One cut short, changed, without a sound record, gone, or another
job's is refused with VRX.ERROR_FILE_READ and "The stored solution of batch
job ID ..." saying what is wrong, never handed back as the job's JSON."""
import json

import pytest
import vivazade as vz

from batchjobs import tagged_lp, wait_status
from batchlib import local_only, needs_hooks

pytestmark = needs_hooks

VRX = vz.VRX
N = 2500  # variables: a JSON solution over 64 KiB, stored apart from the job's state


def small_job(env):
    """The tagged LP's job, completed (its JSON checked against the optimum
    2.8 worked out by hand); its ID."""
    batchid = tagged_lp(env).optimizeBatch()
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == VRX.BATCH_COMPLETED
        doc = json.loads(b.getJSONSolution())
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
    return batchid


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


def assert_refused(env, batchid, what, tmp_path):
    """Both reads of the COMPLETED job's solution fail with FILE_READ, the
    job named and `what` said; no file is written."""
    target = tmp_path / "read.json"
    with vz.Batch(batchid, env) as b:
        b.update()
        assert b.BatchStatus == VRX.BATCH_COMPLETED
        for read in (b.getJSONSolution, lambda: b.writeJSONSolution(str(target))):
            with pytest.raises(vz.VelrixError) as e:
                read()
            assert e.value.errno == VRX.ERROR_FILE_READ
            text = str(e.value)
            assert f"The stored solution of batch job {batchid} " in text and what in text, text
    assert not target.exists()


# Damage to what a record covers: the JSON text `doc` and its record "ID BYTES SUM".

def objval_digit_changed(doc):
    at = doc.index(b'"ObjVal": ') + len(b'"ObjVal": ')
    assert doc[at:at + 1] == b"2"  # 2.8
    return doc[:at] + b"3" + doc[at + 1:]


def cut_with_length_mended(doc, record):
    """The JSON cut short and its record's size made to match the cut."""
    owner, _, total = record.split(b" ")
    cut = doc[:-20]
    return cut, b" ".join([owner, str(len(cut)).encode(), total])


def split_state(state):
    """A state's text: the lines before the solution's record, the record's
    line and what follows it."""
    at = state.index(b"\nsolution") + 1
    end = state.index(b"\n", at)
    return state[:at], state[at:end], state[end + 1:]


def damage_small_state(state, how):
    head, line, doc = split_state(state)
    key, record = line.split(b" ", 1)
    assert key == b"solution"
    if how == "digit":
        return head + line + b"\n" + objval_digit_changed(doc)
    if how == "cut, length mended":
        doc, record = cut_with_length_mended(doc, record)
        return head + key + b" " + record + b"\n" + doc
    if how == "cut":
        return state[:-20]
    if how == "record cut":
        return head + line[:-10]
    if how == "record garbled":
        return head + line[:-16] + b"zz" * 8 + b"\n" + doc
    if how == "record key changed":
        return head + b"solutiom " + record + b"\n" + doc
    assert how == "record and solution gone"
    return head


@local_only
@pytest.mark.parametrize("how, what", [
    ("digit", "checksum differs"),
    ("cut, length mended", "checksum differs"),
    ("cut", "bytes where"),
    ("record cut", "record of job, size and checksum is malformed"),
    ("record garbled", "record of job, size and checksum is malformed"),
    ("record key changed", "holds no record"),
    ("record and solution gone", "holds no record"),
])
def test_a_damaged_solution_kept_with_the_state_is_refused(env, store, tmp_path, how, what):
    batchid = small_job(env)
    state = store / "jobs" / batchid / "state"
    state.write_bytes(damage_small_state(state.read_bytes(), how))
    assert_refused(env, batchid, what, tmp_path)


def damage_large(folder, how, tmp_path):
    state, path = folder / "state", folder / "solution.json"
    head, line, rest = split_state(state.read_bytes())
    assert line.startswith(b"solution.json ") and rest == b""
    data = path.read_bytes()
    if how in ("cut", "record gone, cut", "record key changed, cut"):
        path.write_bytes(data[:len(data) // 2])
    if how == "changed":
        at = data.index(b'"ObjVal": ') + len(b'"ObjVal": ')
        path.write_bytes(data[:at] + (b"1" if data[at:at + 1] != b"1" else b"2") + data[at + 1:])
    if how in ("record gone, cut", "record and file gone"):
        state.write_bytes(head)
    if how == "record key changed, cut":
        state.write_bytes(head + line.replace(b"solution.json ", b"solution.jsom ") + b"\n")
    if how in ("gone", "record and file gone", "a folder", "a link"):
        path.unlink()
    if how == "a folder":
        path.mkdir()
    if how == "a link":  # to a whole copy elsewhere: a link is never followed
        (tmp_path / "elsewhere.json").write_bytes(data)
        path.symlink_to(tmp_path / "elsewhere.json")


@local_only
@pytest.mark.parametrize("how, what", [
    ("cut", "bytes where"),
    ("changed", "checksum differs"),
    ("record gone, cut", "holds no record"),
    ("record key changed, cut", "holds no record"),
    ("record and file gone", "holds no record"),
    ("gone", "is missing: its file solution.json is gone"),
    ("a folder", "solution.json is a folder"),
    ("a link", "solution.json is a symbolic link"),
])
def test_a_damaged_solution_kept_apart_is_refused(env, store, tmp_path, how, what):
    batchid = large_job(env)
    damage_large(store / "jobs" / batchid, how, tmp_path)
    assert_refused(env, batchid, what, tmp_path)


def damage_row(data, how):
    """A row's bytes, the JSON then a NUL and its record, damaged."""
    doc, record = data.split(b"\0")
    if how == "cut before its NUL":
        return data[:100]
    if how == "cut inside its record":
        return data[:-5]
    if how == "NUL made a space":
        return doc + b" " + record
    if how == "empty":
        return b""
    if how == "digit":
        return objval_digit_changed(doc) + b"\0" + record
    if how == "cut, length mended":
        doc, record = cut_with_length_mended(doc, record)
        return doc + b"\0" + record
    assert how == "record garbled"
    return doc + b"\0" + record[:-16] + b"zz" * 8


@pytest.mark.parametrize("store", ["postgresql"], indirect=True)
@pytest.mark.parametrize("how, what", [
    ("cut before its NUL", "has no record of its job, size and checksum"),
    ("cut inside its record", "record of job, size and checksum is malformed"),
    ("NUL made a space", "has no record of its job, size and checksum"),
    ("empty", "has no record of its job, size and checksum"),
    ("digit", "checksum differs"),
    ("cut, length mended", "checksum differs"),
    ("record garbled", "record of job, size and checksum is malformed"),
    ("null", "holds no data"),
    ("gone", "is missing: its row in velrix_solutions is gone"),
])
def test_a_damaged_database_row_is_refused(env, store, tmp_path, how, what):
    batchid = small_job(env)
    if how == "null":
        store.sql("UPDATE velrix_solutions SET data = NULL WHERE id = $1", batchid)
    elif how == "gone":
        store.sql("DELETE FROM velrix_solutions WHERE id = $1", batchid)
    else:
        data = store.sql("SELECT data FROM velrix_solutions WHERE id = $1", batchid,
                         binary=True)[0][0]
        store.sql("UPDATE velrix_solutions SET data = $2 WHERE id = $1", batchid,
                  damage_row(bytes(data), how))
    assert_refused(env, batchid, what, tmp_path)


def swap(a, b):
    """Swaps two files' contents (each whole, as a restore or a tool that
    mixed up two jobs would)."""
    da, db = a.read_bytes(), b.read_bytes()
    a.write_bytes(db)
    b.write_bytes(da)


@pytest.mark.parametrize("store, what", [
    ("local", "state"),
    ("local", "state and solution.json"),
    ("postgresql", "row"),
], indirect=["store"])
def test_another_jobs_solution_is_refused_naming_whose_it_is(env, store, tmp_path, what):
    make = small_job if what == "state" else large_job
    a, b = make(env), make(env)
    if what == "row":
        store.sql("UPDATE velrix_solutions s SET data = o.data FROM velrix_solutions o"
                  " WHERE s.id IN ($1, $2) AND o.id IN ($1, $2) AND o.id <> s.id", a, b)
    else:
        for name in what.split(" and "):
            swap(store / "jobs" / a / name, store / "jobs" / b / name)
    assert_refused(env, a, f"is not this job's: it was stored for batch job {b}", tmp_path)
    assert_refused(env, b, f"is not this job's: it was stored for batch job {a}", tmp_path)
