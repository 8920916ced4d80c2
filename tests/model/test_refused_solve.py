"""optimize/computeIIS refused while the model is in its own solve, asked
from that solve's callback or from another thread: the refusal leaves the
model as it was, its callback included, and the running solve goes on
calling its own callback to the end.

The model is max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in
[0, 10]: optimum 20 at (4, 0) (enumerated in the test)."""
import itertools
import sys
import threading

import pytest
import vivazade as vz
from vivazade import VRX

IN_PROGRESS = (10017, "Optimization in progress")

REFUSED = {
    "optimize(callback)": lambda m, other: m.optimize(other),
    "optimize()": lambda m, other: m.optimize(),
    "computeIIS(callback)": lambda m, other: m.computeIIS(other),
    "computeIIS()": lambda m, other: m.computeIIS(),
}


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


@pytest.fixture
def unraisable(monkeypatch):
    """What reaches sys.unraisablehook (a failed callback event does)."""
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(repr(u.exc_value)))
    return seen


def mip(env):
    m = vz.Model(env=env)
    x, y = m.addVar(vtype="I", ub=10), m.addVar(vtype="I", ub=10)
    m.addConstr(6 * x + 4 * y <= 24)
    m.addConstr(x + 2 * y <= 6)
    m.setObjective(5 * x + 4 * y, VRX.MAXIMIZE)
    return m


OPTIMUM = max(5 * x + 4 * y for x, y in itertools.product(range(11), repeat=2)
              if 6 * x + 4 * y <= 24 and x + 2 * y <= 6)


def refusal(call):
    """(errno, text) of the VelrixError `call` raises, or what it returned."""
    try:
        return ("returned", call())
    except vz.VelrixError as e:
        return e.errno, str(e)


def check_solve_ran_its_own_callback(m, own, events, others, unraisable):
    assert m._callback._CallbackClass__cbfunc is own
    assert len(events) > 1  # events came after the refusal
    assert others == [] and unraisable == []
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(OPTIMUM)
    assert [v.X for v in m.getVars()] == pytest.approx([4.0, 0.0])


@pytest.mark.parametrize("refused", REFUSED.values(), ids=REFUSED.keys())
def test_refused_from_the_running_callback(env, unraisable, refused):
    m = mip(env)
    events, others, seen = [], [], {}

    def own(model, where):
        events.append(where)
        if len(events) == 1:
            before = model._callback
            seen["refusal"] = refusal(lambda: refused(model, lambda *a: others.append(a)))
            seen["kept"] = model._callback is before
            seen["runtime"] = model.cbGet(VRX.Callback.RUNTIME)  # the call still works

    m.optimize(own)
    assert seen["refusal"] == IN_PROGRESS
    check_solve_ran_its_own_callback(m, own, events, others, unraisable)
    assert seen["kept"] and seen["runtime"] >= 0.0


@pytest.mark.parametrize("refused", REFUSED.values(), ids=REFUSED.keys())
def test_refused_from_another_thread(env, unraisable, refused):
    """The solve's first event waits until the other thread has been
    refused, so the solve is surely running while it tries."""
    m = mip(env)
    inside, tried = threading.Event(), threading.Event()
    events, others, out = [], [], {}

    def own(model, where):
        events.append(where)
        if len(events) == 1:
            inside.set()
            tried.wait(60)

    def solve():
        try:
            m.optimize(own)
        except BaseException as e:  # noqa: BLE001 - handed to the test
            out["error"] = e
    worker = threading.Thread(target=solve)
    worker.start()
    try:
        assert inside.wait(60)
        before = m._callback
        got = refusal(lambda: refused(m, lambda *a: others.append(a)))
        kept = m._callback is before
    finally:
        tried.set()
        worker.join(60)
    assert not worker.is_alive() and out == {}
    assert got == IN_PROGRESS
    check_solve_ran_its_own_callback(m, own, events, others, unraisable)
    assert kept
