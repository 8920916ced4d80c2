"""optimize/computeIIS refused while the model is in its own solve, asked
from that solve's callback or from another thread: the refusal leaves the
model as it was, its callback included, and the running solve goes on
calling its own callback to the end.  The model is a small knapsack whose
optimum is found by enumeration."""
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
def unraisable(monkeypatch):
    """What reaches sys.unraisablehook (a failed callback event does)."""
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: seen.append(repr(u.exc_value)))
    return seen


VALUES = [10, 13, 7, 8, 12, 9, 11, 6]
WEIGHTS = [5, 7, 4, 5, 6, 4, 6, 3]
CAPACITY = 20
BEST = max((sum(v * x for v, x in zip(VALUES, pick)), pick)
           for pick in itertools.product((0, 1), repeat=len(VALUES))
           if sum(w * x for w, x in zip(WEIGHTS, pick)) <= CAPACITY)


def knapsack(env):
    m = vz.Model(env=env)
    x = [m.addVar(vtype="B") for _ in VALUES]
    m.addConstr(vz.quicksum(w * v for w, v in zip(WEIGHTS, x)) <= CAPACITY)
    m.setObjective(vz.quicksum(c * v for c, v in zip(VALUES, x)), VRX.MAXIMIZE)
    return m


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
    assert m.Status == VRX.OPTIMAL and m.ObjVal == pytest.approx(BEST[0])
    assert [round(v.X) for v in m.getVars()] == list(BEST[1])  # the optimum is unique


@pytest.mark.parametrize("refused", REFUSED.values(), ids=REFUSED.keys())
def test_refused_from_the_running_callback(env, unraisable, refused):
    m = knapsack(env)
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
    m = knapsack(env)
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
