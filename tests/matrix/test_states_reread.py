"""The index states behind the array attribute operations of MVar and
MConstr after the elements changed between two operations: a second read
sees every change a first read could have kept stale (the first read of each
case runs before the change)."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX


def states(h):
    return [e.__dict__["_colno" if isinstance(e, vz.Var) else "_rowno"] for e in h.tolist()]


@pytest.fixture
def six(model):
    m = model()
    vs = [m.addVar(lb=i, ub=10 + i, name=f"v{i}") for i in range(6)]
    m.update()
    return m, vs


def renumber(m, vs, x):
    m.remove(vs[0])
    m.update()


def pending_removal(m, vs, x):
    m.remove(vs[2])


def field_store(m, vs, x):
    vs[3]._colno = 1


def dict_store(m, vs, x):
    vs[4].__dict__["_colno"] = 0


def cell_replaced(m, vs, x):
    x._vararr[1] = vs[5]


def cell_swapped_in_place(m, vs, x):
    a = x._vararr
    a[0], a[1] = a[1], a[0]


@pytest.mark.parametrize("change", [renumber, pending_removal, field_store, dict_store,
                                    cell_replaced, cell_swapped_in_place])
def test_mvar_reads_states_again_after_a_change(six, change):
    m, vs = six
    x = vz.MVar.fromlist(vs[1:])
    before = x.getAttr("LB").tolist()
    assert before == [1.0, 2, 3, 4, 5] and x._idxarr().tolist() == [1, 2, 3, 4, 5]
    change(m, vs, x)
    assert x._idxarr().tolist() == [e._colno for e in x.tolist()]
    st = x._idxarr().tolist()
    if all(s >= 0 for s in st):
        assert x.LB.tolist() == [e.LB for e in x.tolist()]
    if all(s >= 0 for s in st) and len(set(st)) == len(st):
        x.UB = np.arange(20.0, 25.0)
        m.update()
        assert [e.UB for e in x.tolist()] == list(np.arange(20.0, 25.0))


def test_a_dictionary_taken_before_the_first_read_changes_the_state_later(six):
    m, vs = six
    d = vs[2].__dict__
    x = vz.MVar.fromlist(vs)
    assert x._idxarr().tolist() == [0, 1, 2, 3, 4, 5]
    assert x.UB.tolist() == [10.0, 11, 12, 13, 14, 15]
    d["_colno"] = 5
    assert x._idxarr().tolist() == [0, 1, 5, 3, 4, 5]
    assert x.UB.tolist() == [10.0, 11, 15, 13, 14, 15]


def test_an_element_of_another_model_put_in_the_array_is_refused(six, model):
    m, vs = six
    other = model()
    y = other.addVar()
    other.update()
    x = vz.MVar.fromlist(vs)
    x.LB = 1.0
    x._vararr[3] = y
    with pytest.raises(vz.VelrixError) as e:
        x.LB = 2.0
    assert e.value.errno == VRX.ERROR_NOT_IN_MODEL and "Variable not in model" in str(e.value)
    m.update()
    assert [v.LB for v in vs] == [1.0] * 6


@pytest.mark.parametrize("view", ["whole", "strided"])
def test_mconstr_over_a_given_array_follows_it(six, view):
    m, vs = six
    cs = [m.addLConstr(vs[0], "<", float(i)) for i in range(8)]
    m.update()
    arr = np.array(cs, dtype=object)
    given = arr if view == "whole" else arr[::2]
    h = vz.MConstr(given)
    want = [float(i) for i in range(8)][:: 1 if view == "whole" else 2]
    assert h.getAttr("RHS").tolist() == want
    arr[0], arr[2] = arr[2], arr[0]  # the handle holds the array it was given
    want[0], want[1 if view == "strided" else 2] = want[1 if view == "strided" else 2], want[0]
    assert h.getAttr("RHS").tolist() == want
    assert h._idxarr().tolist() == states(h)
    h.setAttr("RHS", np.arange(len(want), dtype=float))
    m.update()
    assert [c.RHS for c in given.tolist()] == list(range(len(want)))


def test_mconstr_after_removals_and_an_update(six):
    m, vs = six
    cs = [m.addLConstr(vs[0], "<", float(i)) for i in range(5)]
    m.update()
    h = vz.MConstr.fromlist(cs[1:])
    assert h.getAttr("RHS").tolist() == [1.0, 2, 3, 4]
    m.remove(cs[0])
    m.update()
    assert h._idxarr().tolist() == [0, 1, 2, 3]
    assert h.getAttr("RHS").tolist() == [1.0, 2, 3, 4]
    m.remove(cs[2])
    assert h._idxarr().tolist() == states(h) and h._idxarr().tolist()[1] < -1
