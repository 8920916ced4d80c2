"""Removals sent by `update`: what the registry and the library hold after
an update, a refused deletion, a failed library update, and updates from
inside the library's calls into Python.  Each result is checked against what
the removals leave, worked out from the model's own names."""
import ctypes
import shutil
import subprocess
import sys

import pytest
import vivazade as vz
from cbmodel import mip  # noqa: F401
from solvermodel import SolverModel, lib

OUT_OF_MEMORY, IN_PROGRESS = 10001, 10017
# A fault-injection hook that only a test build of the library carries.
update_fault = getattr(lib, "vrx_update_fault_test", None)
if update_fault is not None:
    update_fault.argtypes = [ctypes.c_int]
    update_fault.restype = None
needs_fault_hook = pytest.mark.skipif(
    update_fault is None, reason="the library is not a test build (no vrx_update_fault_test)")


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
def test_update_drops_the_removed_and_renumbers_the_rest(dvars, drows, mode, adds):
    s, m = model()
    m.Params.UpdateMode = mode
    v, c = m.getVars(), m.getConstrs()
    new = [m.addVar(name=f"n{i}") for i in range(adds)]
    # Removed one at a time, in the order given, some twice.
    for i in dvars:
        m.remove(v[i])
    m.remove([c[i] for i in drows] + [v[i] for i in dvars[:1]])
    m.update()
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in dvars] + [x.VarName for x in new],
                   [f"c{i}" for i in range(6) if i not in drows])
    assert all(v[i]._colno == -2 for i in dvars) and all(c[i]._rowno == -2 for i in drows)
    # A second cycle over the renumbered lists.
    left = m.getVars()
    if left:
        m.remove(left[-1])
        m.update()
        check_registry(s, m, [x.VarName for x in left[:-1]], names(m)[1])
    close(s, m)


@pytest.mark.parametrize("raw", ["own", "other", "noted"])
def test_pending_state_written_raw_is_deleted_like_one_remove_gave(raw):
    # A pending state written straight into a field (not by remove): its own
    # position, another kept variable's, or that of a variable remove
    # marked too (one element named twice).
    s, m = model()
    v = m.getVars()
    m.remove([v[2], v[8]])
    target = {"own": 5, "other": 10, "noted": 8}[raw]
    v[5]._colno = -target - 3
    if raw == "noted":
        # The library deletes x8 once: the registry drops two handles for it.
        with pytest.raises(vz.VelrixError, match="registry holds 9") as e:
            m.update()
        assert e.value.errno == vz.VRX.ERROR_INTERNAL and s.count("NumVars") == 10
        close(s, m)
        return
    m.update()
    # The library deleted x2, x8 and the element the raw state names; the
    # list dropped v2, v8 and v5, and renumbered the rest in order.
    left = [f"x{i}" for i in range(12) if i not in (2, 8, target)]
    check_registry(s, m, left, [f"c{i}" for i in range(6)])
    assert [h for h in m.getVars()] == [v[i] for i in range(12) if i not in (2, 5, 8)]
    close(s, m)


def test_pending_state_beyond_the_model_is_refused_before_anything_is_sent():
    s, m = model()
    v = m.getVars()
    m.remove(v[1])
    v[3]._colno = -103
    before = [h._colno for h in v]
    with pytest.raises(vz.VelrixError, match="position 100") as e:
        m.update()
    assert e.value.errno == vz.VRX.ERROR_INTERNAL
    assert [h._colno for h in v] == before and s.count("NumVars") == 12
    v[3]._colno = 3
    m.update()
    check_registry(s, m, [f"x{i}" for i in range(12) if i != 1], [f"c{i}" for i in range(6)])
    close(s, m)


def test_failed_library_update_leaves_kept_handles_where_the_library_has_them(refused_update):
    s, m = model()
    v, c = m.getVars(), m.getConstrs()
    m.remove([v[3], v[0], c[2]])
    assert refused_update(m).errno == OUT_OF_MEMORY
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


def test_refused_deletion_marks_only_the_deletions_sent():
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


def test_handles_of_other_classes_are_renumbered_alike():
    # A handle whose field only attribute access reaches, beside plain ones.
    class MyVar(vz.Var):
        pass

    s, m = model()
    v = m.getVars()
    mine = MyVar(m._cmodel, 7)
    m._Model__vars[7] = mine
    m.remove([v[2], v[9]])
    m.update()
    assert mine._colno == 6 and v[8]._colno == 7
    check_registry(s, m, [f"x{i}" for i in range(12) if i not in (2, 9)],
                   [f"c{i}" for i in range(6)])
    close(s, m)


def test_removed_handles_are_released_by_update_and_dispose():
    s, m = model()
    h, g = m.getVars()[3], m.getVars()[4]
    base = sys.getrefcount(h)
    m.remove([h, g])
    m.update()
    assert h._colno == -2
    assert sys.getrefcount(h) == base - 1  # the list let it go; nothing else holds it
    g2 = m.getVars()[5]
    base = sys.getrefcount(g2)
    m.remove(g2)
    m.dispose()
    assert sys.getrefcount(g2) == base - 1
    lib.VRXfreeenv(s.env)


def test_updates_inside_library_calls(mip):
    # Inside a solve's callback the model is solving: refused.  Inside the
    # log of a solve, another model's update goes through.
    x = mip.getVars()[0]
    s, m = model()
    seen = []

    y = mip.getVars()[1]

    def cb(model, where):
        if not seen:
            model.remove(x)
            with pytest.raises(vz.VelrixError) as e:
                model.update()
            # Refused after its walk: y keeps the position it had.
            seen.append((e.value.errno, x._colno, y._colno))

    mip.optimize(cb)
    assert seen == [(IN_PROGRESS, -3, 1)]
    seen[0] = IN_PROGRESS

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
    assert seen == [IN_PROGRESS, 11]
    check_registry(s, m, [f"x{i}" for i in range(1, 12)], [f"c{i}" for i in range(6)])
    mip.update()  # the removal refused inside the callback is still pending
    assert mip.NumVars == 1 and x._colno == -2 and y._colno == 0
    close(s, m)


def test_update_runs_on_the_calling_thread_only():
    # The module starts no thread of its own and carries no switch for one.
    assert not hasattr(vz.Model, "_overlapupdates")
    if shutil.which("nm") is None:
        pytest.skip("no nm to list the extension module's imports")
    nm = subprocess.run(["nm", "-D", "--undefined-only", vz.__file__],
                        capture_output=True, text=True)
    if nm.returncode:
        pytest.skip("nm cannot read the extension module")
    assert "pthread_create" not in nm.stdout
