"""The element registry, remove and update."""
import gc
import sys
import weakref

import numpy as np
import pytest
import vivazade as vz
from solvermodel import SolverModel, lib

# From CPython 3.12 on a collection that comes due during an allocation runs
# at the interpreter's next check between bytecodes, never inside a call
# into C: a finalizer can then run inside an add only through Python code
# the add calls (an argument's __float__, a name's __eq__).
_collector_inside_c = pytest.mark.skipif(
    sys.version_info >= (3, 12), reason="the collector runs only between bytecodes")
COLLECTOR = pytest.param("collector", marks=_collector_inside_c)


@pytest.fixture
def ten():
    """An adopted model: x0..x9, rows c0 (x0+x1), c1 (x1+x2), an SOS and a
    general constraint; the registry built."""
    s = SolverModel(10, 2)
    s.add_sos([0, 1])
    s.add_genconstr_max(2, [0, 1], "g0")
    s.update()
    m = vz.Model(cmodel=s.capsule)
    m.getVars()
    yield s, m
    m.dispose()
    lib.VRXfreeenv(s.env)


def names(m):
    return [v.VarName for v in m.getVars()]


def test_registry_built_from_counts_with_raised_collector_threshold(monkeypatch):
    s = SolverModel(3, 2)
    s.add_sos([0, 1])
    s.update()
    m = vz.Model(cmodel=s.capsule)
    seen = []
    base = vz.Var

    class Watching(base):
        def __init__(self, cmodel, colno):
            seen.append(gc.get_threshold()[0])
            super().__init__(cmodel, colno)

    old = gc.get_threshold()
    gc.set_threshold(2, old[1], old[2])
    try:
        monkeypatch.setattr(vz, "Var", Watching)
        vars_ = m.getVars()
        assert gc.get_threshold() == (2, old[1], old[2])
    finally:
        gc.set_threshold(*old)
        monkeypatch.setattr(vz, "Var", base)
    assert seen == [6, 6, 6]  # 3 + 2 + 1 elements during the build
    d = m.__dict__
    assert [v._colno for v in vars_] == [0, 1, 2] and all(type(v) is Watching for v in vars_)
    assert [c._rowno for c in d["_Model__constrs"]] == [0, 1]
    assert [h._sosno for h in d["_Model__sos"]] == [0]  # placed by the closing update
    assert (d["_Model__livevars"], d["_Model__liveconstrs"]) == (3, 2)
    assert all(v._cmodel is m._cmodel for v in vars_)
    assert m.getVars() is not vars_ and m.getVars() == vars_
    m.dispose()
    lib.VRXfreeenv(s.env)


def test_lookups_and_owns(ten):
    s, m = ten
    v0 = m._Model__getVar(0)
    assert v0 is m._Model__getVar(0) and m._Model__getVar(-1) is m.getVars()[-1]
    with pytest.raises(IndexError):
        m._Model__getVar(10)
    assert m._Model__getConstr(1).ConstrName == "c1"
    assert m._Model__getSOS(0)._sosno == 0 and m._Model__getGenConstr(0)._genconstrno == 0
    assert m._owns(v0) and not m._owns(vz.Var(object(), 0))
    from solvermodel import capsule
    assert not m._owns(vz.Var(capsule(s.ptr.value), 0))
    with pytest.raises(AttributeError):
        m._owns(3)
    assert m._Model__isAttrAvailable("NumVars") == 1
    assert m._Model__isAttrAvailable(b"ObjVal") == 0


def test_update_mode_is_read_once_per_cycle(ten):
    _, m = ten
    assert m._Model__getupdatemode() == 1
    m.Params.UpdateMode = 0
    assert m._Model__getupdatemode() == 1
    m.update()
    assert m._Model__updatemode == -1
    assert m._Model__getupdatemode() == 0


def test_remove_and_update_renumber(ten):
    s, m = ten
    v = m.getVars()
    for i in (2, 5, 7):
        m.remove(v[i])
    m.remove(v[5])  # twice: nothing more
    assert [v[i]._colno for i in (2, 5, 7)] == [-5, -8, -10]
    assert m._Model__delvars and m.getVars() == v  # still listed until the update
    assert v[5].VarName == "x5"  # read at its old position
    m.update()
    assert [v[i]._colno for i in (2, 5, 7)] == [-2, -2, -2]
    assert s.count("NumVars") == 7
    assert names(m) == ["x0", "x1", "x3", "x4", "x6", "x8", "x9"]
    assert [h._colno for h in m.getVars()] == list(range(7))
    assert m._Model__livevars == 7 and not m._Model__delvars
    m.remove(v[2])  # removed already: nothing, no error
    m.update()
    assert s.count("NumVars") == 7


@pytest.mark.parametrize("first, second", [
    ((0,), (8,)),
    ((9,), (0,)),
    ((0, 1, 2), (3, 4)),
    ((3, 4, 8, 9), (0, 5)),
    ((1, 3, 5, 7, 9), (0, 2, 4, 6, 8)),
    (tuple(range(10)), ()),
])
def test_two_removal_cycles_keep_positions_exact(ten, first, second):
    # The kept handles move down in place and take over the index objects of
    # the positions they land on: every field must equal its new position.
    s, m = ten
    v = m.getVars()
    m.remove([v[i] for i in first])
    m.update()
    kept = [i for i in range(10) if i not in first]
    assert names(m) == [f"x{i}" for i in kept]
    assert [h._colno for h in m.getVars()] == list(range(len(kept)))
    assert all(type(h._colno) is int for h in v)
    assert [v[i]._colno for i in first] == [-2] * len(first)
    m.remove([v[i] for i in second])
    m.update()
    left = [i for i in kept if i not in second]
    assert s.count("NumVars") == len(left) == m._Model__livevars
    assert names(m) == [f"x{i}" for i in left]
    assert [v[i]._colno for i in left] == list(range(len(left)))


def test_renumbering_reaches_handles_with_own_dicts_and_extra_fields(ten):
    # Handles whose attribute dictionary was asked for, or that carry fields
    # of the user's, are renumbered like the others.
    s, m = ten
    v = m.getVars()
    assert v[4].__dict__["_colno"] == 4 and v[9].__dict__["_colno"] == 9
    object.__setattr__(v[0], "tag", "first")
    object.__setattr__(v[6], "tag", "six")
    m.remove([v[1], v[5]])
    m.update()
    assert [h._colno for h in m.getVars()] == list(range(8))
    assert v[4].__dict__["_colno"] == 3 and v[9]._colno == 7 and v[6]._colno == 4
    assert (v[0].__dict__["tag"], v[6].__dict__["tag"]) == ("first", "six")
    assert names(m) == ["x0", "x2", "x3", "x4", "x6", "x7", "x8", "x9"]


def test_constraint_sos_and_general_removals(ten):
    s, m = ten
    c = m.getConstrs()
    sos, gen = m.getSOSs(), m.getGenConstrs()
    m.remove([c[0], {"a": sos[0]}, (gen[0],)])
    assert m.getSOSs() == [] and m.getGenConstrs() == []  # filtered at once
    assert c[0] in m.getConstrs()
    m.update()
    assert (s.count("NumConstrs"), s.count("NumSOS"), s.count("NumGenConstrs")) == (1, 0, 0)
    assert m.getConstrs()[0].ConstrName == "c1" and m.getConstrs()[0]._rowno == 0
    assert (c[0]._rowno, sos[0]._sosno, gen[0]._genconstrno) == (-2, -2, -2)


def test_sos_handle_at_removed_leaves_without_a_solver_call(ten):
    s, m = ten
    s.add_sos([3, 4])
    s.update()
    m2 = m  # the registry does not know the second set; add its handle by hand
    m2._Model__sos.append(vz.SOS(m._cmodel, -1))
    m.update()
    first = m._Model__sos[0]
    first._sosno = -2
    m.update()
    assert [h._sosno for h in m._Model__sos] == [0] and s.count("NumSOS") == 2


@pytest.mark.parametrize("item, text", [
    (3, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr"),
    (None, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr"),
    ("x0", "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr"),
    ({1, 2}, "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr"),
    (np.array([1]), "Item to be removed not a Var, Constr, SOS, QConstr, or GenConstr"),
    (vz.Var(object(), 0), "Item to be removed is not in model"),
    (vz.Var(None, -1), "Item to be removed is not in model"),
])
def test_remove_refusals(ten, item, text):
    _, m = ten
    with pytest.raises(vz.VelrixError, match=f"^{text}$") as e:
        m.remove(item)
    assert e.value.errno == -1


@pytest.mark.parametrize("cls, text", [
    (vz.Var, "Tried to remove a variable that does not exist"),
    (vz.Constr, "Tried to remove a constraint that does not exist"),
    (vz.SOS, "Tried to remove an SOS that does not exist"),
    (vz.QConstr, "Tried to remove a quadratic constraint that does not exist"),
    (vz.GenConstr, "Tried to remove a general constraint that does not exist"),
])
def test_remove_not_yet_added(ten, cls, text):
    _, m = ten
    with pytest.raises(vz.VelrixError, match=text):
        m.remove(cls(m._cmodel, -1))


def test_remove_collections(ten):
    s, m = ten
    v = m.getVars()
    m.remove([])
    m.remove(())
    m.remove({})
    m.remove((x for x in [v[0]]) if False else [])
    with pytest.raises(vz.VelrixError, match="not a Var"):
        m.remove(x for x in [v[0]])
    with pytest.raises(vz.VelrixError, match="not in model"):
        m.remove([v[1], [v[2]], vz.Var(object(), 3), v[4]])
    assert [h._colno for h in v[:5]] == [0, -4, -5, 3, 4]


def test_removed_handle_of_freed_model_stays_dead(ten):
    _, m = ten
    v = m.getVars()
    m.remove(v[9])
    m.update()
    m.dispose()
    # The removed handle keeps the dead capsule: no longer this (freed) model's.
    with pytest.raises(vz.VelrixError, match="is not in model"):
        m.remove(v[9])
    # Detached handles and the freed model both hold None: the state decides.
    with pytest.raises(vz.VelrixError, match="does not exist"):
        m.remove(v[0])


def test_update_without_pending_changes_and_unbuilt_registry():
    s = SolverModel(2)
    m = vz.Model(cmodel=s.capsule)
    s.add_vars(1)
    m.update()  # registry never built: only the solver update
    assert m.__dict__["_Model__vars"] is None and s.count("NumVars") == 3
    assert len(m.getVars()) == 3
    m.dispose()
    lib.VRXfreeenv(s.env)


def test_range_slack_handles_and_registry_mismatch(ten):
    s, m = ten
    s.add_range([(0, 1.0)], 1.0, 2.0, "r0")
    s.add_range([(1, 1.0)], 1.0, 2.0, "r1")
    m._Model__constrs.extend([vz.Constr(m._cmodel, 2), vz.Constr(m._cmodel, 3)])
    m._Model__newranges = 2
    m.update()
    assert m._Model__newranges == 0
    assert [h._colno for h in m.getVars()[-2:]] == [10, 11] and s.count("NumVars") == 12
    # A slack column the registry was not told of: the update says so.
    s.add_range([(2, 1.0)], 1.0, 2.0, "r2")
    m._Model__constrs.append(vz.Constr(m._cmodel, 4))
    with pytest.raises(vz.VelrixError, match="13 variables .* holds 12") as e:
        m.update()
    assert e.value.errno == vz.VRX.ERROR_INTERNAL


def test_bad_pending_position_is_refused_before_anything_is_sent(ten):
    s, m = ten
    v = m.getVars()
    m.remove(v[1])
    v[3]._colno = -103  # position 100: not in the model
    with pytest.raises(vz.VelrixError, match="position 100") as e:
        m.update()
    assert e.value.errno == vz.VRX.ERROR_INTERNAL
    assert s.count("NumVars") == 10 and v[1]._colno == -4
    v[3]._colno = 3
    m.update()
    assert s.count("NumVars") == 9 and names(m)[:3] == ["x0", "x2", "x3"]


def test_update_after_dispose(ten):
    _, m = ten
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m.update()


def states(handles, field="_colno"):
    return [getattr(h, field) for h in handles]


@pytest.mark.parametrize("kind, bad", [
    ("var", -103),
    ("var", -(2 ** 40) - 3),  # a position far past any model, two digits wide
    ("constr", -103),
    ("sos", -103),
])
def test_refused_update_leaves_every_state_as_it_was(ten, kind, bad):
    # The variable and constraint lists with pending removals are renumbered
    # in the same walk that finds the removals; a position found bad later
    # (in any list) must put every handle back as it was.
    s, m = ten
    v, c, sos = m.getVars(), m.getConstrs(), m.getSOSs()
    m.remove([v[1], v[6], c[0]])
    target = {"var": v[3], "constr": c[1], "sos": sos[0]}[kind]
    field = {"var": "_colno", "constr": "_rowno", "sos": "_sosno"}[kind]
    setattr(target, field, bad)
    before = (states(v), states(c, "_rowno"), states(sos, "_sosno"))
    with pytest.raises(vz.VelrixError, match=f"position {-bad - 3} ") as e:
        m.update()
    assert e.value.errno == vz.VRX.ERROR_INTERNAL
    assert (states(v), states(c, "_rowno"), states(sos, "_sosno")) == before
    assert all(type(x) is int for x in states(v))
    assert (s.count("NumVars"), s.count("NumConstrs")) == (10, 2)
    assert m._Model__vars == v and m._Model__delvars and m._Model__delconstrs
    setattr(target, field, {"var": 3, "constr": 1, "sos": 0}[kind])
    m.update()
    assert names(m) == ["x0", "x2", "x3", "x4", "x5", "x7", "x8", "x9"]
    assert states(m.getVars()) == list(range(8)) and states(m.getConstrs(), "_rowno") == [0]
    assert (s.count("NumVars"), s.count("NumConstrs")) == (8, 1)


def test_refused_deletion_undoes_the_renumbering_and_can_be_repeated(ten):
    # Two handles the solver does not have: deleting the second one fails
    # after the first deletion went through.
    s, m = ten
    v = m.getVars()
    extra = [vz.Var(m._cmodel, 10), vz.Var(m._cmodel, 11)]
    m._Model__vars.extend(extra)
    m.remove([v[1], extra[1]])
    with pytest.raises(vz.VelrixError) as e:
        m.update()
    assert e.value.errno not in (0, vz.VRX.ERROR_INTERNAL)
    # The deletion sent stands; every kept handle holds its old position.
    assert v[1]._colno == -2 and extra[1]._colno == -14
    assert states(v[2:]) == list(range(2, 10)) and extra[0]._colno == 10
    assert m._Model__vars == v + extra and m._Model__delvars
    del m._Model__vars[10:]
    m.update()  # the removed handle leaves the list without a second call
    assert s.count("NumVars") == 9 and v[1]._colno == -2
    assert names(m) == ["x0"] + [f"x{i}" for i in range(2, 10)]
    assert states(m.getVars()) == list(range(9))


@pytest.mark.parametrize("mode", [1, 0])
def test_remove_then_add_in_one_update(ten, mode):
    s, m = ten
    m.Params.UpdateMode = mode
    v = m.getVars()
    m.remove([v[2], v[5]])
    a = m.addVar(name="a")
    b = m.addVar(name="b")
    assert (a._colno, b._colno) == ((10, 11) if mode == 1 else (-1, -1))
    if mode == 1:
        m.remove(a)  # added in this cycle: deleted by the position its adding gave it
        assert a._colno == -13
    m.update()
    kept = [v[i] for i in (0, 1, 3, 4, 6, 7, 8, 9)]
    expect = kept + ([b] if mode == 1 else [a, b])
    assert all(x is y for x, y in zip(m.getVars(), expect)) and len(m.getVars()) == len(expect)
    assert states(expect) == list(range(len(expect)))
    assert names(m) == [x.VarName for x in expect] and s.count("NumVars") == len(expect)
    if mode == 1:
        assert a._colno == -2
    # Stale handles stay removed across later cycles; removing them again
    # does nothing.
    m.remove([v[2], v[5], v[0]])
    m.update()
    assert (v[2]._colno, v[5]._colno, v[0]._colno) == (-2, -2, -2)
    assert states(m.getVars()) == list(range(len(expect) - 1))
    assert s.count("NumVars") == len(expect) - 1


def test_fields_only_attribute_access_reaches_are_renumbered(ten):
    # An index field holding an int subclass, and a handle of a subclass,
    # take the general path; the result is the same.
    s, m = ten

    class Index(int):
        pass

    class MyVar(vz.Var):
        pass

    v = m.getVars()
    v[6]._colno = Index(6)
    mine = MyVar(m._cmodel, 8)
    m._Model__vars[8] = mine
    v[7].__dict__[1] = "a key that is not text"
    m.remove([v[1], v[4]])
    m.update()
    assert v[6]._colno == 4 and mine._colno == 6 and v[9]._colno == 7
    assert v[7]._colno == 5 and v[7].__dict__[1] == "a key that is not text"
    assert states(m.getVars()) == list(range(8))
    assert names(m) == ["x0", "x2", "x3", "x5", "x6", "x7", "x8", "x9"]


def test_range_slack_handles_follow_a_compacted_list(ten):
    s, m = ten
    v = m.getVars()
    s.add_range([(0, 1.0)], 1.0, 2.0, "r0")
    m._Model__constrs.append(vz.Constr(m._cmodel, 2))
    m._Model__newranges = 1
    m.remove([v[0], v[9]])
    m.update()
    slack = m.getVars()[-1]
    assert slack._colno == 8 and s.count("NumVars") == 9
    assert states(m.getVars()) == list(range(9)) and m._Model__newranges == 0
    assert names(m)[:8] == [f"x{i}" for i in range(1, 9)]


def test_adds_follow_each_models_registry(env):
    # Adds remember the registry fields of the model last added to; every
    # change of a model's fields must be seen by its next add.
    m1, m2 = vz.Model(env=env), vz.Model(env=env)
    a = [m1.addVar(), m2.addVar(), m1.addVar(), m2.addVar(), m2.addVar()]
    assert [x._colno for x in a] == [0, 0, 1, 1, 2]
    assert m1._Model__vars == [a[0], a[2]] and m2._Model__vars == [a[1], a[3], a[4]]
    m1.Params.UpdateMode = 0
    assert m1.addVar()._colno == 2  # the mode read in this cycle stays
    m1.update()
    assert m1.addVar()._colno == -1  # read again after the update
    replaced = list(m1._Model__vars)
    m1._Model__vars = replaced
    assert m1.addVar() is replaced[-1]
    m1._Model__updatemode = 1
    assert m1.addVar()._colno == len(replaced) - 1
    m2.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m2.addVar()
    m1.update()
    assert [x._colno for x in m1.getVars()] == list(range(len(replaced)))
    assert m1.NumVars == len(replaced)
    m1.dispose()


class Plain(vz.Model):
    pass


def _listed(mine):
    # A class member for the variable list (dispose's write goes nowhere).
    return property(lambda self: mine, lambda self, value: None)


def _class_gets_a_list_property(m, mine):
    # The class itself changes after the adds: the list field is now a class
    # member, read through the property.
    type(m)._Model__vars = _listed(mine)


def _dict_replaced(m, mine):
    m.__dict__ = dict(m.__dict__, _Model__vars=mine)


def _class_replaced(m, mine):
    class Other(vz.Model):
        _Model__vars = _listed(mine)
    m.__class__ = Other


@pytest.mark.parametrize("change", [_class_gets_a_list_property, _dict_replaced,
                                    _class_replaced])
def test_adds_see_a_changed_class_or_dictionary(env, change):
    # What adds remember of a model must not outlive a change of its class
    # or of which dictionary it has, though the dictionary's entries stay.
    class Mine(Plain):
        pass

    m = Mine(env=env)
    first = [m.addVar(), m.addVar()]
    mine = list(first)
    change(m, mine)
    x = m.addVar()
    assert mine == first + [x] and x._colno == 2
    c = m.addLConstr(x, "<", 1.0)
    assert m._Model__constrs == [c] and c._rowno == 0
    m.update()
    assert m.NumVars == 3 and m.NumConstrs == 1
    m.dispose()


@_collector_inside_c
def test_an_add_survives_a_finalizer_dropping_the_model_fields(env):
    # The collector may run while an add makes its new handle, and a
    # finalizer may then replace the model's registry list (its last
    # reference) and its _cmodel.  The handle is made before the add reads
    # anything of the model, so the add joins the list the finalizer left
    # and never touches the dropped one.
    m = vz.Model(env=env)
    first = m.addVar()
    cm = m._cmodel

    class Dropper:
        def __del__(self):
            m._Model__vars = []
            m._cmodel = cm

    add = m.addVar  # bound now: the call itself makes no tracked object
    old = gc.get_threshold()
    gc.collect()
    gc.disable()
    try:
        a, b = Dropper(), Dropper()
        a.other, b.other = b, a  # garbage only the collector frees
        del a, b
        gc.set_threshold(1)  # two tracked objects counted: the next one collects
        gc.enable()
        x = add()
    finally:
        gc.enable()
        gc.set_threshold(*old)
    assert m._Model__vars == [x]  # replaced before the add read it
    assert x._colno == 0 and x._cmodel is cm
    m._Model__vars = [first, x]
    m.update()
    assert m.NumVars == 2 and [v.index for v in m.getVars()] == [0, 1]
    m.dispose()


class _Trigger:
    """Runs `action` inside an add at a moment the add does not choose: a
    finalizer the collector runs when the add makes its first tracked
    object, or the lower bound's __float__.  `add(lb)` calls an add bound
    beforehand with plain positional arguments, so that the call itself
    makes no tracked object."""

    def __init__(self, how, action):
        self.how, self.run = how, action
        self.ran, self.error = False, None

    def action(self):
        self.ran = True
        try:
            self.run()
        except BaseException as e:  # a finalizer's exception is only printed
            self.error = e
            raise

    def call(self, add):
        try:
            return self._call(add)
        finally:
            assert self.ran and self.error is None, self.error

    def _call(self, add):
        trigger = self
        if self.how == "float":
            class Lower:
                def __float__(self):
                    trigger.action()
                    return 0.0

            return add(Lower())

        class Finalizer:
            def __del__(self):
                trigger.action()

        old = gc.get_threshold()
        gc.collect()
        gc.disable()
        try:
            f = Finalizer()
            f.cycle = f  # garbage only the collector frees
            del f
            gc.set_threshold(1)  # one tracked object counted: the next one collects
            gc.enable()
            return add(0.0)
        finally:
            gc.enable()
            gc.set_threshold(*old)


def _same(handles, expected):
    # Handles compared by identity: == between handles builds a constraint.
    return len(handles) == len(expected) and all(a is b for a, b in zip(handles, expected))


def _copy_list(m, seen):
    seen["old"] = m._Model__vars
    m._Model__vars = list(m._Model__vars)


def _add_inner(m, seen):
    seen["inner"] = m.addVar(name="inner")


def _remove_first(m, seen):
    m.remove(seen["first"])


def _update(m, seen):
    m.update()


@pytest.mark.parametrize("how", [COLLECTOR, "float"])
@pytest.mark.parametrize("action, names_after", [
    (_copy_list, ["first", "second", "outer"]),
    (_add_inner, ["first", "second", "inner", "outer"]),
    (_remove_first, ["second", "outer"]),
    (_update, ["first", "second", "outer"]),
])
@pytest.mark.parametrize("mode", [1, 0])
def test_code_run_during_an_add_leaves_the_registry_in_solver_order(env, how, action,
                                                                     names_after, mode):
    # Code an add cannot foresee (a finalizer, an argument's conversion)
    # changes the model or its registry in the middle of the add: the new
    # handle still lands where the library put its column, in the list the
    # model has, with the index state of the update mode in force.
    m = vz.Model(env=env)
    m.Params.UpdateMode = mode
    first = m.addVar(name="first")
    m.update()
    second = m.addVar(name="second")  # the next add finds everything read
    seen = {"first": first}
    add = m.addVar  # bound now: binding makes a tracked object
    x = _Trigger(how, lambda: action(m, seen)).call(lambda lb: add(lb, 1e100, 0.0, "C", "outer"))
    if "old" in seen:
        assert _same(seen["old"], [first, second])  # the dropped list got nothing
    vars_now = m._Model__vars
    assert vars_now[-1] is x
    assert x._colno == (len(vars_now) - 1 if mode == 1 else -1)
    m.update()
    got = m.getVars()
    assert [v.VarName for v in got] == names_after and got[-1] is x
    assert [v.index for v in got] == list(range(len(names_after))) == [v._colno for v in got]
    assert m.NumVars == len(names_after)
    if "inner" in seen:
        assert got[2] is seen["inner"]
    m.dispose()


@pytest.mark.parametrize("how", [COLLECTOR, "float"])
def test_code_run_during_a_row_add_leaves_the_rows_in_solver_order(env, how):
    # The same for a linear row: a finalizer's add lands before the row
    # whose handle was being made, in the list and in the library alike.
    m = vz.Model(env=env)
    x = m.addVar(name="x")
    m.addLConstr(x, "<", 1.0, "first")
    m.update()
    seen = {}

    def inner():
        seen["inner"] = m.addLConstr(x, ">", 0.0, "inner")

    add = m.addLConstr
    c = _Trigger(how, inner).call(lambda rhs: add(x, "<", rhs, "outer"))
    m.update()
    got = m.getConstrs()
    assert [r.ConstrName for r in got] == ["first", "inner", "outer"]
    assert got[1] is seen["inner"] and got[2] is c
    assert [r.index for r in got] == [0, 1, 2] and m.NumConstrs == 3
    m.dispose()


@pytest.mark.parametrize("mode", [1, 0])
def test_a_finalizer_run_while_a_family_is_added_keeps_solver_order(env, mode):
    # The objective's conversion leaves a young cycle with a finalizer that
    # adds a variable of its own; a collection between the family's library
    # call and its last handle would put that variable's handle among the
    # family's, each then naming the other's column.
    m = vz.Model(env=env)
    m.Params.UpdateMode = mode
    m.addVar(name="a")
    m.update()
    seen = {}

    class Finalizer:
        def __del__(self):
            seen["inner"] = m.addVar(name="inner")

    class Obj:
        def __float__(self):
            if not seen:
                f = Finalizer()
                f.cycle = f
                seen["made"] = True
            return 0.0

    old = gc.get_threshold()
    try:
        gc.set_threshold(1)
        xs = m.addVars(5, obj=Obj(), name="x")
    finally:
        gc.set_threshold(*old)
    gc.collect()
    assert "inner" in seen
    m.update()
    assert [xs[k].VarName for k in range(5)] == [f"x[{k}]" for k in range(5)]
    assert seen["inner"].VarName == "inner"
    got = m.getVars()
    assert [v.index for v in got] == list(range(7)) and got[1] is xs[0]
    assert [v.VarName for v in got] == ["a"] + [f"x[{k}]" for k in range(5)] + ["inner"]
    m.dispose()


@pytest.mark.parametrize("how", [COLLECTOR, "float", "name"])
def test_an_add_whose_model_is_disposed_meanwhile_is_refused(env, how):
    # Disposed of before the add reads the model, while its name is
    # compared (before the model is checked), or while its bounds convert
    # (after): the add says so, and the freed model is never handed on.
    m = vz.Model(env=env)
    m.addVar()
    add = m.addVar

    class Name(str):
        __hash__ = str.__hash__

        def __eq__(self, other):
            m.dispose()
            return False

    with pytest.raises(vz.VelrixError, match="^Model has already been freed$"):
        if how == "name":
            add(name=Name("n"))
        else:
            _Trigger(how, m.dispose).call(lambda lb: add(lb))
    with pytest.raises(vz.VelrixError, match="^Model has already been freed$"):
        m.NumVars


@pytest.mark.parametrize("name, add", [
    ("Var", lambda m, x, y: m.addVar()),
    ("Constr", lambda m, x, y: m.addLConstr(x, "<", 1.0)),
    ("SOS", lambda m, x, y: m.addSOS(vz.VRX.SOS_TYPE1, [x, y], [1, 2])),
])
def test_adds_make_the_module_class_of_the_moment(env, monkeypatch, name, add):
    # An add makes its handle of the class the module names at that moment,
    # however many adds came before with another.
    m = vz.Model(env=env)
    x, y = m.addVar(), m.addVar()
    base = getattr(vz, name)
    first = add(m, x, y)

    class Later(base):
        pass

    monkeypatch.setattr(vz, name, Later)
    second = add(m, x, y)
    monkeypatch.setattr(vz, name, base)
    third = add(m, x, y)
    assert [type(h) for h in (first, second, third)] == [base, Later, base]
    m.update()
    assert getattr(m, "Num" + name + ("s" if name != "SOS" else "")) == (5 if name == "Var" else 3)
    m.dispose()


def test_new_handles_follow_changes_of_their_class(env, monkeypatch):
    # Adds write a new handle's two fields straight into its values while
    # the class is as it was when they learnt where the fields go; a class
    # that gained a member of a field's name, or any other member, is
    # followed: the field is set through the member, as assignment does.
    m = vz.Model(env=env)
    cm = m._cmodel
    x = m.addVar()
    object.__setattr__(x, "_extra", "one more name in the class's key table")
    seen = []
    monkeypatch.setattr(vz.Var, "_colno", property(lambda h: seen[-1],
                                                   lambda h, v: seen.append(v)),
                        raising=False)
    y = m.addVar()
    assert seen == [1] and vars(y) == {"_cmodel": cm}
    monkeypatch.undo()
    monkeypatch.setattr(vz.Var, "note", "a plain class member", raising=False)
    z, w = m.addVar(), m.addVar()
    for h, i in [(z, 2), (w, 3)]:
        assert list(vars(h).items()) == [("_cmodel", cm), ("_colno", i)]
    m._Model__vars[1] = vz.Var(cm, 1)  # y never got a field of its own
    m.update()
    assert [v.index for v in m.getVars()] == [0, 1, 2, 3] and m.NumVars == 4
    m.dispose()


def test_dropped_handles_are_released_once_the_update_is_done(ten):
    # Freeing a dropped handle may run code (here a weak reference's
    # callback): it must find every list renumbered already.
    import weakref

    s, m = ten
    seen = []
    h = m.getVars()[3]
    ref = weakref.ref(h, lambda _: seen.append(
        ([x._colno for x in m._Model__vars], [c._rowno for c in m._Model__constrs])))
    m.remove([h, m.getConstrs()[0]])
    del h
    m.update()
    assert ref() is None
    assert seen == [(list(range(9)), [0])]


@pytest.mark.parametrize("removed", [
    list(range(0, 1000, 7)),   # many spread removals: many shifted handles in flight
    list(range(300, 500)),     # one long run
    [0, 1, 2] + list(range(900, 1000)),
])
def test_many_removals_renumber_every_handle(removed):
    s = SolverModel(1000)
    m = vz.Model(cmodel=s.capsule)
    v = m.getVars()
    m.remove([v[i] for i in removed])
    m.update()
    kept = [i for i in range(1000) if i not in set(removed)]
    assert [h._colno for h in m.getVars()] == list(range(len(kept)))
    assert all(type(v[i]._colno) is int for i in kept)
    assert [v[i]._colno for i in kept] == list(range(len(kept)))
    assert all(v[i]._colno == -2 for i in removed)
    assert names(m) == [f"x{i}" for i in kept] and s.count("NumVars") == len(kept)
    m.dispose()
    lib.VRXfreeenv(s.env)


def _own_field(h):
    h._self = [h]


def _field_through_class(h):
    type(h).__setattr__(h, "_loop", {"h": h})


def _field_in_instance_dict(h):
    h.__dict__["_mine"] = [h]  # past every __setattr__


def _field_through_object(h):
    object.__setattr__(h, "_mine", (h,))


@pytest.mark.parametrize("make", ["addVar", "addVars", "registry"])
@pytest.mark.parametrize(
    "store", [_own_field, _field_through_class, _field_in_instance_dict, _field_through_object])
def test_a_handle_given_a_cycle_is_still_collected(env, make, store):
    # A handle given a field leading back to itself, by any road into its
    # instance dictionary, is freed by the collector once the model and
    # every other holder let go, or it would leak with everything it holds.
    if make == "registry":
        s = SolverModel(3, 1)
        s.update()
        m = vz.Model(cmodel=s.capsule)
        h = m.getVars()[1]
    else:
        m = vz.Model(env=env)
        for _ in range(3):
            m.addVar()  # later adds take the usual quick path
        h = m.addVar() if make == "addVar" else m.addVars(4)[2]
    store(h)
    gone = weakref.ref(h)
    del h
    m.dispose()
    del m
    gc.collect()
    assert gone() is None
    if make == "registry":
        lib.VRXfreeenv(s.env)
