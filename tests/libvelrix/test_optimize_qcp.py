"""Quadratic constraints solved through the library's model and VRXoptimize:
the solution attributes of quadratic rows, refusals naming the row, the
facility-location model, limits and termination."""
import math
import random
import threading
import time
from ctypes import byref, c_char_p, c_double, c_void_p

import pytest

from fac_model import build_fac
from storelib import (DATA_NOT_AVAILABLE, INF, add_row, add_vars, dbl_list, dbls, errmsg, getd,
                      geti, ints, lib, new_env, new_model)
from solve_fixtures import env, model  # noqa: F401  (fixtures)

Q_NOT_PSD = 10020
OPTIMAL, INFEASIBLE, TIME_LIMIT, INTERRUPTED = 2, 3, 9, 11


def add_qrow(m, lin, quad, sense, rhs, name=None):
    return lib.VRXaddqconstr(m, len(lin), ints(*[j for j, _ in lin]), dbls(*[v for _, v in lin]),
                             len(quad), ints(*[i for i, _, _ in quad]), ints(*[j for _, j, _ in quad]),
                             dbls(*[v for _, _, v in quad]), sense, rhs, name)


def optimize(m):
    rc = lib.VRXoptimize(m)
    assert rc == 0, errmsg(m)
    return geti(m, "Status")


def test_disk_solution_attributes(model):
    # max x + 2y on x^2 + y^2 <= 5 and 3 - x^2 >= -1 (x^2 <= 4): (1, 2),
    # value 5; multipliers: 1 = 2 l x, 2 = 2 l y -> l = 1/2 for the disk, the
    # second row is slack: rhs - activity = -4 - (-1) = -3
    add_vars(model, 2, lb=-INF)
    assert lib.VRXsetdblattrlist(model, b"Obj", 2, ints(0, 1), dbls(1.0, 2.0)) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert add_qrow(model, [], [(0, 0, 1.0), (1, 1, 1.0)], b"<", 5.0, b"disk") == 0
    assert add_qrow(model, [], [(0, 0, -1.0)], b">", -4.0, b"band") == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(5.0, abs=1e-5)
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([1.0, 2.0], abs=1e-3)
    assert dbl_list(model, "QCSlack", [0, 1]) == pytest.approx([0.0, -3.0], abs=5e-3)
    assert dbl_list(model, "QCPi", [0, 1]) == pytest.approx([0.5, 0.0], abs=1e-3)
    assert getd(model, "ObjBound") == pytest.approx(5.0, abs=1e-5)


def test_refusal_names_the_row_and_leaves_no_solution(model):
    add_vars(model, 2, ub=1.0)
    assert add_qrow(model, [], [(0, 0, 1.0), (1, 1, 1.0)], b"<", 1.0, b"fine") == 0
    assert add_qrow(model, [], [(0, 0, 1.0), (1, 1, 1.0)], b">", 0.5, b"hole") == 0
    assert lib.VRXoptimize(model) == Q_NOT_PSD
    assert "'hole'" in errmsg(model) and "not convex" in errmsg(model)
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"QCSlack", 0, byref(v)) == DATA_NOT_AVAILABLE


def test_mip_has_slacks_but_no_multipliers(model):
    # max x + y, x, y integer, x^2 + y^2 <= 5: (1, 2) or (2, 1), value 3
    for _ in range(2):
        assert lib.VRXaddvar(model, 0, None, None, 1.0, -3.0, 3.0, b"I", None) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert add_qrow(model, [], [(0, 0, 1.0), (1, 1, 1.0)], b"<", 5.0) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(3.0, abs=1e-6)
    assert dbl_list(model, "QCSlack", [0]) == pytest.approx([0.0], abs=1e-6)
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"QCPi", 0, byref(v)) == DATA_NOT_AVAILABLE


@pytest.mark.parametrize("G, F, optimum", [
    (1, 1, math.sqrt(2.0) / 2),  # one facility in the centre of the four corners
    (1, 2, 0.5),                 # two facilities at the middles of opposite sides
])
def test_facility_location(model, G, F, optimum):
    # Two corners at distance >= 1 share a facility when F = 2, so 1/2 is
    # least; F = 1 serves all four corners, least from the centre.
    d = build_fac(model, G, F)
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(optimum, abs=1e-5)
    assert dbl_list(model, "X", [d]) == pytest.approx([optimum], abs=1e-5)
    assert getd(model, "ObjBound") == pytest.approx(optimum, abs=1e-3)
    n = geti(model, "NumQConstrs")
    assert min(dbl_list(model, "QCSlack", list(range(n)))) >= -1e-5


def long_miqcp(m):
    """Market-split equality rows over 40 binaries (hard for branch-and-bound)
    and a convex row sum x_j^2 <= 30."""
    rnd = random.Random(1)
    a = [[rnd.randint(0, 99) for _ in range(40)] for _ in range(4)]
    obj = [random.Random(5).randint(1, 9) for _ in range(40)]
    for j in range(40):
        assert lib.VRXaddvar(m, 0, None, None, obj[j], 0.0, 1.0, b"B", None) == 0
    for row in a:
        assert add_row(m, list(enumerate(map(float, row))), b"=", float(sum(row) // 2)) == 0
    assert add_qrow(m, [], [(j, j, 1.0) for j in range(40)], b"<", 30.0) == 0


def test_time_limit_during_a_long_miqcp(model):
    long_miqcp(model)
    assert lib.VRXsetdblparam(lib.VRXgetenv(model), b"TimeLimit", 0.3) == 0
    assert optimize(model) == TIME_LIMIT
    assert geti(model, "SolCount") in (0, 1)


def test_terminate_from_another_thread_during_a_long_miqcp(model):
    long_miqcp(model)
    assert lib.VRXsetdblparam(lib.VRXgetenv(model), b"TimeLimit", 60.0) == 0  # safety net
    out = {}
    worker = threading.Thread(target=lambda: out.update(rc=lib.VRXoptimize(model)))
    worker.start()
    time.sleep(0.3)
    assert lib.VRXterminate(model) == 0
    worker.join(60)
    assert not worker.is_alive() and out["rc"] == 0
    assert geti(model, "Status") == INTERRUPTED
