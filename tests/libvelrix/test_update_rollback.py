"""An update that runs out of memory part-way puts the model back exactly as
it was, its queued work included, answers 10001, and the next update then
does all of that work.  The failure is injected at every step of the update
in turn (test hook vrx_update_fault_test)."""
import struct
from ctypes import byref, c_char, c_char_p, c_double, c_int

import pytest

from storelib import (INF, add_row, dbl_list, dbls, errmsg, geti, getd, ints, lib,
                      new_model, row)
from vrxlib import NO_HOOKS, TEST_HOOKS

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)

OUT_OF_MEMORY = 10001
if TEST_HOOKS:
    lib.vrx_update_fault_test.argtypes = [c_int]
    lib.vrx_update_fault_test.restype = None


@pytest.fixture
def fault():
    yield lib.vrx_update_fault_test
    lib.vrx_update_fault_test(0)


def named(model, attr, n):
    out = []
    for i in range(n):
        p = c_char_p()
        assert lib.VRXgetstrattrelement(model, attr, i, byref(p)) == 0, errmsg(model)
        out.append(p.value.decode())
    return out


def chars(model, attr, n):
    out = (c_char * max(n, 1))()
    assert lib.VRXgetcharattrlist(model, attr, n, ints(*range(n)), out) == 0, errmsg(model)
    return bytes(out[:n]) if n else b""


def state(m):
    """Everything a caller reads of the committed model."""
    nv, nr = geti(m, "NumVars"), geti(m, "NumConstrs")
    p = c_char_p()
    assert lib.VRXgetstrattr(m, b"ModelName", byref(p)) == 0
    modelname = p.value  # read now: the text lives until the next string read
    n, x, y = c_int(), (c_double * 8)(), (c_double * 8)()
    pwl = []
    if nv:
        assert lib.VRXgetpwlobj(m, 0, byref(n), x, y) == 0, errmsg(m)
        pwl = list(zip(x[:n.value], y[:n.value]))
    return {
        "counts": (nv, nr, geti(m, "NumNZs")),
        "lb": dbl_list(m, "LB", list(range(nv))), "ub": dbl_list(m, "UB", list(range(nv))),
        "obj": dbl_list(m, "Obj", list(range(nv))), "vtype": chars(m, b"VType", nv),
        "varname": named(m, b"VarName", nv), "constrname": named(m, b"ConstrName", nr),
        "sense": chars(m, b"Sense", nr), "rhs": dbl_list(m, "RHS", list(range(nr))),
        "rows": [row(m, i) for i in range(nr)],
        "modelname": modelname, "objcon": getd(m, "ObjCon"), "pwl": pwl,
    }


def queued_model(env):
    """A committed model of 4 variables and 3 rows, then queued work of every
    kind the update applies: value changes of elements and of the model,
    coefficients changed in place, added and removed, names, a piecewise
    objective, new elements, a range row that gets a slack column, and
    deletions of variables and rows."""
    m = new_model(env)
    for j in range(4):
        assert lib.VRXaddvar(m, 0, None, None, 1.0 + j, 0.0, 10.0, b"C", f"x{j}".encode()) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0, b"r0") == 0
    assert add_row(m, [(1, 1.0), (2, 1.0), (3, 1.0)], b">", 1.0, b"r1") == 0
    assert add_row(m, [(0, 3.0), (3, -1.0)], b"=", 2.0, b"r2") == 0
    assert lib.VRXupdatemodel(m) == 0
    # value changes
    assert lib.VRXsetdblattrelement(m, b"LB", 2, -1.0) == 0
    assert lib.VRXsetdblattrelement(m, b"UB", 3, 7.5) == 0
    assert lib.VRXsetdblattrelement(m, b"Obj", 0, -4.0) == 0
    assert lib.VRXsetcharattrelement(m, b"VType", 1, b"I") == 0
    assert lib.VRXsetcharattrelement(m, b"Sense", 2, b"<") == 0
    assert lib.VRXsetdblattrelement(m, b"RHS", 1, 3.0) == 0
    assert lib.VRXsetstrattrelement(m, b"VarName", 3, b"renamed") == 0
    assert lib.VRXsetstrattr(m, b"ModelName", b"changed") == 0
    assert lib.VRXsetdblattr(m, b"ObjCon", 2.5) == 0
    # coefficients: changed in place, new in a row, removed
    assert lib.VRXchgcoeffs(m, 3, ints(1, 2, 0), ints(2, 2, 1), dbls(5.0, 6.0, 0.0)) == 0
    assert lib.VRXsetpwlobj(m, 0, 3, dbls(0.0, 1.0, 2.0), dbls(0.0, 1.0, 4.0)) == 0
    # new elements, one range row with a slack column
    assert lib.VRXaddvar(m, 1, ints(1), dbls(8.0), 0.5, 0.0, INF, b"B", b"new") == 0
    assert add_row(m, [(0, 1.0), (4, 1.0)], b"<", 9.0, b"r3") == 0
    assert lib.VRXaddrangeconstr(m, 2, ints(2, 3), dbls(1.0, 1.0), -1.0, 5.0, b"rng") == 0
    # deletions
    assert lib.VRXdelvars(m, 1, ints(1)) == 0
    assert lib.VRXdelconstrs(m, 1, ints(0)) == 0
    return m


def fail_each_step(fault, queued, read, want):
    """Fails the update of a fresh `queued()` model at its first step, then
    its second, and so on until one succeeds: each failure must answer
    10001 and leave what `read` sees as it was, and the next update must
    then reach `want`.  Returns how many steps failed."""
    failed = 0
    for n in range(1, 200):
        m = queued()
        try:
            before = read(m)
            fault(n)
            rc = lib.VRXupdatemodel(m)
            fault(0)
            if rc == 0:
                assert read(m) == want
                return failed
            failed += 1
            assert rc == OUT_OF_MEMORY and "Out of memory" in errmsg(m)
            assert read(m) == before, f"step {n}"
            assert lib.VRXupdatemodel(m) == 0, errmsg(m)
            assert read(m) == want, f"step {n}"
        finally:
            lib.VRXfreemodel(m)
    raise AssertionError("the update never succeeded")


def test_a_failed_update_changes_nothing_and_the_next_one_does_all(env, fault):
    ref = queued_model(env)
    assert lib.VRXupdatemodel(ref) == 0
    want = state(ref)
    lib.VRXfreemodel(ref)
    # worked by hand: x1 and r0 go, so x0 x2 x3 x4 slack are 0..4 and
    # r1 r2 r3 rng are 0..3
    assert want["counts"] == (5, 4, 11)
    assert want["varname"] == ["x0", "x2", "renamed", "new", "Rgrng"]
    assert want["constrname"] == ["r1", "r2", "r3", "rng"]
    assert want["rows"] == [{1: 5.0, 2: 1.0, 3: 8.0},   # x2 changed in place, x4's column
                            {0: 3.0, 1: 6.0, 2: -1.0},  # x2 added
                            {0: 1.0, 3: 1.0},
                            {1: 1.0, 2: 1.0, 4: -1.0}]  # the range row and its slack
    assert want["lb"] == [0.0, -1.0, 0.0, 0.0, -1.0] and want["ub"] == [10.0, 10.0, 7.5, INF, 5.0]
    assert want["obj"] == [-4.0, 3.0, 4.0, 0.5, 0.0] and want["vtype"] == b"CCCBC"
    assert want["sense"] == b"><<=" and want["rhs"] == [3.0, 2.0, 9.0, 0.0]
    assert (want["modelname"], want["objcon"]) == (b"changed", 2.5)
    assert want["pwl"] == [(0.0, 0.0), (1.0, 1.0), (2.0, 4.0)]

    failed = fail_each_step(fault, lambda: queued_model(env), state, want)
    # every change, the slack column and the deletion steps were hit
    assert failed >= 17


def objective_of(m):
    """The objective column bit for bit (-0.0 apart from 0.0), the quadratic
    terms and the constant."""
    nv = geti(m, "NumVars")
    obj = [struct.pack("<d", v) for v in dbl_list(m, "Obj", list(range(nv)))]
    nq = c_int()
    assert lib.VRXgetq(m, byref(nq), None, None, None) == 0
    k = max(nq.value, 1)
    qr, qc, qv = (c_int * k)(), (c_int * k)(), (c_double * k)()
    assert lib.VRXgetq(m, byref(nq), qr, qc, qv) == 0
    q = sorted(zip(qr[:nq.value], qc[:nq.value], qv[:nq.value]))
    return obj, q, getd(m, "ObjCon")


@pytest.mark.parametrize("coefficients", [
    [0.0, -0.0, 3.0] + [0.0] * 13,     # few nonzeros: kept as a list, -0.0 among them
    [1.0, -0.0, 3.0, -2.0, 5.0, 0.5],  # mostly nonzero: kept as a copy
])
def test_a_failed_update_puts_a_replaced_objective_back(env, fault, coefficients):
    def queued():
        m = new_model(env)
        for _ in coefficients:
            assert lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 10.0, b"C", None) == 0
        nz = [j for j, c in enumerate(coefficients) if c]
        assert lib.VRXsetobjective(m, 0, len(nz), ints(*nz), dbls(*[coefficients[j] for j in nz]),
                                   2, ints(0, 1), ints(0, 2), dbls(1.5, -0.5), 0.0) == 0
        assert lib.VRXupdatemodel(m) == 0
        assert lib.VRXsetdblattrelement(m, b"Obj", 1, -0.0) == 0
        assert lib.VRXupdatemodel(m) == 0
        # queued: the whole objective replaced, then one coefficient and a slack column
        assert lib.VRXsetobjective(m, 0, 2, ints(1, 4), dbls(7.0, -1.0), 1,
                                   ints(3), ints(3), dbls(2.0), 4.0) == 0
        assert lib.VRXsetdblattrelement(m, b"Obj", 5, 9.0) == 0
        assert lib.VRXaddrangeconstr(m, 1, ints(0), dbls(1.0), -1.0, 1.0, None) == 0
        return m

    ref = queued()
    assert lib.VRXupdatemodel(ref) == 0
    want = objective_of(ref)
    lib.VRXfreemodel(ref)
    # worked by hand: every coefficient not set is 0, the slack column's too
    expect = [0.0] * (len(coefficients) + 1)
    expect[1], expect[4], expect[5] = 7.0, -1.0, 9.0
    assert want == ([struct.pack("<d", v) for v in expect], [(3, 3, 2.0)], 4.0)

    m = queued()
    before = objective_of(m)
    lib.VRXfreemodel(m)
    assert before[0][:len(coefficients)] == [struct.pack("<d", c) for c in coefficients]
    assert before[1] == [(0, 0, 1.5), (1, 2, -0.5)]
    failed = fail_each_step(fault, queued, objective_of, want)
    assert failed >= 3  # the objective, the coefficient after it and the slack column
