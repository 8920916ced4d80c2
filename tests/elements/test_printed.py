"""Printed forms, hashing and sameAs of element handles."""
import pytest
import vivazade as vz
from solvermodel import SolverModel, lib

AWAIT = "*Awaiting Model Update*"


@pytest.fixture
def full():
    """3 variables, 2 rows (the second unnamed), 1 SOS, 1 quadratic and
    1 general constraint."""
    s = SolverModel(3, 1)
    s.add_row([(0, 1.0)], rhs=1.0)
    s.add_sos([0, 1])
    s.add_qconstr(0, 4.0, "q0")
    s.add_genconstr_max(2, [0, 1], "g0")
    s.update()
    yield s
    s.free()


@pytest.mark.parametrize("cls, state, text", [
    (vz.Var, -1, f"<velrix.Var {AWAIT}>"),
    (vz.Var, 3, f"<velrix.Var {AWAIT}>"),      # at the model's NumVars
    (vz.Var, -2, "<velrix.Var *Removed*>"),
    (vz.Var, -4, "<velrix.Var x1 (Removed)>"),
    (vz.Var, 2, "<velrix.Var x2>"),
    (vz.Constr, -1, f"<velrix.Constr {AWAIT}>"),
    (vz.Constr, 2, f"<velrix.Constr {AWAIT}>"),
    (vz.Constr, -2, "<velrix.Constr *Removed*>"),
    (vz.Constr, -3, "<velrix.Constr c0 (Removed)>"),
    (vz.Constr, 0, "<velrix.Constr c0>"),
    (vz.Constr, 1, "<velrix.Constr >"),
    (vz.QConstr, -1, "<velrix.QConstr Not Yet Added>"),
    (vz.QConstr, -2, "<velrix.QConstr Deleted>"),
    (vz.QConstr, -3, "<velrix.QConstr q0 (Deleted)>"),
    (vz.QConstr, 0, "<velrix.QConstr q0>"),
    (vz.SOS, -1, f"<velrix.SOS {AWAIT}>"),
    (vz.SOS, -2, "<velrix.SOS *Removed*>"),
    (vz.SOS, -7, "<velrix.SOS 4 (Removed)>"),
    (vz.SOS, 0, "<velrix.SOS 0>"),
    (vz.GenConstr, -1, f"<velrix.GenConstr {AWAIT}>"),
    (vz.GenConstr, -2, "<velrix.GenConstr *Removed*>"),
    (vz.GenConstr, -7, "<velrix.GenConstr 4 (Removed)>"),
    (vz.GenConstr, 3, "<velrix.GenConstr 3>"),
])
def test_printed_forms(full, cls, state, text):
    h = cls(full.capsule, state)
    assert repr(h) == text and str(h) == text


def test_positions_never_read_the_solver_for_removed_handles():
    # No model at all: the states that print without a name never need one.
    assert repr(vz.Var(None, -2)) == "<velrix.Var *Removed*>"
    assert repr(vz.SOS(object(), 5)) == "<velrix.SOS 5>"
    assert repr(vz.GenConstr(object(), -7)) == "<velrix.GenConstr 4 (Removed)>"


def test_safename(full):
    assert vz.Var(full.capsule, -1)._safename() == (AWAIT, True, False)
    assert vz.Var(full.capsule, -2)._safename() == ("*Removed*", False, True)
    assert vz.Var(full.capsule, -3)._safename() == ("x0", True, True)
    assert vz.Var(full.capsule, 1)._safename() == ("x1", False, False)


def solve(sm):
    lib.VRXoptimize.argtypes = [lib.VRXupdatemodel.argtypes[0]]
    assert lib.VRXoptimize(sm.ptr) == 0


def test_var_prints_its_value_when_the_model_has_a_solution():
    # minimize x0 + x1 + x2 with 0 <= x <= 10 and x1 >= 3: optimum (0, 3, 0).
    s = SolverModel(3)
    try:
        assert lib.VRXsetdblattrelement(s.ptr, b"LB", 1, 3.0) == 0
        s.update()
        assert repr(vz.Var(s.capsule, 1)) == "<velrix.Var x1>"
        solve(s)
        assert repr(vz.Var(s.capsule, 1)) == "<velrix.Var x1 (value 3.0)>"
        assert repr(vz.Var(s.capsule, 0)) == "<velrix.Var x0 (value 0.0)>"
        assert repr(vz.Var(s.capsule, -4)) == "<velrix.Var x1 (Removed)>"

        class Unreadable(vz.Var):
            @property
            def X(self):
                raise RuntimeError("unreadable")

        assert repr(Unreadable(s.capsule, 1)) == "<velrix.Var x1>"
    finally:
        s.free()


def test_hash_rules(full):
    assert hash(vz.Var(full.capsule, 2)) == 2
    assert hash(vz.Var(full.capsule, 0)) == 0
    for state, text in [(-1, "Variable has not yet been added to the model"),
                        (3, "Variable has not yet been added to the model"),
                        (-2, "Variable was removed from the model"),
                        (-3, "Variable was removed from the model")]:
        with pytest.raises(vz.VelrixError, match=text) as e:
            hash(vz.Var(full.capsule, state))
        assert e.value.errno == 0
    v = vz.Var(full.capsule, 2)
    v._colno = 1  # renumbered by an update
    assert hash(v) == 1
    c = vz.Constr(full.capsule, 0)
    assert hash(c) == object.__hash__(c)


def test_same_as(full):
    cap = full.capsule
    Var, Constr = vz.Var, vz.Constr
    assert Var(cap, -1).sameAs(Var(cap, -1))
    assert Var(cap, -2).sameAs(Var(cap, -2))
    assert Var(None, -1).sameAs(Var(None, -1))
    assert Var(cap, 1).sameAs(Var(cap, 1)) and not Var(cap, 1).sameAs(Var(cap, 2))
    from solvermodel import capsule
    assert not Var(cap, 1).sameAs(Var(capsule(full.ptr.value), 1))
    tagged = Var(cap, 1)
    tagged._tag = 0
    assert not Var(cap, 1).sameAs(tagged)
    assert not Constr(cap, 1).sameAs(Var(cap, 1))
    assert Constr(cap, 0).sameAs(Constr(cap, 0))
    assert Var(cap, 0).sameAs(3) is False and Var(cap, 0).sameAs(None) is False


def test_count_methods(full):
    assert vz.Var(full.capsule, 0).__numcols__() == 3
    assert vz.Constr(full.capsule, 0).__numrows__() == 2
