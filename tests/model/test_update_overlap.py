"""The update of a large model: the removals `remove` noted are sent first
and the library's update runs beside the walk over the lists.  The length
from which that path is taken is lowered through a test hook, so small
models take it here; each result is checked against what the removals
leave, worked out from the model's own names."""
import sys

import pytest
import vivazade as vz
from cbmodel import mip  # noqa: F401
from solvermodel import SolverModel, lib
from vrxlib import NO_HOOKS, TEST_HOOKS

OUT_OF_MEMORY, IN_PROGRESS = 10001, 10017
if TEST_HOOKS:
    lib.vrx_update_fault_test.argtypes = [__import__("ctypes").c_int]
    lib.vrx_update_fault_test.restype = None


def paths():
    """(overlapped, finished the plain way, library update without a thread)."""
    return vz.Model._overlapupdates(None)[1:]


@pytest.fixture(params=[0, 1], ids=["thread", "no-thread"])
def overlap(request):
    """Every update with removals pending takes the overlapped path; with
    the worker thread available or "not startable"."""
    before = vz.Model._overlapupdates(None, 0, request.param)[0]
    yield request.param
    vz.Model._overlapupdates(None, before, 0)
    if TEST_HOOKS:
        lib.vrx_update_fault_test(0)


def model(nvars=12, nrows=6):
    s = SolverModel(nvars, nrows)
    return s, vz.Model(cmodel=s.capsule)


def close(s, m):
    m.dispose()
    lib.VRXfreeenv(s.env)


def names(m):
    return [v.VarName for v in m.getVars()], [c.ConstrName for c in m.getConstrs()]


def check_registry(s, m, var_names, row_names):
    """The lists hold exactly the solver's elements, in its order, each
    handle at its position."""
    assert names(m) == (var_names, row_names)
    assert [v._colno for v in m.getVars()] == list(range(len(var_names)))
    assert [c._rowno for c in m.getConstrs()] == list(range(len(row_names)))
    assert (s.count("NumVars"), s.count("NumConstrs")) == (len(var_names), len(row_names))


@pytest.mark.parametrize("dvars, drows, mode, adds", [
    ([0, 5, 11], [], 0, 0),           # first, middle and last variable
    ([], [0, 3], 0, 0),               # constraints alone
    ([1, 2, 3, 9], [5, 1], 0, 2),     # both lists, removed out of order, adds pending
    ([4, 7], [2], 1, 2),              # adds placed at once (update mode 1)
    (list(range(12)), [], 0, 0),      # every variable
])
def test_overlapped_update_gives_the_plain_registry(overlap, dvars, drows, mode, adds):
    s, m = model()
    m.Params.UpdateMode = mode
    v, c = m.getVars(), m.getConstrs()
    new = [m.addVar(name=f"n{i}") for i in range(adds)]
    # Removed one at a time, in the order given, some twice.
    for i in dvars:
        m.remove(v[i])
    m.remove([c[i] for i in drows] + [v[i] for i in dvars[:1]])
    before = paths()
    m.update()
    after = paths()
    assert after[0] == before[0] + 1 and after[1] == before[1]
    assert after[2] == before[2] + overlap
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in dvars] + [x.VarName for x in new],
                   [f"c{i}" for i in range(6) if i not in drows])
    assert all(v[i]._colno == -2 for i in dvars) and all(c[i]._rowno == -2 for i in drows)
    # A second cycle over the renumbered lists.
    left = m.getVars()
    if left:
        m.remove(left[-1])
        m.update()
        assert paths()[0] == before[0] + 2
        check_registry(s, m, [x.VarName for x in left[:-1]], names(m)[1])
    close(s, m)


@pytest.mark.parametrize("raw", [
    "own",        # the pending state remove would give: its own position
    "other",      # the position of another kept variable
    "noted",      # the position of a variable removed by remove
])
def test_pending_state_written_raw_is_deleted_as_the_plain_update_does(overlap, raw):
    # Twin models: the plain update's result is the reference; on the
    # overlapped path the walk finds a pending handle `remove` did not note.
    results = []
    for threshold in (10 ** 9, 0):
        vz.Model._overlapupdates(None, threshold)
        s, m = model()
        v = m.getVars()
        m.remove([v[2], v[8]])
        target = {"own": 5, "other": 10, "noted": 8}[raw]
        v[5]._colno = -target - 3
        before = paths()
        try:
            m.update()
            error = None
        except vz.VelrixError as e:
            error = str(e)
        used = [a - b for a, b in zip(paths(), before)]
        results.append((error, names(m), [h._colno for h in v], s.count("NumVars"),
                        [x._colno for x in m.getVars()]))
        if threshold == 0:
            assert used[:2] == [0, 1]  # noted deletions sent, then finished the plain way
        close(s, m)
    assert results[0] == results[1]
    if raw == "own":
        assert results[1][0] is None
        assert results[1][1][0] == [f"x{i}" for i in range(12) if i not in (2, 5, 8)]
        assert results[1][4] == list(range(9))
    if raw == "noted":  # one element named twice: the registry holds one handle too few
        assert "registry holds 9" in results[1][0]


def test_pending_state_beyond_the_model_raises_with_the_registry_standing(overlap):
    # Found only by the walk, after the noted deletion went through: the
    # update raises as the plain one does, and every kept handle names the
    # element the library now has at its position.
    s, m = model()
    v = m.getVars()
    m.remove(v[1])
    v[3]._colno = -103
    with pytest.raises(vz.VelrixError, match="position 100") as e:
        m.update()
    assert e.value.errno == vz.VRX.ERROR_INTERNAL
    assert v[1]._colno == -2 and v[3]._colno == -103 and s.count("NumVars") == 11
    for i, h in enumerate(v):
        if h._colno >= 0:
            assert h.VarName == f"x{i}"
    v[3]._colno = 2
    m.update()
    check_registry(s, m, [f"x{i}" for i in range(12) if i != 1], [f"c{i}" for i in range(6)])
    close(s, m)


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
def test_failed_library_update_leaves_the_walk_undone(overlap):
    s, m = model()
    v, c = m.getVars(), m.getConstrs()
    m.remove([v[3], v[0], c[2]])
    lib.vrx_update_fault_test(1)
    with pytest.raises(vz.VelrixError) as e:
        m.update()
    lib.vrx_update_fault_test(0)
    assert e.value.errno == OUT_OF_MEMORY
    # The deletions stay queued in the library: the handles are removed,
    # every kept one keeps its position, and the library still has them all.
    assert (v[0]._colno, v[3]._colno, c[2]._rowno) == (-2, -2, -2)
    assert [h._colno for i, h in enumerate(v) if i not in (0, 3)] == [1, 2] + list(range(4, 12))
    assert m._Model__vars == v and (s.count("NumVars"), s.count("NumConstrs")) == (12, 6)
    assert [h.VarName for i, h in enumerate(v) if i not in (0, 3)] == \
        [f"x{i}" for i in range(12) if i not in (0, 3)]
    m.update()
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in (0, 3)],
                   [f"c{i}" for i in range(6) if i != 2])
    close(s, m)


def test_refused_deletion_marks_only_the_deletions_sent(overlap):
    s, m = model()
    v = m.getVars()
    extra = vz.Var(m._cmodel, 12)  # a handle the solver has no variable for
    m._Model__vars.append(extra)
    m.remove([extra, v[4], v[1]])
    with pytest.raises(vz.VelrixError) as e:
        m.update()
    assert e.value.errno not in (0, vz.VRX.ERROR_INTERNAL)
    # Sent in list order: v[1] and v[4] went through, the extra was refused.
    assert (v[1]._colno, v[4]._colno, extra._colno) == (-2, -2, -15)
    assert [h._colno for i, h in enumerate(v) if i not in (1, 4)] == \
        [0, 2, 3] + list(range(5, 12))
    assert s.count("NumVars") == 12
    del m._Model__vars[12]
    m.update()
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in (1, 4)],
                   [f"c{i}" for i in range(6)])
    close(s, m)


def test_handles_of_other_classes_finish_the_plain_way(overlap):
    # A handle the walk can only reach through attribute access: the
    # library's update has gone through by then.
    class MyVar(vz.Var):
        pass

    s, m = model()
    v = m.getVars()
    mine = MyVar(m._cmodel, 7)
    m._Model__vars[7] = mine
    m.remove([v[2], v[9]])
    before = paths()
    m.update()
    assert paths()[1] == before[1] + 1
    assert mine._colno == 6 and v[8]._colno == 7
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in (2, 9)],
                   [f"c{i}" for i in range(6)])
    close(s, m)


def test_notes_are_released_by_update_and_dispose(overlap):
    s, m = model()
    h, g = m.getVars()[3], m.getVars()[4]
    base = sys.getrefcount(h)
    m.remove([h, g])
    m.update()
    assert h._colno == -2
    assert sys.getrefcount(h) == base - 1  # the list let it go; no note holds it
    g2 = m.getVars()[5]
    base = sys.getrefcount(g2)
    m.remove(g2)
    m.dispose()
    assert sys.getrefcount(g2) == base - 1
    lib.VRXfreeenv(s.env)


def test_updates_inside_library_calls_stay_on_the_plain_path(mip, overlap):
    # Inside a solve's callback (the model is solving: refused as before)
    # and inside the log of a solve (another model: the plain path, since
    # the library may hold a model's entry lock while it logs).
    x = mip.getVars()[0]
    s, m = model()
    seen = []

    def cb(model, where):
        if not seen:
            model.remove(x)
            with pytest.raises(vz.VelrixError) as e:
                model.update()
            seen.append(e.value.errno)

    before = paths()
    mip.optimize(cb)
    assert seen == [IN_PROGRESS] and paths() == before

    class Log:
        def write(self, text):
            if not seen[1:]:
                m.remove(m.getVars()[0])
                m.update()
                seen.append(m.NumVars)

        def flush(self):
            pass

    mip.Params.OutputFlag = 1
    out, sys.stdout = sys.stdout, Log()
    try:
        mip.optimize()
    finally:
        sys.stdout = out
    assert seen == [IN_PROGRESS, 11] and paths() == before
    check_registry(s, m, [f"x{i}" for i in range(1, 12)], [f"c{i}" for i in range(6)])
    mip.update()  # the refused update took the notes: the plain path
    assert paths() == before and mip.NumVars == 1 and x._colno == -2
    close(s, m)
