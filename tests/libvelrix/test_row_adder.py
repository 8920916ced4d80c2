"""VRXaddconstr one row at a time: the usual call (a model already in use on
this thread, room in the row pool) is served without the general guard, so
these tests first add enough rows for that, then check that bad input is
refused with the model left as it was, and that the rows read back exactly,
terms in order, repeated columns summed at their first place, zero sums
dropped."""
import math
from ctypes import byref, c_char, c_double, c_int, c_size_t

import pytest

from storelib import (INDEX_OUT_OF_RANGE, INF, INVALID_ARGUMENT, add_row, errmsg, geti, lib,
                      new_model, str_elem)

NVARS = 6
WARM = 40  # rows added first: the row arrays then have room for more


def terms_of(model, i):
    """Row i's terms as a list of (column, value) in stored order."""
    nz = c_size_t()
    assert lib.VRXXgetconstrs(model, byref(nz), None, None, None, i, 1) == 0, errmsg(model)
    beg = (c_size_t * 1)()
    ind = (c_int * max(nz.value, 1))()
    val = (c_double * max(nz.value, 1))()
    assert lib.VRXXgetconstrs(model, byref(nz), beg, ind, val, i, 1) == 0
    return list(zip(ind[: nz.value], val[: nz.value]))


def side(model, i):
    s, r = c_char(), c_double()
    assert lib.VRXgetcharattrelement(model, b"Sense", i, byref(s)) == 0, errmsg(model)
    assert lib.VRXgetdblattrelement(model, b"RHS", i, byref(r)) == 0, errmsg(model)
    return s.value, r.value


def warm_row(i):
    return [(i % NVARS, 1.0 + i), ((i + 1) % NVARS, -2.0)]


@pytest.fixture
def model(env):
    m = new_model(env)
    for _ in range(NVARS):
        assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None) == 0
    assert lib.VRXupdatemodel(m) == 0
    for i in range(WARM):
        assert add_row(m, warm_row(i), b"<", float(i)) == 0
    yield m
    lib.VRXfreemodel(m)


def check_warm_rows_only(m):
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumConstrs") == WARM
    assert geti(m, "NumNZs") == 2 * WARM
    for i in (0, WARM // 2, WARM - 1):
        assert terms_of(m, i) == warm_row(i)
        assert side(m, i) == (b"<", float(i))


@pytest.mark.parametrize("terms,sense,rhs,code", [
    ([(0, 1.0), (NVARS, 1.0)], b"<", 1.0, INDEX_OUT_OF_RANGE),
    ([(0, 1.0), (-1, 1.0)], b"<", 1.0, INDEX_OUT_OF_RANGE),
    ([(0, 1.0), (1, math.nan)], b"<", 1.0, INVALID_ARGUMENT),
    ([(0, math.inf), (1, 1.0)], b"=", 1.0, INVALID_ARGUMENT),
    ([(0, 1.0), (1, -INF)], b">", 1.0, INVALID_ARGUMENT),
    ([(0, 1.0)], b"x", 1.0, INVALID_ARGUMENT),
    ([(0, 1.0)], b"\0", 1.0, INVALID_ARGUMENT),
    ([(0, 1.0)], b"<", math.nan, INVALID_ARGUMENT),
], ids=["index-past-end", "negative-index", "nan-value", "inf-value", "minus-infinite-value",
        "bad-sense", "zero-sense", "nan-rhs"])
def test_bad_row_is_refused_and_changes_nothing(model, terms, sense, rhs, code):
    assert add_row(model, terms, sense, rhs) == code
    assert errmsg(model)
    check_warm_rows_only(model)
    # the model goes on taking rows where it stood
    assert add_row(model, [(3, 5.0)], b"=", 2.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "NumConstrs") == WARM + 1
    assert terms_of(model, WARM) == [(3, 5.0)]
    assert side(model, WARM) == (b"=", 2.0)


def test_null_term_arrays_are_refused(model):
    assert lib.VRXaddconstr(model, 2, None, None, b"<", 1.0, None) != 0
    check_warm_rows_only(model)


LONG = [(k % 5, 1.0 + k) for k in range(17)]  # past the short-row merge in the pool


def merged(terms):
    out = {}
    for j, v in terms:
        out[j] = out.get(j, 0.0) + v
    return [(j, v) for j, v in out.items() if v != 0.0]


@pytest.mark.parametrize("terms,sense,rhs,expect", [
    ([(2, 1.5), (0, -3.0), (5, 0.25)], b"<", 4.0, [(2, 1.5), (0, -3.0), (5, 0.25)]),
    ([(0, 1.0), (2, 2.0), (0, 3.0)], b">", -1.0, [(0, 4.0), (2, 2.0)]),
    ([(1, 2.0), (3, 1.0), (1, -2.0)], b"=", 0.0, [(3, 1.0)]),
    ([(4, 0.0), (1, 7.0)], b"<", 1.0, [(1, 7.0)]),
    ([(4, 0.0)], b"<", 1.0, []),
    ([], b">", -2.0, []),
    ([(k % NVARS, 0.5) for k in range(16)], b"<", 3.0, merged([(k % NVARS, 0.5) for k in range(16)])),
    (LONG, b"<", 3.0, merged(LONG)),
    ([(0, 1.0)], b"<", INF, [(0, 1.0)]),
    ([(0, 1.0)], b">", -math.inf, [(0, 1.0)]),
], ids=["plain", "repeat-summed", "repeat-cancels", "zero-dropped", "only-zero", "empty",
        "sixteen-terms", "seventeen-terms", "infinite-rhs", "minus-inf-rhs"])
def test_added_rows_read_back_exactly(model, terms, sense, rhs, expect):
    for _ in range(3):  # several in a row, each with room in the pool
        assert add_row(model, terms, sense, rhs) == 0, errmsg(model)
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "NumConstrs") == WARM + 3
    assert geti(model, "NumNZs") == 2 * WARM + 3 * len(expect)
    want_rhs = INF if rhs >= INF else -INF if rhs <= -INF else rhs
    for i in range(WARM, WARM + 3):
        assert terms_of(model, i) == expect
        assert side(model, i) == (sense, want_rhs)
    assert terms_of(model, WARM - 1) == warm_row(WARM - 1)


def test_named_row_keeps_its_name_and_later_rows_follow(model):
    assert add_row(model, [(1, 1.0)], b"<", 1.0, b"named") == 0
    assert add_row(model, [(2, 1.0), (2, 1.0)], b"<", 2.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert geti(model, "NumConstrs") == WARM + 2
    assert terms_of(model, WARM + 1) == [(2, 2.0)]
    assert str_elem(model, "ConstrName", WARM) == "named"


def test_many_short_rows_over_many_columns_read_back_merged(env):
    # Rows of up to 16 terms over 5000 columns: repeats and zeros placed
    # anywhere in the row, among rows without either, all read back merged
    # (the attempt screens rows for repeats by hashed columns).
    import random
    rng = random.Random(7)
    n = 5000
    m = new_model(env)
    try:
        assert lib.VRXaddvars(m, n, 0, None, None, None, None, None, None, None, None) == 0
        assert lib.VRXupdatemodel(m) == 0
        rows = []
        for i in range(600):
            k = rng.randint(1, 16)
            terms = [(rng.randrange(n), float(rng.randint(1, 9))) for _ in range(k)]
            if i % 3 == 1 and k > 1:  # a column again, later in the row
                at = rng.randrange(1, k)
                terms[at] = (terms[rng.randrange(at)][0], -2.5)
            if i % 5 == 2:
                terms[rng.randrange(k)] = (rng.randrange(n), 0.0)
            rows.append(terms)
            assert add_row(m, terms, b"<", float(i)) == 0, errmsg(m)
        assert lib.VRXupdatemodel(m) == 0
        assert geti(m, "NumConstrs") == len(rows)
        for i, terms in enumerate(rows):
            assert terms_of(m, i) == merged(terms)
    finally:
        lib.VRXfreemodel(m)
