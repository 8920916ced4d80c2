"""The handles a model makes stay out of the collector's lists while they
hold only the model's capsule and their index, and every road to a field
that may lead back puts them in again, so a cycle through a handle is
still freed."""
import gc
import weakref

import pytest
import vivazade as vz
from vivazade import VRX

from solvermodel import SolverModel

HANDLES = (vz.Var, vz.Constr, vz.SOS, vz.QConstr, vz.GenConstr)


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


def build(m):
    """Every kind of handle, by every way of adding it."""
    x = m.addVar(name="x")
    y = m.addVars(3, name="y")
    c = m.addConstr(x + y[0] <= 1)
    d = m.addConstrs(y[i] >= 0 for i in range(3))
    lc = m.addLConstr(x, "<", 5)
    s = m.addSOS(VRX.SOS_TYPE1, [x, y[1]])
    q = m.addQConstr(x * x <= 4)
    g = m.addGenConstrMax(y[2], [x, y[0]])
    m.update()
    return [x, *y.values(), c, *d.values(), lc, s, q, g]


def tracked_handles():
    gc.collect()
    return [o for o in gc.get_objects() if type(o) in HANDLES]


def test_a_built_model_leaves_its_handles_untracked(env):
    gc.collect()
    before = len(tracked_handles())
    m = vz.Model(env=env)
    made = build(m)
    m.addVar()  # made while the update mode numbers it at once, or awaiting the update
    assert {type(h) for h in made} == set(HANDLES)
    assert not any(gc.is_tracked(h) for h in made + m.getVars() + m.getConstrs())
    assert len(tracked_handles()) == before
    m.dispose()


def test_handles_of_an_adopted_model_are_untracked():
    s = SolverModel(5, 3)
    m = vz.Model(cmodel=s.capsule)
    assert len(m.getVars()) == 5 and len(m.getConstrs()) == 3
    assert not any(gc.is_tracked(h) for h in m.getVars() + m.getConstrs())
    m.dispose()
    s.free()


@pytest.mark.parametrize("value, tracked", [
    ("label", False), (3, False), (2.5, False), (None, False),
    ([], True), ({}, True), ((), True), (type("Box", (), {})(), True),
])
def test_only_a_field_that_may_lead_back_tracks_the_handle(env, value, tracked):
    m = vz.Model(env=env)
    x = m.addVar()
    x._mine = value
    assert gc.is_tracked(x) is tracked
    m.dispose()


def test_a_handle_of_a_subclass_stays_tracked(env):
    class MyVar(vz.Var):
        pass

    h = MyVar(None, 0)
    assert gc.is_tracked(h) and gc.is_tracked(vz.Var(None, 0))


# Each road stores a field holding `target` on handle h.
def _through_class(h, target):
    h._loop = target


def _setattr_call(h, target):
    setattr(h, "_loop", [target])


def _instance_dict(h, target):
    h.__dict__["_loop"] = target


def _vars_update(h, target):
    vars(h).update(_loop=(target,))


def _dict_replaced(h, target):
    h.__dict__ = {**h.__dict__, "_loop": target}


ROADS = [_through_class, _setattr_call, _instance_dict, _vars_update, _dict_replaced]


def _self(m, h):
    return h


def _model(m, h):
    return m


def _expression(m, h):
    return 2 * h + 1


def _quadratic(m, h):
    return h * h


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("target", [_self, _model, _expression, _quadratic])
@pytest.mark.parametrize("kind", ["var", "constr", "sos"])
def test_a_cycle_through_a_live_model_is_freed(env, road, target, kind):
    # The model is never disposed: the collector alone can free the cycle.
    m = vz.Model(env=env)
    x = m.addVar()
    h = {"var": x, "constr": m.addConstr(x <= 1),
         "sos": m.addSOS(VRX.SOS_TYPE1, [x, m.addVar()])}[kind]
    road(h, target(m, x))
    assert gc.is_tracked(h)
    gone, model_gone = weakref.ref(h), weakref.ref(m)
    del h, x, m
    # The adds hold the registry list of the model they last added to: an
    # add to another model lets go of it.
    other = vz.Model(env=env)
    other.addVar()
    gc.collect()
    assert gone() is None and model_gone() is None


def _past_the_class(h):
    object.__setattr__(h, "_loop", [h])


@pytest.mark.parametrize("let_go", ["dispose", "drop the model", "remove"])
def test_a_cycle_stored_past_the_class_is_freed_once_the_registry_lets_go(env, let_go):
    m = vz.Model(env=env)
    m.addVar()
    h = m.addVar()
    m.update()
    _past_the_class(h)  # seen by nothing of the handle's own
    gone = weakref.ref(h)
    del h
    if let_go == "dispose":
        m.dispose()
    elif let_go == "drop the model":
        del m
    else:
        m.remove(m.getVars()[1])
        m.update()
        assert m.NumVars == 1
    gc.collect()
    assert gone() is None
