"""Derived models, the in-place fixing and the feasibility relaxation, each
checked against its definition with optima worked out by hand."""
import math
from ctypes import byref, c_double, c_void_p

import pytest

from filelib import INFEASIBLE, NOT_FOR_MIP, NOT_SUPPORTED, OPTIMAL, solve
from storelib import (DATA_NOT_AVAILABLE, INF, INVALID_ARGUMENT, add_row, dbl_list, dbls,
                      errmsg, geti, getd, ints, lib, new_env, new_model)
from solve_fixtures import env  # noqa: F401  (fixtures)
from test_files_model import lp_model, mip_model, qp_model, var

DERIVED = ["VRXrelaxmodel", "VRXfixmodel", "VRXpresolvemodel", "VRXdualmodel",
           "VRXfeasibility", "VRXlinearizemodel", "VRXsinglescenariomodel"]


def str_attr(m, name):
    from ctypes import c_char_p
    p = c_char_p()
    assert lib.VRXgetstrattr(m, name.encode(), byref(p)) == 0
    return p.value.decode()


def derive(fn, m):
    """(code, derived model or None)."""
    out = c_void_p()
    rc = getattr(lib, fn)(m, byref(out))
    return rc, (out if out.value else None)


def chars(m, name, n):
    from ctypes import c_char
    vals = (c_char * max(n, 1))()
    assert lib.VRXgetcharattrlist(m, name.encode(), n, ints(*range(n)), vals) == 0
    return vals[:n]


def test_relaxation_bounds_the_mip(env):
    """The LP relaxation of mip_model: x = 4, b = 1/2 gives 21.5 (dual
    u = 17/24, v = 3/4 proves it); the MIP optimum is 20."""
    m, best = mip_model(env)
    assert lib.VRXaddsos(m, 1, 2, ints(1), ints(0), ints(0, 1), dbls(1, 2)) == 0
    assert lib.VRXaddgenconstrAbs(m, b"g", 0, 1) == 0
    assert lib.VRXupdatemodel(m) == 0
    rc, r = derive("VRXrelaxmodel", m)
    assert rc == 0, errmsg(m)
    assert chars(r, "VType", 3) == b"CCC"
    assert (geti(r, "NumSOS"), geti(r, "NumGenConstrs")) == (0, 0)
    assert solve(r) == (OPTIMAL, pytest.approx(21.5))
    assert 21.5 >= best == 20.0
    # the source is untouched
    assert chars(m, "VType", 3) == b"IIB" and geti(m, "NumSOS") == 1
    lib.VRXfreemodel(r)
    lib.VRXfreemodel(m)


def test_relaxation_widens_semicontinuous_ranges(env):
    m = new_model(env)
    var(m, b"s", 2.0, 5.0, 0.0, b"S")
    var(m, b"n", -1.0, 4.0, 0.0, b"N")
    var(m, b"b", 0.0, 1.0, 0.0, b"B")
    var(m, b"pending", 1.0, 2.0)          # added, not updated: in the copy
    rc, r = derive("VRXrelaxmodel", m)
    assert rc == 0
    assert dbl_list(r, "LB", [0, 1, 2, 3]) == [0.0, -1.0, 0.0, 1.0]
    assert dbl_list(r, "UB", [0, 1, 2, 3]) == [5.0, 4.0, 1.0, 2.0]
    assert geti(m, "NumVars") == 0  # the source still waits for its update
    lib.VRXfreemodel(r)
    lib.VRXfreemodel(m)


def test_fixed_model_reaches_the_mip_objective_with_duals(env):
    m, best = mip_model(env)
    assert derive("VRXfixmodel", m)[0] == DATA_NOT_AVAILABLE
    assert "solution" in errmsg(m)
    assert solve(m) == (OPTIMAL, best)
    rc, f = derive("VRXfixmodel", m)
    assert rc == 0
    assert chars(f, "VType", 3) == b"CCC"
    assert dbl_list(f, "LB", [0, 1, 2]) == dbl_list(f, "UB", [0, 1, 2]) == [4.0, 0.0, 0.0]
    assert solve(f) == (OPTIMAL, pytest.approx(best))
    assert len(dbl_list(f, "Pi", [0, 1])) == 2  # duals exist for the fixed LP
    lib.VRXfreemodel(f)
    lib.VRXfreemodel(m)


def free_min_model(env):
    """min x - y s.t. x + y = 1, -2 <= x <= 3, y free, and 2x - y >= -7:
    y = 1 - x gives 2x - 1, smallest at x = -2 (2x - y = -7 holds): -5."""
    m = new_model(env)
    var(m, b"x", -2.0, 3.0, 1.0)
    var(m, b"y", -INF, INF, -1.0)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"=", 1.0, b"e") == 0
    assert add_row(m, [(0, 2.0), (1, -1.0)], b">", -7.0, b"g") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m, -5.0


@pytest.mark.parametrize("build", [lp_model, free_min_model])
def test_dual_optimum_equals_primal_optimum(env, build):
    m, best = build(env)
    rc, d = derive("VRXdualmodel", m)
    assert rc == 0, errmsg(m)
    assert solve(d) == (OPTIMAL, pytest.approx(best))
    assert solve(m) == (OPTIMAL, pytest.approx(best))
    lib.VRXfreemodel(d)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("build, code", [(mip_model, NOT_FOR_MIP), (qp_model, NOT_SUPPORTED)])
def test_dual_refuses_mips_and_quadratic_models(env, build, code):
    m, _ = build(env)
    assert derive("VRXdualmodel", m) == (code, None)
    assert errmsg(m)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("build", [lp_model, mip_model, free_min_model, qp_model])
def test_presolved_optimum_equals_the_original(env, build):
    m, best = build(env)
    rc, p = derive("VRXpresolvemodel", m)
    assert rc == 0, errmsg(m)
    assert solve(p) == (OPTIMAL, pytest.approx(best))
    lib.VRXfreemodel(p)
    lib.VRXfreemodel(m)


def test_feasibility_model_has_no_objective(env):
    m, _ = qp_model(env)
    assert lib.VRXsetobjectiven(m, 1, 0, b"o1", 1, ints(0), dbls(5.0), 1.0, 0.0, 0.0, 3.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    rc, f = derive("VRXfeasibility", m)
    assert rc == 0
    assert dbl_list(f, "Obj", [0, 1]) == [0.0, 0.0]
    assert (getd(f, "ObjCon"), geti(f, "NumQNZs")) == (0.0, 0)
    lib.VRXsetintparam(lib.VRXgetenv(f), b"ObjNumber", 1)
    assert (dbl_list(f, "ObjN", [0, 1]), getd(f, "ObjNCon")) == ([0.0, 0.0], 0.0)
    lib.VRXfreemodel(f)
    lib.VRXfreemodel(m)


def miqp(env, ylb=0.0, yub=4.0):
    """min 2b + y - 3 b y with b binary, y in [0, 4]: b = 0 gives 0 at best,
    b = 1 gives 2 - 2y, so y = 4: -6."""
    m = new_model(env)
    var(m, b"b", 0.0, 1.0, 2.0, b"B")
    var(m, b"y", ylb, yub, 1.0)
    assert lib.VRXsetobjective(m, 1, 2, ints(0, 1), dbls(2.0, 1.0), 2, ints(0, 0), ints(1, 0),
                               dbls(-3.0, 1.0), 0.0) == 0
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 10.0, b"c") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def test_linearized_miqp_keeps_the_optimum(env):
    """The b*b term (1 b^2 = b) joins the linear part: min 3b + y - 3by,
    b = 1, y = 4: 3 + 4 - 12 = -5; b = 0: 0.  Optimum -5."""
    m = miqp(env)
    rc, lin = derive("VRXlinearizemodel", m)
    assert rc == 0, errmsg(m)
    assert geti(lin, "NumQNZs") == 0
    assert solve(lin) == (OPTIMAL, pytest.approx(-5.0))
    lib.VRXfreemodel(lin)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("build", [lambda e: miqp(e, yub=INF), lambda e: qp_model(e)[0]])
def test_linearize_refuses_products_it_cannot_make_exact(env, build):
    m = build(env)
    assert derive("VRXlinearizemodel", m) == (NOT_SUPPORTED, None)
    lib.VRXfreemodel(m)


def test_single_scenario_applies_the_selected_scenario(env):
    """max x + y s.t. x + y <= 4, x <= 3.  Scenario 0 sets the row's side to
    2 (optimum 2); scenario 1 sets x's objective to 3 (x = 3, y = 1: 10)."""
    m = new_model(env)
    var(m, b"x", 0.0, 3.0, 1.0)
    var(m, b"y", 0.0, INF, 1.0)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 4.0, b"c") == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert derive("VRXsinglescenariomodel", m) == (INVALID_ARGUMENT, None)
    assert lib.VRXupdatemodel(m) == 0
    menv = lib.VRXgetenv(m)
    assert lib.VRXsetintattr(m, b"NumScenarios", 2) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert lib.VRXsetintparam(menv, b"ScenarioNumber", 0) == 0
    assert lib.VRXsetdblattrelement(m, b"ScenNRHS", 0, 2.0) == 0
    assert lib.VRXsetintparam(menv, b"ScenarioNumber", 1) == 0
    assert lib.VRXsetdblattrelement(m, b"ScenNObj", 0, 3.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    for number, best in ((0, 2.0), (1, 10.0)):
        assert lib.VRXsetintparam(menv, b"ScenarioNumber", number) == 0
        rc, s = derive("VRXsinglescenariomodel", m)
        assert rc == 0, errmsg(m)
        assert geti(s, "NumScenarios") == 0
        assert solve(s) == (OPTIMAL, pytest.approx(best))
        lib.VRXfreemodel(s)
    lib.VRXfreemodel(m)


def test_convert_to_fixed_in_place(env):
    m, best = mip_model(env)
    assert lib.VRXaddsos(m, 1, 2, ints(1), ints(0), ints(0, 1), dbls(1, 2)) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert lib.VRXconverttofixed(m) == DATA_NOT_AVAILABLE
    assert solve(m) == (OPTIMAL, best)
    assert lib.VRXconverttofixed(m) == 0
    assert (geti(m, "NumConstrs"), geti(m, "NumSOS"), geti(m, "NumGenConstrs")) == (2, 0, 0)
    assert chars(m, "VType", 3) == b"CCC"
    assert solve(m) == (OPTIMAL, pytest.approx(best))
    lib.VRXfreemodel(m)


def test_derived_failure_text_reaches_the_creating_environment(env):
    lib.VRXgeterrormsg.restype = __import__("ctypes").c_char_p
    m, _ = mip_model(env)
    assert derive("VRXdualmodel", m)[0] == NOT_FOR_MIP
    assert b"continuous" in lib.VRXgeterrormsg(env)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("fn", DERIVED)
def test_null_and_freed_models_are_refused(env, fn):
    assert derive(fn, None)[0] == 10002
    m = new_model(env)
    lib.VRXfreemodel(m)
    assert derive(fn, m)[0] == INVALID_ARGUMENT


# ---- feasibility relaxation ----------------------------------------------

def infeasible(env, xub=1.0, yub=2.0, need=5.0, xcost=1.0):
    """x + y >= 5 with x <= 1, y <= 2 (min x): short by 2."""
    m = new_model(env)
    var(m, b"x", 0.0, xub, xcost)
    var(m, b"y", 0.0, yub, 0.0)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b">", need, b"c") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def feasrelax(m, kind, minrelax, lb=None, ub=None, rhs=None):
    arr = lambda v: dbls(*v) if v is not None else None  # noqa: E731
    obj = c_double(-1.0)
    rc = lib.VRXfeasrelax(m, kind, minrelax, arr(lb), arr(ub), arr(rhs), byref(obj))
    return rc, obj.value


@pytest.mark.parametrize("kind, lb, ub, rhs, best, after", [
    # the row short by 2; then min x keeps y = 2 and the violation 2: x = 1
    (0, None, None, [1.0], 2.0, 1.0),
    # x's bound moves 2 at 1 each (y's at 3 each is dearer); the budget 2 is
    # spent on x's move, so x + y >= 5 needs x = 3
    (0, [INF, INF], [1.0, 3.0], None, 2.0, 3.0),
    (0, None, None, [2.5], 5.0, 1.0),
])
def test_minimal_relaxation_of_linear_type(env, kind, lb, ub, rhs, best, after):
    m = infeasible(env)
    rc, got = feasrelax(m, kind, 1, lb, ub, rhs)
    assert rc == 0, errmsg(m)
    assert got == pytest.approx(best)
    # the original objective (min x) is back, within the minimal violation
    assert solve(m) == (OPTIMAL, pytest.approx(after))
    lib.VRXfreemodel(m)


# The least-penalty solve runs as the model's solve: a VRXterminate on the
# model made before the call, while nothing ran, stops nothing.
def test_terminate_before_the_call_leaves_the_least_penalty_solve_alone(env):
    m = infeasible(env)
    assert lib.VRXterminate(m) == 0
    rc, got = feasrelax(m, 0, 1, None, None, [1.0])
    assert (rc, got) == (0, pytest.approx(2.0))
    assert solve(m) == (OPTIMAL, pytest.approx(1.0))
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("ub, rhs, best", [
    (None, [1.0], 4.0),          # one violation of 2, squared
    ([1.0, 1.0], None, 2.0),     # two bound moves a + b = 2: a = b = 1
])
def test_quadratic_relaxation_objective(env, ub, rhs, best):
    m = infeasible(env)
    rc, got = feasrelax(m, 1, 0, None, ub, rhs)
    assert (rc, got) == (0, 0.0)
    assert solve(m) == (OPTIMAL, pytest.approx(best))
    lib.VRXfreemodel(m)


def test_relaxation_appends_and_keeps_positions(env):
    m = infeasible(env)
    rc, _ = feasrelax(m, 0, 0, [1.0, 1.0], [1.0, 1.0], [1.0])
    assert rc == 0
    # four finite bounds and one '>' row: five violation columns, four rows
    assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (7, 5)
    from storelib import str_elem
    assert [str_elem(m, "VarName", j) for j in range(2)] == ["x", "y"]
    assert str_elem(m, "ConstrName", 0) == "c"
    assert solve(m) == (OPTIMAL, pytest.approx(2.0))
    lib.VRXfreemodel(m)


def test_cardinality_relaxation_uses_indicators(env):
    m = infeasible(env)
    # an unrelaxed cap gives x <= 6 and y <= 6 once their upper bounds go
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 6.0, b"cap") == 0
    assert lib.VRXupdatemodel(m) == 0
    rc, _ = feasrelax(m, 2, 0, None, [1.0, 1.0], [1.0, INF])
    assert rc == 0, errmsg(m)
    # three violation columns, each with a binary and an indicator
    assert geti(m, "NumVars") == 2 + 3 + 3
    assert geti(m, "NumGenConstrs") == 3
    assert dbl_list(m, "Obj", list(range(8)))[5:] == [1.0, 1.0, 1.0]
    # the violations are bounded by the most they can be: 6 - 1, 6 - 2 and
    # 5 - 0 (the row's activity is at least 0)
    assert dbl_list(m, "UB", [2, 3, 4]) == pytest.approx([5.0, 4.0, 5.0])
    assert solve(m) == (OPTIMAL, pytest.approx(1.0))
    lib.VRXfreemodel(m)


def three_rows(env):
    """min x + 2y over [0, 10]^2 with c1: x <= 2, c2: y <= 2, c3: x + y >= 6.
    Short by 2 in all: v1 + v2 + v3 >= 2 (x + y <= 4 + v1 + v2)."""
    m = new_model(env)
    var(m, b"x", 0.0, 10.0, 1.0)
    var(m, b"y", 0.0, 10.0, 2.0)
    assert add_row(m, [(0, 1.0)], b"<", 2.0, b"c1") == 0
    assert add_row(m, [(1, 1.0)], b"<", 2.0, b"c2") == 0
    assert add_row(m, [(0, 1.0), (1, 1.0)], b">", 6.0, b"c3") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def capped_bounds(env):
    """min 2x + y with x in [0, 3], y in [0, 4], x + y >= 10 and
    x + y <= 12, only the upper bounds relaxable: short by 3."""
    m = new_model(env)
    var(m, b"x", 0.0, 3.0, 2.0)
    var(m, b"y", 0.0, 4.0, 1.0)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b">", 10.0, b"need") == 0
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 12.0, b"cap") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def equality(env):
    """min x over [0, 2] with x = 5: short by 3 whichever way."""
    m = new_model(env)
    var(m, b"x", 0.0, 2.0, 1.0)
    assert add_row(m, [(0, 1.0)], b"=", 5.0, b"e") == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


# (model, type, ub penalties, row penalties, minimal penalty, then the
# original objective within it).  Worked by hand:
# three_rows: the objective x + 2y >= 10 - v1 - 2 v3.
#  0: v1 + v2 + v3 = 2; best spent as v3 = 2 (x = y = 2): 6.
#  1: v1^2 + v2^2 + v3^2 over v1 + v2 + v3 >= 2 is least at 2/3 each
#     (4/3), the only such point: x = y = 8/3, 8.
#  2: one row suffices; violating only c3 allows x = y = 0 (its violation
#     6 is the most its activity allows): 0.
# capped_bounds: with both moves, x + y = 10 within the budget 3.
#  0: v_x + v_y = 3; 2x + y = 10 + x is least with v_y = 3, x = 3: 13.
#  2: one bound moves; y alone to 10 (x = 0): 10; x alone gives 16.
# equality: x + v+ - v- = 5; the linear and squared budgets (3, 9) force
# x >= 2 (2); one violation lets x = 0 with v+ = 5, the most x's range
# allows (0).
CASES = [
    (equality, 0, None, [1.0], 3.0, 2.0),
    (equality, 1, None, [1.0], 9.0, 2.0),
    (equality, 2, None, [1.0], 1.0, 0.0),
    (three_rows, 0, None, [1.0, 1.0, 1.0], 2.0, 6.0),
    (three_rows, 1, None, [1.0, 1.0, 1.0], 4.0 / 3.0, 8.0),
    (three_rows, 2, None, [1.0, 1.0, 1.0], 1.0, 0.0),
    (capped_bounds, 0, [1.0, 1.0], [INF, INF], 3.0, 13.0),
    (capped_bounds, 2, [1.0, 1.0], [INF, INF], 1.0, 10.0),
]


@pytest.mark.parametrize("build, kind, ub, rhs, best, after", CASES)
def test_relaxation_types_without_minrelax_minimise_the_penalty(env, build, kind, ub, rhs, best,
                                                                after):
    m = build(env)
    rc, got = feasrelax(m, kind, 0, None, ub, rhs)
    assert (rc, got) == (0, 0.0), errmsg(m)
    assert solve(m) == (OPTIMAL, pytest.approx(best, abs=1e-6))
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("build, kind, ub, rhs, best, after", CASES)
def test_minimal_relaxation_then_the_original_objective(env, build, kind, ub, rhs, best, after):
    m = build(env)
    rc, got = feasrelax(m, kind, 1, None, ub, rhs)
    assert rc == 0, errmsg(m)
    assert got == pytest.approx(best, abs=1e-6)
    status, value = solve(m)
    assert status == OPTIMAL
    # type 1 keeps the minimum as a quadratic row that one point meets: a
    # row tolerance eps lets v move by sqrt(eps) along it, so 1e-6 gives 1e-3
    assert value == pytest.approx(after, abs=5e-3 if kind == 1 else 1e-6)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("minrelax", [0, 1])
def test_cardinality_bounds_an_unbounded_violation_by_the_big_m(env, minrelax):
    """Without the cap nothing bounds x from above once its upper bound may
    move: FeasRelaxBigM (1e6) bounds both moves.  One move suffices: y up by
    3 (x up by 4 costs as much), so the fewest violations are 1; then min x
    keeps x = 0 with y = 5."""
    m = infeasible(env)
    rc, got = feasrelax(m, 2, minrelax, None, [1.0, 1.0], None)
    assert rc == 0, errmsg(m)
    assert dbl_list(m, "UB", [2, 3]) == [1e6, 1e6]
    if minrelax:
        assert got == pytest.approx(1.0)
        assert solve(m) == (OPTIMAL, pytest.approx(0.0, abs=1e-6))
    else:
        assert solve(m) == (OPTIMAL, pytest.approx(1.0))
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("minrelax", [0, 1])
def test_cardinality_refuses_an_unbounded_violation_without_a_big_m(env, minrelax):
    """With FeasRelaxBigM infinite no exact indicator exists: refused, the
    model unchanged."""
    m = infeasible(env)
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"FeasRelaxBigM", INF) == 0
    rc, _ = feasrelax(m, 2, minrelax, None, [1.0, 1.0], None)
    assert rc == NOT_SUPPORTED
    assert "upper bound of variable x" in errmsg(m) and "FeasRelaxBigM" in errmsg(m)
    assert (geti(m, "NumVars"), geti(m, "NumConstrs"), geti(m, "NumGenConstrs")) == (2, 1, 0)
    # the linear type needs no such bound
    assert feasrelax(m, 0, minrelax, None, [1.0, 1.0], None)[0] == 0
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("minrelax", [0, 1])
def test_cardinality_relaxation_of_the_textbook_model(env, minrelax):
    """x in [0, 3], y in [0, 4], x + y >= 10 with every bound and the row
    relaxable: violating the row alone, or x's or y's upper bound alone,
    restores feasibility, so the fewest violations are 1."""
    m = infeasible(env, xub=3.0, yub=4.0, need=10.0, xcost=0.0)
    rc, got = feasrelax(m, 2, minrelax, [1.0, 1.0], [1.0, 1.0], [1.0])
    assert rc == 0, errmsg(m)
    status, value = solve(m)
    assert status == OPTIMAL
    assert (got if minrelax else value) == pytest.approx(1.0)
    x, y = dbl_list(m, "X", [0, 1])
    moved = [x < -1e-6, x > 3 + 1e-6, y < -1e-6, y > 4 + 1e-6, x + y < 10 - 1e-6]
    assert sum(moved) == 1
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("kind, lb, rhs", [(0, [-1.0, 1.0], None), (0, None, [math.nan]),
                                           (3, None, [1.0]), (-1, None, [1.0])])
def test_bad_relaxation_arguments_change_nothing(env, kind, lb, rhs):
    m = infeasible(env)
    rc, _ = feasrelax(m, kind, 1, lb, None, rhs)
    assert rc == INVALID_ARGUMENT
    assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (2, 1)
    lib.VRXfreemodel(m)


def test_presolve_hands_back_what_highs_reduced(env):
    """y = 1 - x leaves min 2x - 1 over [-2, 3]: HiGHS removes everything and
    keeps the optimum as the constant."""
    m, best = free_min_model(env)
    rc, p = derive("VRXpresolvemodel", m)
    assert rc == 0
    assert (geti(p, "NumVars"), geti(p, "NumConstrs")) == (0, 0)
    assert getd(p, "ObjCon") == pytest.approx(best)
    lib.VRXfreemodel(p)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("change", ["fix", "relax"])
def test_in_place_changes_keep_element_attributes(env, change):
    """Start values and row flags stay with their elements; appended
    elements have none."""
    if change == "fix":
        m, best = mip_model(env)
        n = 3
    else:
        m, n = infeasible(env), 2
    assert lib.VRXsetdblattrlist(m, b"Start", 2, ints(0, 1), dbls(1.0, 2.0)) == 0
    assert lib.VRXsetintattrlist(m, b"Lazy", 1, ints(0), ints(1)) == 0
    assert lib.VRXupdatemodel(m) == 0
    if change == "fix":
        assert solve(m)[0] == OPTIMAL
        assert lib.VRXconverttofixed(m) == 0
    else:
        assert feasrelax(m, 0, 0, None, None, [1.0])[0] == 0
    total = geti(m, "NumVars")
    assert dbl_list(m, "Start", list(range(total)))[:2] == [1.0, 2.0]
    assert dbl_list(m, "Start", list(range(total)))[2:] == [1e101] * (total - 2)
    from test_files_data import ints_of
    assert ints_of(m, "Lazy", 1) == [1]
    lib.VRXfreemodel(m)
