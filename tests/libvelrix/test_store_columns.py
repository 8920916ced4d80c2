"""The store's column arrays (bounds, objective, types) keep every value as
they grow from small blocks to large ones, through deletions and copies."""
from ctypes import POINTER, byref, c_char, c_double, c_int, c_void_p

import numpy as np
import pytest

from storelib import INF, INVALID_ARGUMENT, errmsg, geti, lib, new_model, str_elem

TYPES = np.frombuffer(b"CIB", dtype=np.uint8)


def ptr(a, ct):
    return a.ctypes.data_as(POINTER(ct))


def add_block(m, first, n):
    idx = np.arange(first, first + n, dtype=np.float64)
    lb, ub, obj = idx.copy(), idx + 0.5, -idx
    vt = TYPES[np.arange(first, first + n) % 3].copy()
    assert lib.VRXaddvars(m, n, 0, None, None, None, ptr(obj, c_double), ptr(lb, c_double),
                          ptr(ub, c_double), vt.tobytes(), None) == 0, errmsg(m)


def columns(m):
    n = geti(m, "NumVars")
    ind = np.arange(n, dtype=np.int32)
    out = {}
    for name in ("LB", "UB", "Obj"):
        v = np.empty(n, dtype=np.float64)
        assert lib.VRXgetdblattrlist(m, name.encode(), n, ptr(ind, c_int), ptr(v, c_double)) == 0
        out[name] = v
    vt = np.empty(n, dtype=np.uint8)
    assert lib.VRXgetcharattrlist(m, b"VType", n, ptr(ind, c_int), ptr(vt, c_char)) == 0
    out["VType"] = vt
    return out


def expected(keys):
    keys = np.asarray(keys, dtype=np.float64)
    return {"LB": keys, "UB": keys + 0.5, "Obj": -keys,
            "VType": TYPES[keys.astype(np.int64) % 3]}


def same(got, want):
    for name in want:
        np.testing.assert_array_equal(got[name], want[name], err_msg=name)


def test_columns_keep_their_values_through_growth_deletion_and_copy(env):
    m = new_model(env)
    try:
        # one at a time through the small sizes, then blocks past 1 MB per
        # array (doubles at 2^17 entries) and on
        for j in range(300):
            assert lib.VRXaddvar(m, 0, None, None, -float(j), float(j), j + 0.5,
                                 bytes(TYPES[j % 3:j % 3 + 1]), None) == 0
        n = 300
        for size in (1000, 150_000, 250_000):
            add_block(m, n, size)
            n += size
        assert lib.VRXupdatemodel(m) == 0
        assert geti(m, "NumVars") == n
        same(columns(m), expected(np.arange(n)))

        dele = np.arange(0, n, 3, dtype=np.int32)
        assert lib.VRXdelvars(m, len(dele), ptr(dele, c_int)) == 0
        assert lib.VRXupdatemodel(m) == 0
        kept = np.setdiff1d(np.arange(n), dele)
        same(columns(m), expected(kept))

        c = c_void_p()
        assert lib.VRXcopymodeltoenv(m, None, byref(c)) == 0
        try:
            add_block(c, n, 5)  # grows the copy only
            assert lib.VRXupdatemodel(c) == 0
            same(columns(c), expected(np.concatenate([kept, np.arange(n, n + 5)])))
            same(columns(m), expected(kept))
        finally:
            lib.VRXfreemodel(c)
    finally:
        lib.VRXfreemodel(m)


@pytest.mark.parametrize("obj, lb, ub, vtype, code", [
    (float("nan"), 0.0, 1.0, b"C", INVALID_ARGUMENT),
    (float("inf"), 0.0, 1.0, b"C", INVALID_ARGUMENT),
    (1.0, float("nan"), 1.0, b"C", INVALID_ARGUMENT),
    (1.0, 0.0, float("nan"), b"C", INVALID_ARGUMENT),
    (1.0, 0.0, 1.0, b"X", INVALID_ARGUMENT),
])
def test_a_refused_variable_after_plain_ones_changes_nothing(env, obj, lb, ub, vtype, code):
    # plain calls first, so the refused one meets a model that takes the
    # usual one-variable path, and plain calls after it
    m = new_model(env)
    try:
        for j in range(3):
            assert lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1.0, b"C", None) == 0
        assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, vtype, None) == code
        assert errmsg(m)
        assert lib.VRXaddvar(m, 0, None, None, 2.0, -1e200, float("inf"), b"I", None) == 0
        assert lib.VRXupdatemodel(m) == 0
        assert geti(m, "NumVars") == 4
        got = columns(m)
        assert list(got["Obj"]) == [1.0, 1.0, 1.0, 2.0]
        assert list(got["LB"]) == [0.0, 0.0, 0.0, -INF] and list(got["UB"]) == [1.0] * 3 + [INF]
        assert bytes(got["VType"]) == b"CCCI"
    finally:
        lib.VRXfreemodel(m)


def test_names_stay_in_step_when_plain_and_named_variables_mix(env):
    m = new_model(env)
    try:
        for j in range(5):
            name = b"x%d" % j if j in (2, 4) else None
            assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", name) == 0
        assert lib.VRXupdatemodel(m) == 0
        assert [str_elem(m, "VarName", j) for j in range(5)] == ["", "", "x2", "", "x4"]
    finally:
        lib.VRXfreemodel(m)


def test_a_freed_model_refuses_the_next_plain_variable(env):
    m = new_model(env)
    assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == 0
    assert lib.VRXfreemodel(m) == 0
    assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == INVALID_ARGUMENT


def test_columns_added_without_objective_read_zero_through_objective_changes(env):
    """The first columns of a model, added without objective coefficients:
    every value of a block as large as the allocator gives fresh pages for
    must read as zero, objectives set later replace one another, and the
    column grows on with later adds."""
    m = new_model(env)
    try:
        n = 200_000  # past 1 MB of doubles
        assert lib.VRXaddvars(m, n, 0, None, None, None, None, None, None, None, None) == 0
        assert lib.VRXupdatemodel(m) == 0
        got = columns(m)
        np.testing.assert_array_equal(got["Obj"], np.zeros(n))
        np.testing.assert_array_equal(got["LB"], np.zeros(n))
        np.testing.assert_array_equal(got["UB"], np.full(n, INF))
        want = np.zeros(n)
        for terms in ({0: 1.5, 77_777: -2.0, n - 1: 3.0}, {5: -0.0, 77_777: 4.0}):
            ind = np.array(list(terms), dtype=np.int32)
            val = np.array(list(terms.values()), dtype=np.float64)
            assert lib.VRXsetobjective(m, 1, len(ind), ptr(ind, c_int), ptr(val, c_double), 0,
                                       None, None, None, 0.0) == 0, errmsg(m)
            assert lib.VRXupdatemodel(m) == 0
            want[:] = 0.0
            want[ind] = val
            np.testing.assert_array_equal(columns(m)["Obj"], want)
        # one more with a coefficient, appended to the unwritten column
        assert lib.VRXaddvar(m, 0, None, None, 7.0, 0.0, 1.0, b"C", None) == 0
        assert lib.VRXupdatemodel(m) == 0
        np.testing.assert_array_equal(columns(m)["Obj"], np.append(want, 7.0))
    finally:
        lib.VRXfreemodel(m)
