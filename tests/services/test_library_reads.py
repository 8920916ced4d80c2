"""What the model services rely on in the library: the quadratic objective
read never writes more triples than NumQNZs, violation reads without a
solution fail with "data not available", and messages reach the log at once."""
import ctypes

import pytest
import vivazade as vz
from vivazade import VRX

from solvelib import lib, ptr, solve

lib.VRXgetq.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_void_p,
                        ctypes.c_void_p, ctypes.c_void_p]
lib.VRXgetdblattr.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_double)]
lib.VRXgetintattr.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]


def test_quadratic_read_fits_the_stored_count(model):
    x, y = model.addVar(), model.addVar()
    model.update()
    # (x, y) twice and (y, x) once: one stored entry or two, never more
    model.setObjective(x * y + x * y + y * x + x * x)
    model.update()
    n = model.NumQNZs
    guard = 4
    rows = (ctypes.c_int * (n + guard))(*([-7] * (n + guard)))
    cols = (ctypes.c_int * (n + guard))(*([-7] * (n + guard)))
    vals = (ctypes.c_double * (n + guard))(*([-7.0] * (n + guard)))
    got = ctypes.c_int(-1)
    assert lib.VRXgetq(ptr(model), ctypes.byref(got), rows, cols, vals) == 0
    assert got.value == n
    assert list(rows[n:]) == [-7] * guard and list(vals[n:]) == [-7.0] * guard
    total = sum(vals[:n])
    assert total == pytest.approx(4.0)


@pytest.mark.parametrize("name", ["BoundVio", "ConstrVio", "DualVio", "ComplVio",
                                  "BoundSVio", "ConstrSVio", "IntVio"])
def test_violation_reads_without_solution(model, name):
    x = model.addVar()
    model.addConstr(x <= 1)
    model.update()
    out = ctypes.c_double()
    assert lib.VRXgetdblattr(ptr(model), name.encode(), ctypes.byref(out)) == 10005
    with pytest.raises(AttributeError):
        getattr(model, name)


def test_report_attributes_after_a_solve(model):
    # min x + y, x + y >= 2, x <= 3: 2; every violation 0 at an exact vertex.
    x, y = model.addVar(ub=3), model.addVar()
    model.addConstr(x + y >= 2)
    model.setObjective(x + y)
    solve(model)
    assert model.ObjVal == pytest.approx(2.0)
    for name in ("BoundVio", "ConstrVio", "BoundSVio", "ConstrSVio"):
        assert getattr(model, name) == pytest.approx(0.0, abs=1e-9)
    idx = ctypes.c_int(-5)
    assert lib.VRXgetintattr(ptr(model), b"BoundVioIndex", ctypes.byref(idx)) == 0
    assert idx.value >= 0


def test_message_is_written_before_the_call_returns(model, capsys):
    model.setParam("OutputFlag", 1)
    capsys.readouterr()
    for k in range(3):
        model.message("line %d" % k)
        assert capsys.readouterr().out == "line %d\n" % k


def test_constraint_violation_counts_quadratic_rows(model):
    # min -x - 2y, x + y <= 10, x^2 + y^2 <= 2: the outer approximation's
    # point meets the disc within tolerance, not exactly; the linear row has
    # room.  ConstrVio is the larger breach, recomputed from the point, and
    # its index counts the quadratic row after the linear ones.
    x, y = model.addVar(lb=-10), model.addVar(lb=-10)
    model.addConstr(x + y <= 10)
    model.addQConstr(x * x + y * y <= 2)
    model.setObjective(-x - 2 * y)
    solve(model)
    assert model.ObjVal == pytest.approx(-10 ** 0.5, rel=1e-6)
    lin = max(0.0, x.X + y.X - 10)
    quad = max(0.0, x.X ** 2 + y.X ** 2 - 2)
    assert model.ConstrVio == pytest.approx(max(lin, quad), rel=1e-9, abs=1e-15)
    if quad > lin:
        idx = ctypes.c_int(-5)
        assert lib.VRXgetintattr(ptr(model), b"ConstrVioIndex", ctypes.byref(idx)) == 0
        assert idx.value == model.NumConstrs
