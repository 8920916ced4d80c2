"""Stopping a solve on request: before it starts, from the log, from another thread."""
import random
import threading
import time

import pytest

from solve_text import INTERRUPTED, OPTIMAL, lib, market_split, solve


def hard_mip():
    text, _ = market_split(objective=[random.Random(5).randint(1, 9) for _ in range(40)])
    return text + "set TimeLimit 60\n"  # a safety net only: the test stops it


def larger_lp():
    rnd = random.Random(3)
    text = "sense max\n" + "".join(f"var 0 inf {rnd.randint(1, 20)}\n" for _ in range(300))
    for _ in range(200):
        terms = " ".join(f"{j}:{rnd.randint(1, 9)}" for j in range(300) if rnd.random() < 0.3)
        text += f"row < {rnd.randint(50, 100)} {terms}\n"
    return text + "set Presolve 0\n"


def test_request_before_the_start_stops_nothing_and_one_at_the_start_stops_at_once():
    r = solve("var 0 1 1\n", started=lib.VRXterminate)
    assert r.status == OPTIMAL and r.objval == 0.0
    r = solve("var 0 1 1\nterminate_on_log vivazade\n")  # the solve's first log line
    assert r.status == INTERRUPTED and r.solcount == 0


@pytest.mark.parametrize("model, trigger", [
    (hard_mip, "Presolving"),        # polled by the MIP search
    (larger_lp, "simplex"),          # polled by the simplex iterations
])
def test_request_from_the_log_callback(model, trigger):
    r = solve(model() + f"set OutputFlag 1\nterminate_on_log {trigger}\n")
    assert r.code == 0 and r.status == INTERRUPTED


def test_request_from_another_thread():
    result, model, started = {}, [], threading.Event()

    def solving(m):
        model.append(m)
        started.set()

    worker = threading.Thread(target=lambda: result.update(solve(hard_mip(), started=solving)))
    worker.start()
    started.wait(60)
    time.sleep(0.2)  # let the search get going
    lib.VRXterminate(model[0])
    worker.join(120)
    assert not worker.is_alive()
    assert result["status"] == INTERRUPTED
