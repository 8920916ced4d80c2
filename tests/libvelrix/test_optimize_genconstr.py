"""Stored general constraints solved through VRXoptimize: results describe the
caller's model only, settings reach the approximation, refusals name the
constraint and leave the model as it was.  Optima are worked out by hand."""
import ctypes
import json
import math
from ctypes import byref, c_char, c_char_p, c_double, c_int, c_void_p

import pytest

from storelib import (DATA_NOT_AVAILABLE, INF, add_row, dbl_list, dbls, errmsg, getd, geti, ints,
                      lib, new_env, new_model)
from solve_fixtures import env, model  # noqa: F401  (fixtures)

NOT_SUPPORTED = 10024
OPTIMAL = 2


def var(m, lb, ub, obj=0.0, vtype=b"C", name=None):
    assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, vtype, name) == 0


def optimize(m):
    rc = lib.VRXoptimize(m)
    assert rc == 0, errmsg(m)
    return geti(m, "Status")


def counts(m):
    return tuple(geti(m, a) for a in ("NumVars", "NumConstrs", "NumGenConstrs", "NumBinVars",
                                      "NumIntVars"))


def max_model(m):
    """max 2 r - x0 - x1 with r = max(x0, x1, 1), x0 in [-2, 3], x1 in [0, 2],
    x0 + x1 <= 4.  r = x0 = 3 with x1 = 0 gives 3; r = x1 = 2, x0 = -2 gives 4;
    r = 1 with x0 = -2, x1 = 0 gives 4; r = x0 = 3, x1 = 1 gives 2.  Best: 4,
    reached by (-2, 2, r 2) and (-2, 0, r 1) alike, so only the value and the
    constraint's meaning are checked."""
    var(m, -2, 3, -1.0)
    var(m, 0, 2, -1.0)
    var(m, -INF, INF, 2.0)
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 4.0) == 0
    assert lib.VRXaddgenconstrMax(m, b"top", 2, 2, ints(0, 1), 1.0) == 0


def test_results_describe_the_callers_model_only(model):
    max_model(model)
    assert lib.VRXupdatemodel(model) == 0
    before = counts(model)
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(4.0)
    x = dbl_list(model, "X", [0, 1, 2])
    assert x[2] == pytest.approx(max(x[0], x[1], 1.0), abs=1e-6)
    assert counts(model) == before  # no helper column or row was kept
    assert geti(model, "IsMIP") == 1
    assert len(dbl_list(model, "Slack", [0])) == 1
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"X", 3, byref(v)) != 0  # no column 3
    assert lib.VRXgetdblattrelement(model, b"Pi", 0, byref(v)) == DATA_NOT_AVAILABLE
    assert getd(model, "ConstrVio") <= 1e-6
    p = c_void_p()
    assert lib.VRXgetjsonsolution(model, byref(p)) == 0
    data = json.loads(ctypes.string_at(p.value).decode())
    lib.VRXfree(p)
    # the non-zero values of the three columns, no helper among them
    assert sorted(v["X"] for v in data["Vars"]) == pytest.approx(sorted(v for v in x if v))


def test_solving_twice_lowers_afresh_and_keeps_the_store(model):
    # AND over continuous [0, 1] columns: binary in the solve, stored as given
    for _ in range(3):
        var(model, 0, 1, 1.0)
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    # r = x1 and x2; r + x1 + x2 <= 2.5: the best is x1 = x2 = 1, r = 1?  That
    # is 3 > 2.5; so one of x1, x2 is 0, r = 0, objective 1
    assert add_row(model, [(0, 1.0), (1, 1.0), (2, 1.0)], b"<", 2.5) == 0
    assert lib.VRXaddgenconstrAnd(model, None, 0, 2, ints(1, 2)) == 0
    for _ in range(2):
        assert optimize(model) == OPTIMAL
        assert getd(model, "ObjVal") == pytest.approx(1.0)
        x = dbl_list(model, "X", [0, 1, 2])
        assert x == pytest.approx([round(v) for v in x], abs=1e-6)
        assert x[0] == pytest.approx(0.0, abs=1e-6)
    vt = c_char()
    assert lib.VRXgetcharattrelement(model, b"VType", 1, byref(vt)) == 0
    assert vt.value == b"C"
    assert dbl_list(model, "UB", [0, 1, 2]) == [1.0, 1.0, 1.0]
    assert geti(model, "NumVars") == 3


def exp_model(m, options=b""):
    """y = exp(x), x in [0, 2], x = 0.7 by a row; minimize y."""
    var(m, 0, 2)
    var(m, -INF, INF, 1.0)
    assert add_row(m, [(0, 1.0)], b"=", 0.7) == 0
    assert lib.VRXaddgenconstrExp(m, b"growth", 0, 1, options) == 0


def chord(a, b, v):
    return math.exp(a) + (math.exp(b) - math.exp(a)) * (v - a) / (b - a)


def test_options_text_and_attribute_override_the_parameter(model):
    env = lib.VRXgetenv(model)
    assert lib.VRXsetintparam(env, b"FuncPieces", 2) == 0
    exp_model(model, b"FuncPieces=4")
    optimize(model)
    assert dbl_list(model, "X", [1])[0] == pytest.approx(chord(0.5, 1.0, 0.7), abs=1e-6)
    # an attribute write replaces the constraint's own setting
    assert lib.VRXsetintattrelement(model, b"FuncPieces", 0, 8) == 0
    optimize(model)
    assert dbl_list(model, "X", [1])[0] == pytest.approx(chord(0.5, 0.75, 0.7), abs=1e-6)
    # back to "as the parameter says": 2 pieces
    assert lib.VRXsetintattrelement(model, b"FuncPieces", 0, -1) == 0
    optimize(model)
    assert dbl_list(model, "X", [1])[0] == pytest.approx(chord(0.0, 1.0, 0.7), abs=1e-6)


def test_piece_error_parameter_bounds_the_error(model):
    env = lib.VRXgetenv(model)
    assert lib.VRXsetdblparam(env, b"FuncPieceError", 1e-4) == 0
    exp_model(model)
    optimize(model)
    assert dbl_list(model, "X", [1])[0] == pytest.approx(math.exp(0.7), abs=1e-4)


def test_deleted_key_variable_is_refused_and_model_kept(model):
    var(model, 0, 5)
    var(model, -3, 3)
    assert lib.VRXaddgenconstrAbs(model, b"mag", 0, 1) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXdelvars(model, 1, ints(1)) == 0
    assert lib.VRXupdatemodel(model) == 0
    before = counts(model)
    assert lib.VRXoptimize(model) == NOT_SUPPORTED
    assert "'mag'" in errmsg(model) and "deleted" in errmsg(model)
    assert counts(model) == before
    v = c_double()
    assert lib.VRXgetdblattrelement(model, b"X", 0, byref(v)) == DATA_NOT_AVAILABLE


@pytest.mark.parametrize("setup, words", [
    # MAX needs the operands' upper bounds
    (lambda m: (var(m, -INF, INF), var(m, 0, INF), var(m, 0, 1),
                lib.VRXaddgenconstrMax(m, b"g", 0, 2, ints(1, 2), -INF)),
     ["'g'", "variable 1", "upper bound"]),
    # an unnamed constraint is named by its index
    (lambda m: (var(m, -INF, INF), var(m, 0, 1), var(m, -INF, 1),
                lib.VRXaddgenconstrAbs(m, None, 0, 1), lib.VRXaddgenconstrAbs(m, None, 0, 2)),
     ["general constraint 1", "variable 2", "lower bound"]),
    (lambda m: (var(m, 0, 1, vtype=b"B"), var(m, -5, INF),
                lib.VRXaddgenconstrIndicator(m, None, 0, 0, 1, ints(1), dbls(1.0), b"<", 2.0)),
     ["variable 1", "upper bound"]),
    (lambda m: (var(m, 0, 3), var(m, -INF, INF), lib.VRXaddgenconstrLog(m, b"ln", 0, 1, b"")),
     ["'ln'", "positive lower bound"]),
    (lambda m: (var(m, 0, 3), var(m, -INF, INF),
                lib.VRXaddgenconstrSin(m, None, 0, 1, b"FuncNonlinear=1")),
     ["FuncNonlinear"]),
    (lambda m: (var(m, 0, 3), var(m, -INF, INF),
                lib.VRXsetdblparam(lib.VRXgetenv(m), b"FuncMaxVal", 2.0),
                lib.VRXaddgenconstrCos(m, None, 0, 1, b"")),
     ["FuncMaxVal"]),
    (lambda m: (var(m, 0, 3), var(m, -INF, INF),
                lib.VRXsetintparam(lib.VRXgetenv(m), b"FuncNonlinear", 1),
                lib.VRXaddgenconstrLogistic(m, None, 0, 1, b"")),
     ["FuncNonlinear"]),
    (lambda m: (var(m, 0, 3), var(m, 0, 3), lib.VRXaddgenconstrMin(m, None, 0, 0, None, INF)),
     ["neither an operand nor a constant"]),
])
def test_refusals_name_the_constraint_and_keep_the_model(model, setup, words):
    rcs = setup(model)
    assert all(rc in (None, 0) for rc in rcs)
    assert lib.VRXupdatemodel(model) == 0
    before = counts(model)
    lb = dbl_list(model, "LB", list(range(before[0])))
    assert lib.VRXoptimize(model) == NOT_SUPPORTED
    for w in words:
        assert w in errmsg(model), errmsg(model)
    assert counts(model) == before
    assert dbl_list(model, "LB", list(range(before[0]))) == lb
    assert geti(model, "Status") == 1


def test_a_refused_model_solves_once_the_bound_is_given(model):
    var(model, -INF, INF, 1.0)
    var(model, -INF, 3)
    assert lib.VRXaddgenconstrAbs(model, None, 0, 1) == 0
    assert lib.VRXoptimize(model) == NOT_SUPPORTED
    assert lib.VRXsetdblattrelement(model, b"LB", 1, -2.0) == 0
    assert add_row(model, [(1, 1.0)], b">", -1.5) == 0
    # min |x| over [-1.5, 3]: 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(0.0, abs=1e-6)


def test_start_reaches_the_solver(model):
    max_model(model)
    for j, v in enumerate((-2.0, 2.0, 2.0)):
        assert lib.VRXsetdblattrelement(model, b"Start", j, v) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(4.0)


def test_multiple_objectives_use_the_same_lowering(model):
    """r = |x|, x in [-3, 2].  Priority 2: maximize r -> r = 3 at x = -3.
    Priority 1: maximize x, with r held at 3 -> x stays -3."""
    var(model, -3, 2)
    var(model, -INF, INF)
    assert lib.VRXaddgenconstrAbs(model, None, 1, 0) == 0
    assert lib.VRXsetintattr(model, b"ModelSense", -1) == 0
    assert lib.VRXsetobjectiven(model, 0, 2, b"big", 1, ints(1), dbls(1.0), 1.0, 0.0, 0.0,
                                0.0) == 0
    assert lib.VRXsetobjectiven(model, 1, 1, b"right", 1, ints(0), dbls(1.0), 1.0, 0.0, 0.0,
                                0.0) == 0
    assert optimize(model) == OPTIMAL
    assert dbl_list(model, "X", [0, 1]) == pytest.approx([-3.0, 3.0], abs=1e-6)


def test_concurrent_environments_use_the_same_lowering(model):
    max_model(model)
    for k in range(2):
        e = lib.VRXgetconcurrentenv(model, k)
        assert e and lib.VRXsetintparam(e, b"OutputFlag", 0) == 0
    assert optimize(model) == OPTIMAL
    assert getd(model, "ObjVal") == pytest.approx(4.0)


def test_quadratic_objective_with_binaries_is_refused_or_solved(model):
    """min x^2 with r = |x|, x in [-1, 1], r >= 0.5: the formulation of |x|
    needs a binary, which makes a MIQP.  An engine without MIQP refuses it
    clearly; one with it finds x = +-0.5, objective 0.25."""
    var(model, -1, 1)
    var(model, 0, 1)
    assert add_row(model, [(1, 1.0)], b">", 0.5) == 0
    assert lib.VRXsetobjective(model, 1, 0, None, None, 1, ints(0), ints(0), dbls(1.0),
                               0.0) == 0
    assert lib.VRXaddgenconstrAbs(model, None, 1, 0) == 0
    rc = lib.VRXoptimize(model)
    if rc == NOT_SUPPORTED:
        assert "MIQP" in errmsg(model)
    else:
        assert rc == 0 and geti(model, "Status") == OPTIMAL
        assert getd(model, "ObjVal") == pytest.approx(0.25, abs=1e-5)
        assert abs(dbl_list(model, "X", [0])[0]) == pytest.approx(0.5, abs=1e-4)


def test_a_formulation_without_binaries_keeps_the_model_continuous(model):
    """r = |x| with x in [1, 4] is r = x: an LP.  min r s.t. x + y >= 3,
    y in [0, 1]: x = 2, r = 2, and the row's dual is 1."""
    var(model, -INF, INF, 1.0)
    var(model, 1, 4)
    var(model, 0, 1)
    assert add_row(model, [(1, 1.0), (2, 1.0)], b">", 3.0) == 0
    assert lib.VRXaddgenconstrAbs(model, None, 0, 1) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "IsMIP") == 1  # before a solve nothing is known
    assert optimize(model) == OPTIMAL
    assert geti(model, "IsMIP") == 0
    assert dbl_list(model, "X", [0, 1, 2]) == pytest.approx([2.0, 2.0, 1.0])
    assert dbl_list(model, "Pi", [0]) == pytest.approx([1.0])
