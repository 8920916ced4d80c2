"""Solves in a row share one kept HiGHS instance: what one solve's
parameters set must not reach the next solve, and each solve's time limit
counts from its own start.  Every optimum is worked out by hand."""
import pytest

from storelib import add_row, add_vars, dbl_list, dbls, errmsg, getd, geti, ints, lib, new_model
from solve_fixtures import env, model  # noqa: F401  (fixtures)
from test_optimize import market_split

OPTIMAL, ITERATION_LIMIT, NODE_LIMIT, TIME_LIMIT = 2, 7, 8, 9


def optimize(m):
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    return geti(m, "Status")


def lp(m):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: 2.8 at (1.6, 1.2)."""
    add_vars(m, 2, obj=1.0)
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0) == 0
    assert add_row(m, [(0, 3.0), (1, 1.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def mip(m):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer in [0, 10]:
    the relaxation peaks at (3, 1.5) = 21, the integer optimum is (4, 0) = 20."""
    for obj in (5.0, 4.0):
        assert lib.VRXaddvar(m, 0, None, None, obj, 0.0, 10.0, b"I", None) == 0
    assert add_row(m, [(0, 6.0), (1, 4.0)], b"<", 24.0) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def qp(m):
    """min (x - 1)^2 + (y - 2)^2 over x + y <= 2, written x^2 + y^2 - 2x - 4y + 5:
    the projection of (1, 2) onto the line, (0.5, 1.5), objective 0.5."""
    add_vars(m, 2, lb=-1e100)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 2.0) == 0
    assert lib.VRXsetobjective(m, 1, 2, ints(0, 1), dbls(-2.0, -4.0), 2, ints(0, 1), ints(0, 1),
                               dbls(1.0, 1.0), 5.0) == 0


def set_param(m, name, value):
    env = lib.VRXgetenv(m)
    if isinstance(value, int):
        assert lib.VRXsetintparam(env, name.encode(), value) == 0
    else:
        assert lib.VRXsetdblparam(env, name.encode(), value) == 0


# (first model, its parameters, its status); the second solve is a default one
@pytest.mark.parametrize("first, params, first_status", [
    (lp, {"Method": 0}, OPTIMAL),   # primal simplex chosen for an LP
    (lp, {"Method": 1}, OPTIMAL),   # dual simplex
    (lp, {"Method": 2}, OPTIMAL),   # interior point
    (lp, {"IterationLimit": 0.0}, ITERATION_LIMIT),
    (mip, {"NodeLimit": 0.0}, NODE_LIMIT),
    (lp, {"Presolve": 0, "Seed": 7, "FeasibilityTol": 1e-3, "MIPGap": 0.5}, OPTIMAL),
])
@pytest.mark.parametrize("second, optimum", [(lp, 2.8), (mip, 20.0), (qp, 0.5)])
def test_a_solve_does_not_inherit_the_previous_solves_parameters(env, first, params, first_status,
                                                                  second, optimum):
    a, b = new_model(env, b"a"), new_model(env, b"b")
    try:
        first(a)
        for name, value in params.items():
            set_param(a, name, value)
        assert optimize(a) == first_status
        second(b)
        assert optimize(b) == OPTIMAL
        # a MIP solved with an LP's solver choice would stop at its relaxation (21)
        assert getd(b, "ObjVal") == pytest.approx(optimum, abs=1e-6)
    finally:
        lib.VRXfreemodel(a)
        lib.VRXfreemodel(b)


def test_a_parameter_set_back_to_its_default_takes_effect(model):
    lp(model)
    # every solve from scratch: from the kept optimal basis no iteration is needed
    set_param(model, "LPWarmStart", 0)
    set_param(model, "IterationLimit", 0.0)
    assert optimize(model) == ITERATION_LIMIT
    set_param(model, "IterationLimit", float("inf"))
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([1.6, 1.2])
    set_param(model, "IterationLimit", 0.0)
    assert optimize(model) == ITERATION_LIMIT


def test_time_limit_counts_from_each_solve(model):
    """A solve that ran to its time limit leaves more time on the kept
    instance's clock than the next solve's limit; the next solve still runs
    until about its own limit has passed since its start, instead of
    stopping at once.  Both limits are reached on any machine: the model is
    far too hard to settle within them.  About: the watch on HiGHS's dives
    stops a search a little early where winding up its dive would end past
    the limit, which a loaded machine makes slower (docs/PARAMETERS.md,
    TimeLimit)."""
    market_split(model)
    set_param(model, "TimeLimit", 1.0)
    assert optimize(model) == TIME_LIMIT
    set_param(model, "TimeLimit", 0.5)
    assert optimize(model) == TIME_LIMIT
    assert getd(model, "Runtime") >= 0.4
