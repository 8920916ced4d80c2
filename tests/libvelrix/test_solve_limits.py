"""TimeLimit, WorkLimit and terminate() stop the library's own steps before
the run as they stop HiGHS: a MIP of 2,000 equality rows over integer
columns, half of them open above, spends its time in the equality-row check
(solve/check/integer_rows.hpp) unless that check reads the limits.  Each
stopped solve ends with the status a run would have given and no solution;
no timing is asserted, RUNAWAY only bounds a solve that does not stop."""
import threading
import time

import pytest
import vivazade as vz
from vivazade import VRX

from integer_row_models import equality_rows

CB = VRX.Callback
RUNAWAY = 120  # seconds: far beyond any stop, loaded or under the sanitizers


@pytest.fixture
def env():
    e = vz.Env(params={"OutputFlag": 0})
    yield e
    e.dispose()


# "levels": the decimal model with two priority levels, which take the
# check once before the first
@pytest.fixture(params=[(False, False), (True, False), (False, True)], ids=["decimal", "whole_open", "levels"])
def model(env, request):
    whole_open, levels = request.param
    m, _ = equality_rows(whole_open=whole_open, env=env)
    if levels:
        x = m.getVars()
        m.setObjectiveN(vz.quicksum(x), 0, priority=2)
        m.setObjectiveN(1.0 * x[0], 1, priority=1)
        m.update()
    yield m
    m.dispose()


def timed(optimize):
    t0 = time.monotonic()
    optimize()
    assert time.monotonic() - t0 < RUNAWAY


# WorkLimit 1e-4 is one step: the check's first rows pass it before HiGHS
# makes a single simplex iteration.
@pytest.mark.parametrize("param, value, status", [
    ("TimeLimit", 0.0, VRX.TIME_LIMIT),
    ("WorkLimit", 1e-4, VRX.WORK_LIMIT),
    ("WorkLimit", 0.0, VRX.WORK_LIMIT),
])
def test_a_limit_stops_the_solve_before_the_run(model, param, value, status):
    model.setParam(param, value)
    timed(model.optimize)
    assert model.Status == status
    assert model.SolCount == 0
    assert model.IterCount == 0 and model.NodeCount == 0


def test_terminate_from_another_thread_stops_the_solve(model):
    done = threading.Event()

    def stop():
        while not done.is_set():
            model.terminate()
            time.sleep(0.01)

    worker = threading.Thread(target=stop)
    worker.start()
    try:
        timed(model.optimize)
    finally:
        done.set()
        worker.join()
    assert model.Status == VRX.INTERRUPTED
    assert model.SolCount == 0


def test_terminate_from_a_polling_callback_stops_the_solve(model):
    seen = []

    def cb(m, where):
        seen.append(where)
        if where == CB.POLLING:
            m.terminate()

    timed(lambda: model.optimize(cb))
    assert model.Status == VRX.INTERRUPTED
    assert model.SolCount == 0
    assert CB.POLLING in seen
