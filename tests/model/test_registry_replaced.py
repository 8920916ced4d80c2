"""An add after a call that drops the model's registry lists (or the model)
and makes new ones: the add reaches the lists the model holds now and never
touches a dropped one, even where the interpreter hands a dropped list's
memory to the next list made (CPython keeps freed lists for reuse, the last
freed first).  Under the sanitizer build a read of a dropped list is a
reported use after free."""
import sys

import pytest
import vivazade as vz

VRX = vz.VRX


def build(env):
    """One element of every kind, each made by an add, so that the adds have
    met every registry list; integer x, y so that convertToFixed fixes every
    variable of the tangent constraint (which is why it is x = y = 0)."""
    m = vz.Model(env=env)
    x = m.addVar(ub=1, vtype=VRX.INTEGER, name="x")
    y = m.addVar(ub=1, vtype=VRX.INTEGER, name="y")
    b = m.addVar(vtype=VRX.BINARY, name="b")
    m.addConstr(x + y + b >= 1, name="c")
    m.addQConstr(x * x + y * y <= 2)
    m.addSOS(VRX.SOS_TYPE1, [x, b])
    m.addGenConstrTan(x, y)
    m.update()
    return m


def refill(held):
    """Fills the interpreter's store of freed lists, then takes `held` of them
    back, so that of the lists a call drops the first few go to the store
    (and come back as the next lists made) and the others are freed."""
    junk = [[] for _ in range(200)]
    del junk
    return [[] for _ in range(held)]


# Each entry, given the model, prepares the call (what the call is given is
# made first, so that the lists dropped meet the store of freed lists as
# refill() left it) and gives it; the call gives the model the add goes to,
# the model before it being dropped unless given back.
def then_model(m, step):
    def call():
        step()
        return m
    return call


def feasrelax(m, tmp_path):
    constrs, penalties = m.getConstrs(), [1.0]
    return then_model(m, lambda: m.feasRelax(0, False, None, None, None, constrs, penalties))


def convert_to_fixed(m, tmp_path):
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    return then_model(m, m.convertToFixed)  # new, empty SOS and general constraint lists


def read_params(m, tmp_path):
    (tmp_path / "p.prm").write_text("TimeLimit 7.5\n")
    name = str(tmp_path / "p.prm")
    return then_model(m, lambda: m.read(name))


def remove_and_update(m, tmp_path):
    m.remove(m.getSOSs()[0])
    m.remove(m.getGenConstrs()[0])
    return then_model(m, m.update)


PATHS = {
    "feasRelaxS": lambda m, p: then_model(m, lambda: m.feasRelaxS(0, False, False, True)),
    "feasRelax": feasrelax,
    "convertToFixed": convert_to_fixed,
    "copy": lambda m, p: m.copy,
    "reset": lambda m, p: then_model(m, m.reset),
    "read": read_params,
    "remove+update": remove_and_update,
}

# (add given the model and its current x, y, b; the list the new elements
# join; its count attribute)
ADDS = {
    "addVar": (lambda m, x, y, b: [m.addVar()], "getVars", "NumVars"),
    "addVars": (lambda m, x, y, b: list(m.addVars(2).values()), "getVars", "NumVars"),
    "addConstr": (lambda m, x, y, b: [m.addConstr(x + y <= 2)], "getConstrs", "NumConstrs"),
    "addQConstr": (lambda m, x, y, b: [m.addQConstr(x * y <= 1)], "getQConstrs", "NumQConstrs"),
    "addSOS": (lambda m, x, y, b: [m.addSOS(VRX.SOS_TYPE1, [x, y])], "getSOSs", "NumSOS"),
    "addGenConstrTan": (lambda m, x, y, b: [m.addGenConstrTan(x, y)], "getGenConstrs",
                        "NumGenConstrs"),
    "max_": (lambda m, x, y, b: [m.addConstr(y == vz.max_(x, constant=0))], "getGenConstrs",
             "NumGenConstrs"),
    ">>": (lambda m, x, y, b: [m.addConstr((b == 1) >> (x <= 0))], "getGenConstrs",
           "NumGenConstrs"),
}


def current_vars(m):
    x, y, b = m.getVars()[:3]
    assert [v.VarName for v in (x, y, b)] == ["x", "y", "b"]
    return x, y, b


def add_and_check(m, add):
    """Makes the add `add` on m and checks that its elements, after an update,
    are the last of their list and counted by the model."""
    make, getter, count = ADDS[add]
    before = len(getattr(m, getter)())
    made = make(m, *current_vars(m))
    m.update()
    now = getattr(m, getter)()
    assert len(now) == before + len(made) == getattr(m, count)
    assert all(h is n for h, n in zip(made, now[before:]))


@pytest.mark.parametrize("add", ADDS)
@pytest.mark.parametrize("path", PATHS)
def test_add_after_the_lists_are_replaced(env, tmp_path, path, add):
    # How many lists a call makes before it drops the registry's differs by
    # call: over these settings the first list dropped comes back as the new
    # variable list while the others are freed (feasRelax, feasRelaxS).
    for held in range(6):
        call = PATHS[path](build(env), tmp_path)
        spare = refill(held)
        m = call()
        del call
        add_and_check(m, add)
        del spare
        m.dispose()


@pytest.mark.parametrize("add", ADDS)
def test_add_to_a_disposed_model_is_refused(env, add):
    for held in range(6):
        m = build(env)
        x, y, b = current_vars(m)
        spare = refill(held)
        m.dispose()
        other = build(env)              # may take the dropped lists' memory
        with pytest.raises(vz.VelrixError, match="Model has already been freed"):
            ADDS[add][0](m, x, y, b)
        add_and_check(other, add)
        del spare
        other.dispose()


LISTS = ["_Model__vars", "_Model__constrs", "_Model__sos", "_Model__qconstrs",
         "_Model__genconstrs"]


def dropped(m, tmp_path):
    return lambda: None                 # the caller's reference was the last


def dispose(m, tmp_path):
    return then_model(m, m.dispose)


# Nothing but the test holds a list the model dropped: the adds' memory of
# the model (the model added to last) keeps none alive.
@pytest.mark.parametrize("path", [PATHS["feasRelaxS"], PATHS["feasRelax"],
                                  PATHS["convertToFixed"], dispose, dropped],
                         ids=["feasRelaxS", "feasRelax", "convertToFixed", "dispose", "dropped"])
def test_no_one_keeps_a_dropped_list(env, tmp_path, path):
    m = build(env)
    m.addVar()                          # the adds remember this model and its lists
    m.update()
    old = [m.__dict__[name] for name in LISTS]
    call = path(m, tmp_path)
    del m
    m = call()
    del call
    kept = [] if m is None else [m.__dict__[name] for name in LISTS]
    gone = [was for was in old if not any(was is now for now in kept)]
    del old, kept
    assert gone
    alone = [[]]                        # referenced as each list of `gone` is: by its list
    expected = next(sys.getrefcount(x) for x in alone)
    assert all(sys.getrefcount(was) == expected for was in gone)
    if m is not None:
        m.dispose()
