"""The update cycle: future positions, deferred value changes and deletions,
range slack columns and the renumbering at VRXupdatemodel."""
from ctypes import byref, c_char, c_char_p, c_double, c_int

import pytest

from storelib import (INDEX_OUT_OF_RANGE, INF, NOT_IN_MODEL, add_row, add_vars, col, dbl_list, dbls,
                      errmsg, geti, ints, lib, new_model, row, str_elem)


@pytest.fixture
def model(env):
    """x0..x4 (named v0..v4) and r0: x0+x1+x2 <= 1, r1: x3+2x4 >= 2,
    r2: x0-x4 = 0, all committed."""
    m = new_model(env)
    add_vars(m, 5, names=[f"v{k}" for k in range(5)])
    assert add_row(m, [(0, 1.0), (1, 1.0), (2, 1.0)], b"<", 1.0, b"r0") == 0
    assert add_row(m, [(3, 1.0), (4, 2.0)], b">", 2.0, b"r1") == 0
    assert add_row(m, [(0, 1.0), (4, -1.0)], b"=", 0.0, b"r2") == 0
    assert lib.VRXupdatemodel(m) == 0
    yield m
    lib.VRXfreemodel(m)


def names(m, attr, n):
    return [str_elem(m, attr, k) for k in range(n)]


def test_full_cycle_renumbers_exactly(model):
    m = model
    add_vars(m, 2, names=["n5", "n6"])                        # positions 5, 6
    assert add_row(m, [(5, 1.0), (6, 1.0), (1, 1.0)], b"<", 4.0, b"r3") == 0  # row 3
    assert lib.VRXaddrangeconstr(m, 2, ints(0, 5), dbls(1.0, 1.0), 1.0, 3.0, b"r4") == 0
    assert lib.VRXsetdblattrelement(m, b"LB", 5, 2.0) == 0     # future variable
    assert lib.VRXdelvars(m, 2, ints(1, 6)) == 0               # old and new
    assert lib.VRXdelconstrs(m, 1, ints(0)) == 0
    # nothing visible yet
    assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (5, 3)
    assert lib.VRXupdatemodel(m) == 0
    assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (6, 4)
    assert names(m, "VarName", 6) == ["v0", "v2", "v3", "v4", "n5", "Rgr4"]
    assert names(m, "ConstrName", 4) == ["r1", "r2", "r3", "r4"]
    assert row(m, 0) == {2: 1.0, 3: 2.0}
    assert row(m, 1) == {0: 1.0, 3: -1.0}
    assert row(m, 2) == {4: 1.0}                 # x1 and x6 dropped out
    assert row(m, 3) == {0: 1.0, 4: 1.0, 5: -1.0}
    assert dbl_list(m, "LB", [4, 5]) == [2.0, 1.0]
    assert dbl_list(m, "UB", [5]) == [3.0]
    assert dbl_list(m, "RHS", [3]) == [0.0]
    assert col(m, 0) == {1: 1.0, 3: 1.0}


def test_deletions_name_old_positions_and_do_not_shift_each_other(model):
    m = model
    assert lib.VRXdelvars(m, 1, ints(3)) == 0
    assert lib.VRXdelvars(m, 2, ints(1, 3)) == 0  # repeat is harmless
    assert lib.VRXupdatemodel(m) == 0
    assert names(m, "VarName", 3) == ["v0", "v2", "v4"]
    assert row(m, 0) == {0: 1.0, 1: 1.0}
    assert row(m, 1) == {2: 2.0}


def test_element_added_and_deleted_in_one_cycle_leaves_no_trace(model):
    m = model
    add_vars(m, 1, names=["gone"])
    assert add_row(m, [(5, 3.0)], b"<", 1.0) == 0
    assert lib.VRXdelvars(m, 1, ints(5)) == 0
    assert lib.VRXdelconstrs(m, 1, ints(3)) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert (geti(m, "NumVars"), geti(m, "NumConstrs")) == (5, 3)
    assert geti(m, "NumNZs") == 7


def test_value_changes_wait_for_the_update(model):
    m = model
    assert lib.VRXsetdblattrelement(m, b"UB", 0, 9.0) == 0
    assert lib.VRXchgcoeffs(m, 1, ints(0), ints(0), dbls(5.0)) == 0
    assert lib.VRXsetstrattr(m, b"ModelName", b"renamed") == 0
    assert dbl_list(m, "UB", [0]) == [INF]
    assert row(m, 0)[0] == 1.0
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "UB", [0]) == [9.0]
    assert row(m, 0)[0] == 5.0
    p = c_char_p()
    assert lib.VRXgetstrattr(m, b"ModelName", byref(p)) == 0 and p.value == b"renamed"


def test_changes_apply_in_call_order(model):
    m = model
    for v in (1.0, 2.0, 3.0):
        assert lib.VRXsetdblattrelement(m, b"Obj", 2, v) == 0
    assert lib.VRXchgcoeffs(m, 2, ints(1, 1), ints(0, 0), dbls(4.0, 0.0)) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "Obj", [2]) == [3.0]
    assert 0 not in row(m, 1)


def test_pending_elements_are_not_readable_until_the_update(model):
    m = model
    add_vars(m, 1)
    v = c_double()
    assert lib.VRXgetdblattrelement(m, b"LB", 5, byref(v)) == INDEX_OUT_OF_RANGE
    assert "5" in errmsg(m)
    assert lib.VRXupdatemodel(m) == 0
    assert lib.VRXgetdblattrelement(m, b"LB", 5, byref(v)) == 0


def test_column_of_a_new_variable_reaches_existing_and_new_rows(model):
    m = model
    assert add_row(m, [(0, 1.0)], b"<", 1.0) == 0                     # row 3
    assert lib.VRXaddvar(m, 3, ints(0, 3, 0), dbls(2.0, 7.0, 1.0), 0.0, 0.0, INF,
                         b"C", None) == 0                               # x5
    assert lib.VRXupdatemodel(m) == 0
    assert col(m, 5) == {0: 3.0, 3: 7.0}


def test_deleting_a_variable_keeps_every_other_element(env):
    m = new_model(env)
    add_vars(m, 4)
    assert lib.VRXaddsos(m, 1, 3, ints(1), ints(0), ints(0, 1, 2), dbls(1, 2, 3)) == 0
    assert lib.VRXaddqconstr(m, 1, ints(1), dbls(1.0), 2, ints(1, 0), ints(2, 0),
                             dbls(1.0, 1.0), b"<", 1.0, b"q") == 0
    assert lib.VRXaddgenconstrMax(m, None, 1, 3, ints(0, 1, 2), -INF) == 0
    assert lib.VRXaddgenconstrAbs(m, None, 3, 1) == 0
    assert lib.VRXaddgenconstrAnd(m, None, 3, 3, ints(0, 1, 2)) == 0
    assert lib.VRXdelvars(m, 1, ints(1)) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert [geti(m, k) for k in ("NumSOS", "NumQConstrs", "NumGenConstrs")] == [1, 1, 3]
    n, ind, w = c_int(), ints(0, 0, 0), dbls(0, 0, 0)
    assert lib.VRXgetsos(m, byref(n), ints(0), ints(0), ind, w, 0, 1) == 0
    assert (n.value, list(ind[:2]), list(w[:2])) == (2, [0, 1], [1.0, 3.0])
    ln, qn = c_int(), c_int()
    assert lib.VRXgetqconstr(m, 0, byref(ln), None, None, byref(qn), None, None, None) == 0
    assert (ln.value, qn.value) == (0, 1)
    res, nv, ops = c_int(), c_int(), ints(0, 0, 0)
    # a general constraint whose resultant or argument is gone reads as not in
    # the model; one that lost an operand only reads without it
    assert lib.VRXgetgenconstrMax(m, 0, byref(res), byref(nv), ops, None) == NOT_IN_MODEL
    arg = c_int()
    assert lib.VRXgetgenconstrAbs(m, 1, byref(res), byref(arg)) == NOT_IN_MODEL
    assert lib.VRXgetgenconstrAnd(m, 2, byref(res), byref(nv), ops) == 0
    assert (res.value, list(ops[: nv.value])) == (2, [0, 1])
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("lo,hi,slack,sense,rhs", [
    (1.0, 2.0, True, b"=", 0.0),
    (-1e30, 1e30, True, b"=", 0.0),        # both sides beyond the limits
    (float("-inf"), 5.0, False, b"<", 5.0),
    (-1e25, 5.0, False, b"<", 5.0),
    (0.0, 1e25, False, b">", 0.0),
])
def test_range_rows(env, lo, hi, slack, sense, rhs):
    m = new_model(env)
    add_vars(m, 1)
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), lo, hi, b"rg") == 0
    add_vars(m, 1)  # added after the range row, still before its slack
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == (3 if slack else 2)
    s = c_char()
    assert lib.VRXgetcharattrelement(m, b"Sense", 0, byref(s)) == 0
    assert (s.value, dbl_list(m, "RHS", [0])) == (sense, [rhs])
    if slack:
        assert row(m, 0) == {0: 1.0, 2: -1.0}
        assert dbl_list(m, "LB", [2]) + dbl_list(m, "UB", [2]) == [lo, hi]
        assert str_elem(m, "VarName", 2) == "Rgrg"
    lib.VRXfreemodel(m)


def test_range_rows_get_slack_columns_in_range_order_after_new_variables(env):
    m = new_model(env)
    add_vars(m, 1)
    for k, name in enumerate((b"a", b"b")):
        assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), 0.0, 1.0 + k, name) == 0
        add_vars(m, 1)
    assert lib.VRXupdatemodel(m) == 0
    assert [str_elem(m, "VarName", j) for j in range(5)] == ["", "", "", "Rga", "Rgb"]
    assert dbl_list(m, "UB", [3, 4]) == [1.0, 2.0]
    lib.VRXfreemodel(m)


def test_without_update_mode_1_a_range_row_stays_two_sided(env):
    m = new_model(env)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"UpdateMode", 0) == 0
    add_vars(m, 1)
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), 1.0, 2.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == 1
    assert dbl_list(m, "RHS", [0]) == [2.0]
    lib.VRXfreemodel(m)


def test_update_mode_is_read_once_per_cycle(env):
    m = new_model(env)
    add_vars(m, 1)                                   # the cycle reads UpdateMode 1
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"UpdateMode", 0) == 0
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), 0.0, 1.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == 2                   # slack column as in mode 1
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), 0.0, 1.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == 2                   # the next cycle reads 0
    lib.VRXfreemodel(m)



NAN = float("nan")


# Which first call of a cycle fixes UpdateMode for the cycle: a range row that
# may get a slack column (both sides bounded, or both unbounded) reads it even
# when refused; any other add reads it only once it succeeds.  The mode then
# changes to 0 and the range row 0 <= x0 <= 1 follows: it gets a slack column
# only when the first call read mode 1.  Refused calls add nothing; the
# successful variable adds one column.
@pytest.mark.parametrize("first,numvars", [
    (lambda m: lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), -1e30, NAN, None), 1),
    (lambda m: lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), NAN, 1e30, None), 1),
    (lambda m: lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), NAN, 2.0, None), 2),
    (lambda m: lib.VRXaddrangeconstr(m, 1, ints(7), dbls(1.0), -1e30, 1e30, None), 2),
    (lambda m: lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), -1e30, 3.0, None), 2),
    (lambda m: lib.VRXaddconstr(m, 1, ints(0), dbls(1.0), b"!", 1.0, None), 1),
    (lambda m: lib.VRXaddconstr(m, 1, ints(0), dbls(1.0), b"<", 1.0, None), 2),
    (lambda m: lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"X", None), 1),
    (lambda m: lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None), 3),
])
def test_the_call_that_reads_update_mode(env, first, numvars):
    m = new_model(env)
    add_vars(m, 1)
    assert lib.VRXupdatemodel(m) == 0
    first(m)
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"UpdateMode", 0) == 0
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), 0.0, 1.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == numvars
    lib.VRXfreemodel(m)


def clamped_and_shifted(lo, hi, constant):
    """The sides a caller sends for lo <= expr + constant <= hi: unbounded
    sides clamped to +-1e25, then the constant moved onto both sides."""
    return max(lo, -1e25) - constant, min(hi, 1e25) - constant


# Whether the row gets a slack column depends on the sides as given, before
# the constant moved onto them: both unbounded or both bounded, not one each.
@pytest.mark.parametrize("lo,hi,constant,slack", [
    (float("-inf"), float("inf"), -1e10, True),
    (float("-inf"), float("inf"), 1e10, True),
    (-1e30, 1e30, -1e21, True),
    (float("-inf"), 5.0, -1e10, False),
    (0.0, float("inf"), 1e10, False),
    (float("-inf"), 5.0, 1e10, False),
    (1.0, 2.0, 1e10, True),
    (-1e24, 1e24, 0.0, True),
])
def test_range_sides_shifted_by_a_constant(env, lo, hi, constant, slack):
    m = new_model(env)
    add_vars(m, 1)
    lower, upper = clamped_and_shifted(lo, hi, constant)
    assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), lower, upper, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == (2 if slack else 1)
    lib.VRXfreemodel(m)
