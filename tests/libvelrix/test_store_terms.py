"""Rows, columns, SOS sets, quadratic rows and objectives: adding them,
compacting term lists, refusing bad values and reading them back in two
passes."""
from ctypes import byref, c_double, c_int, c_size_t

import pytest

from storelib import (INDEX_OUT_OF_RANGE, INVALID_ARGUMENT, INVALID_PIECEWISE_OBJ, INF,
                      NULL_ARGUMENT, add_row, add_vars, col, dbl_list, dbls, errmsg, geti,
                      ints, lib, new_model, row)

NAN = float("nan")


@pytest.fixture
def model(env):
    m = new_model(env)
    add_vars(m, 4, names=["a", "b", "c", "d"])
    assert lib.VRXupdatemodel(m) == 0
    yield m
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("given,expected", [
    ([(3, 1.0), (1, 2.0), (3, 4.0)], [(3, 5.0), (1, 2.0)]),   # first occurrence order
    ([(2, 1.0), (2, -1.0), (0, 3.0)], [(0, 3.0)]),            # a zero sum is dropped
    ([(1, 0.0)], []),                                          # so is a zero term
    ([], []),
])
def test_clean2(given, expected):
    n = c_int(len(given))
    ind, val = ints(*[i for i, _ in given]), dbls(*[v for _, v in given])
    assert lib.VRXclean2(byref(n), ind, val) == 0
    assert list(zip(ind[: n.value], val[: n.value])) == expected


@pytest.mark.parametrize("given,expected", [
    ([(0, 1, 1.0), (1, 0, 2.0), (1, 1, 3.0)], [(0, 1, 3.0), (1, 1, 3.0)]),
    ([(2, 0, 1.0), (0, 2, -1.0), (1, 1, 1.0)], [(1, 1, 1.0)]),
    ([(1, 2, 1.0), (1, 2, 1.0)], [(1, 2, 2.0)]),
    # a whole symmetric matrix row by row: each product's terms in two runs
    ([(i, j, float(1 + min(i, j) + max(i, j) * 3)) for i in range(3) for j in range(3)],
     [(0, 0, 1.0), (0, 1, 8.0), (0, 2, 14.0), (1, 1, 5.0), (1, 2, 16.0), (2, 2, 9.0)]),
    # products out of order: merged into their first occurrence, in its order
    ([(2, 3, 1.0), (0, 1, 1.0), (1, 3, 1.0), (3, 2, 1.0), (1, 0, 1.0)],
     [(2, 3, 2.0), (0, 1, 2.0), (1, 3, 1.0)]),
    # indices far apart
    ([(2000000000, -5, 1.0), (7, 7, 2.0), (-5, 2000000000, 1.0)], [(2000000000, -5, 2.0), (7, 7, 2.0)]),
])
def test_clean3(given, expected):
    n = c_int(len(given))
    r, c, v = ints(*[t[0] for t in given]), ints(*[t[1] for t in given]), dbls(*[t[2] for t in given])
    assert lib.VRXclean3(byref(n), r, c, v) == 0
    assert list(zip(r[: n.value], c[: n.value], v[: n.value])) == expected


def test_clean_refuses_null_count():
    assert lib.VRXclean2(None, None, None) == NULL_ARGUMENT
    assert lib.VRXclean3(byref(c_int(2)), None, None, None) == NULL_ARGUMENT


# Every adder refuses NaN in its numbers and leaves the model unchanged.
NAN_CALLS = [
    lambda m: lib.VRXaddvar(m, 0, None, None, NAN, 0.0, 1.0, b"C", None),
    lambda m: lib.VRXaddvar(m, 0, None, None, 0.0, NAN, 1.0, b"C", None),
    lambda m: lib.VRXaddvars(m, 2, 0, None, None, None, None, None, dbls(1.0, NAN), None, None),
    lambda m: lib.VRXaddconstr(m, 1, ints(0), dbls(NAN), b"<", 1.0, None),
    lambda m: lib.VRXaddconstr(m, 1, ints(0), dbls(1.0), b"<", NAN, None),
    lambda m: lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), NAN, 1.0, None),
    lambda m: lib.VRXaddqconstr(m, 0, None, None, 1, ints(0), ints(0), dbls(NAN), b"<", 1.0, b""),
    lambda m: lib.VRXaddsos(m, 1, 1, ints(1), ints(0), ints(0), dbls(NAN)),
    lambda m: lib.VRXchgcoeffs(m, 1, ints(0), ints(0), dbls(NAN)),
    lambda m: lib.VRXsetobjective(m, 0, 1, ints(0), dbls(NAN), 0, None, None, None, 0.0),
    lambda m: lib.VRXsetobjective(m, 0, 0, None, None, 0, None, None, None, NAN),
    lambda m: lib.VRXsetobjective(m, 0, 0, None, None, 1, ints(0), ints(1), dbls(NAN), 0.0),
    lambda m: lib.VRXsetobjectiven(m, 1, 0, b"", 1, ints(0), dbls(NAN), 1.0, 0.0, 0.0, 0.0),
    lambda m: lib.VRXsetpwlobj(m, 0, 2, dbls(0.0, NAN), dbls(0.0, 1.0)),
]


@pytest.mark.parametrize("call", NAN_CALLS)
def test_nan_is_refused(model, call):
    assert add_row(model, [(0, 1.0)], b"<", 1.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    before = [geti(model, k) for k in ("NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumNZs")]
    assert call(model) == INVALID_ARGUMENT
    assert "NaN" in errmsg(model)
    assert lib.VRXupdatemodel(model) == 0
    assert [geti(model, k) for k in ("NumVars", "NumConstrs", "NumSOS", "NumQConstrs", "NumNZs")] == before
    assert row(model, 0) == {0: 1.0} and dbl_list(model, "Obj", [0, 1]) == [0.0, 0.0]


@pytest.mark.parametrize("call,code", [
    (lambda m: lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"X", None), INVALID_ARGUMENT),
    # an infinite objective coefficient (1e100 and IEEE infinity)
    (lambda m: lib.VRXaddvar(m, 0, None, None, INF, 0.0, 1.0, b"C", None), INVALID_ARGUMENT),
    (lambda m: lib.VRXaddvar(m, 0, None, None, -float("inf"), 0.0, 1.0, b"C", None), INVALID_ARGUMENT),
    (lambda m: lib.VRXaddconstr(m, 1, ints(0), dbls(1.0), b"L", 1.0, None), INVALID_ARGUMENT),
    (lambda m: lib.VRXaddconstr(m, 1, ints(4), dbls(1.0), b"<", 1.0, None), INDEX_OUT_OF_RANGE),
    (lambda m: lib.VRXaddconstr(m, 1, ints(-1), dbls(1.0), b"<", 1.0, None), INDEX_OUT_OF_RANGE),
    (lambda m: lib.VRXaddconstr(m, 1, None, None, b"<", 1.0, None), NULL_ARGUMENT),
    (lambda m: lib.VRXaddsos(m, 1, 1, ints(3), ints(0), ints(0), dbls(1.0)), INVALID_ARGUMENT),
    (lambda m: lib.VRXdelvars(m, 2, ints(0, 4)), INDEX_OUT_OF_RANGE),
    (lambda m: lib.VRXsetobjective(m, 2, 0, None, None, 0, None, None, None, 0.0), INVALID_ARGUMENT),
    (lambda m: lib.VRXsetpwlobj(m, 0, 1, dbls(0.0), dbls(0.0)), INVALID_PIECEWISE_OBJ),
    (lambda m: lib.VRXsetpwlobj(m, 0, 2, dbls(1.0, 0.0), dbls(0.0, 0.0)), INVALID_PIECEWISE_OBJ),
])
def test_bad_elements_are_refused(model, call, code):
    assert call(model) == code
    assert lib.VRXupdatemodel(model) == 0
    assert (geti(model, "NumVars"), geti(model, "NumConstrs"), geti(model, "NumSOS")) == (4, 0, 0)


def test_rows_merge_repeats_and_drop_zeros(model):
    assert add_row(model, [(2, 1.0), (0, 2.0), (2, 3.0), (1, 0.0)], b"=", 1.0) == 0
    assert lib.VRXupdatemodel(model) == 0
    assert row(model, 0) == {2: 4.0, 0: 2.0}
    assert geti(model, "NumNZs") == 2


@pytest.mark.parametrize("length", [2, 15, 16, 17, 40])
def test_rows_of_any_length_merge_repeats_in_first_order_and_drop_zero_sums(model, length):
    # columns 3, 1, 0, 2 in turn; column 1's coefficients cancel out in the end
    terms = [((3, 1, 0, 2)[k % 4], float(k + 1)) for k in range(length - 1)]
    sums = {}
    for j, v in terms:
        sums[j] = sums.get(j, 0.0) + v
    terms.append((1, -sums.get(1, 0.0)))
    sums[1] = 0.0
    expected = [(j, v) for j, v in sums.items() if v != 0.0]
    assert add_row(model, terms, b"<", 1.0) == 0
    assert add_row(model, [(2, 5.0)], b"<", 1.0) == 0  # the next row starts after it
    assert lib.VRXupdatemodel(model) == 0
    assert list(row(model, 0).items()) == expected
    assert row(model, 1) == {2: 5.0}


def test_two_pass_row_and_column_reads(model):
    m = model
    assert add_row(m, [(0, 1.0), (2, 2.0)], b"<", 1.0) == 0
    assert add_row(m, [(1, 3.0)], b"<", 1.0) == 0
    assert add_row(m, [(2, 4.0), (3, 5.0), (0, 6.0)], b"<", 1.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    # several rows at once, 64-bit and 32-bit forms agree
    nz = c_size_t()
    assert lib.VRXXgetconstrs(m, byref(nz), None, None, None, 1, 2) == 0 and nz.value == 4
    beg, ind, val = (c_size_t * 2)(), ints(0, 0, 0, 0), dbls(0, 0, 0, 0)
    assert lib.VRXXgetconstrs(m, byref(nz), beg, ind, val, 1, 2) == 0
    assert (list(beg), ind[:], val[:]) == ([0, 1], [1, 2, 3, 0], [3.0, 4.0, 5.0, 6.0])
    n32, beg32, ind32, val32 = c_int(), ints(0, 0, 0), ints(*[0] * 6), dbls(*[0] * 6)
    assert lib.VRXgetconstrs(m, byref(n32), beg32, ind32, val32, 0, 3) == 0
    assert (n32.value, beg32[:]) == (6, [0, 2, 3])
    # columns through the transpose
    assert col(m, 0) == {0: 1.0, 2: 6.0} and col(m, 3) == {2: 5.0}
    vb, vi, vv = (c_size_t * 4)(), ints(*[0] * 6), dbls(*[0] * 6)
    assert lib.VRXXgetvars(m, byref(nz), vb, vi, vv, 0, 4) == 0
    assert (nz.value, list(vb)) == (6, [0, 2, 3, 5])
    assert lib.VRXXgetvars(m, byref(nz), None, None, None, 2, 3) == INDEX_OUT_OF_RANGE
    d = c_double()
    assert lib.VRXgetcoeff(m, 2, 3, byref(d)) == 0 and d.value == 5.0
    assert lib.VRXgetcoeff(m, 1, 0, byref(d)) == 0 and d.value == 0.0
    assert lib.VRXgetcoeff(m, 3, 0, byref(d)) == INDEX_OUT_OF_RANGE


def test_lookup_by_name(model):
    assert add_row(model, [(0, 1.0)], b"<", 1.0, b"first") == 0
    i = c_int()
    assert lib.VRXgetvarbyname(model, b"c", byref(i)) == 0 and i.value == 2
    assert lib.VRXgetvarbyname(model, b"nope", byref(i)) == 0 and i.value == -1
    assert lib.VRXgetconstrbyname(model, b"first", byref(i)) == 0 and i.value == -1  # not yet
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXgetconstrbyname(model, b"first", byref(i)) == 0 and i.value == 0
    assert lib.VRXsetstrattrelement(model, b"VarName", 0, b"c") == 0
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXgetvarbyname(model, b"c", byref(i)) == 0 and i.value == 0  # first wins
    assert lib.VRXgetvarbyname(model, None, byref(i)) == NULL_ARGUMENT


def test_sos_two_pass(model):
    assert lib.VRXaddsos(model, 2, 5, ints(1, 2), ints(0, 2), ints(0, 1, 1, 2, 3),
                         dbls(1, 2, 3, 4, 5)) == 0
    assert lib.VRXupdatemodel(model) == 0
    n = c_int()
    assert lib.VRXgetsos(model, byref(n), None, None, None, None, 1, 1) == 0 and n.value == 3
    t, b, i, w = ints(0), ints(0), ints(0, 0, 0), dbls(0, 0, 0)
    assert lib.VRXgetsos(model, byref(n), t, b, i, w, 1, 1) == 0
    assert (t[0], b[0], i[:], w[:]) == (2, 0, [1, 2, 3], [3.0, 4.0, 5.0])


def test_quadratic_row_two_pass(model):
    assert lib.VRXaddqconstr(model, 2, ints(1, 1), dbls(1.0, 1.0), 3, ints(0, 1, 2),
                             ints(1, 0, 2), dbls(1.0, 1.0, -1.0), b">", 2.0, b"q") == 0
    assert lib.VRXupdatemodel(model) == 0
    ln, qn = c_int(), c_int()
    assert lib.VRXgetqconstr(model, 0, byref(ln), None, None, byref(qn), None, None, None) == 0
    li, lv = ints(*[0] * ln.value), dbls(*[0] * ln.value)
    qr, qc, qv = ints(*[0] * qn.value), ints(*[0] * qn.value), dbls(*[0] * qn.value)
    assert lib.VRXgetqconstr(model, 0, byref(ln), li, lv, byref(qn), qr, qc, qv) == 0
    assert (li[:], lv[:]) == ([1], [2.0])
    assert list(zip(qr, qc, qv)) == [(0, 1, 2.0), (2, 2, -1.0)]
    assert geti(model, "NumQCNZs") == 2


def test_objective_replaces_and_later_variables_keep_theirs(model):
    m = model
    assert lib.VRXsetdblattrelement(m, b"Obj", 3, 9.0) == 0
    assert lib.VRXsetobjective(m, -1, 2, ints(0, 0), dbls(1.0, 1.0), 2, ints(1, 2),
                               ints(2, 1), dbls(1.0, 2.0), 4.0) == 0
    assert lib.VRXaddvar(m, 0, None, None, 7.0, 0.0, INF, b"C", None) == 0  # after it
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "Obj", [0, 1, 2, 3, 4]) == [2.0, 0.0, 0.0, 0.0, 7.0]
    assert geti(m, "ModelSense") == -1 and dbl_list(m, "Obj", [3]) == [0.0]
    n = c_int()
    assert lib.VRXgetq(m, byref(n), None, None, None) == 0 and n.value == geti(m, "NumQNZs") == 1
    r, c, v = ints(0), ints(0), dbls(0)
    assert lib.VRXgetq(m, byref(n), r, c, v) == 0 and (r[0], c[0], v[0]) == (1, 2, 3.0)
    assert geti(m, "IsQP") == 1


def test_piecewise_linear_objective_two_pass(model):
    assert lib.VRXsetpwlobj(model, 1, 3, dbls(0, 1, 2), dbls(0, 1, 3)) == 0
    n = c_int()
    assert lib.VRXgetpwlobj(model, 1, byref(n), None, None) == 0 and n.value == 0  # pending
    assert lib.VRXupdatemodel(model) == 0
    assert lib.VRXgetpwlobj(model, 1, byref(n), None, None) == 0 and n.value == 3
    x, y = dbls(0, 0, 0), dbls(0, 0, 0)
    assert lib.VRXgetpwlobj(model, 1, byref(n), x, y) == 0
    assert (x[:], y[:]) == ([0.0, 1.0, 2.0], [0.0, 1.0, 3.0])
    assert geti(model, "NumPWLObjVars") == 1
    cvx = c_int()
    assert lib.VRXgetintattrelement(model, b"PWLObjCvx", 1, byref(cvx)) == 0 and cvx.value == 1
