"""addGenConstrPWL, addGenConstrPoly and the nine fixed functions: data read
back as the library holds it, refusals in step order, help texts."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from gclib import vars_of

FIXED = ["Exp", "Log", "Sin", "Cos", "Tan", "Logistic"]
WITH_A = {"ExpA": 3, "LogA": 10, "Pow": 2}


@pytest.mark.parametrize("xs, ys", [([0, 1, 2], [1.5, 0, 3]), ((0, 1), (2, 2)), (range(3), range(3)),
                                    (np.array([0, 1]), np.array([0.5, 1.5]))])
def test_pwl_points_read_back_as_floats(m, xs, ys):
    x, y = vars_of(m)[:2]
    g = m.addGenConstrPWL(x, y, xs, ys, "p")
    m.update()
    gx, gy, px, py = m.getGenConstrPWL(g)
    assert (gx, gy) == (x, y) and gx is x
    assert px == [float(v) for v in xs] and py == [float(v) for v in ys]
    assert all(type(v) is float for v in px + py)
    assert g.GenConstrName == "p" and g.GenConstrType == VRX.GENCONSTR_PWL


def test_poly_and_fixed_functions_round_trip(m):
    x, y = vars_of(m)[:2]
    gp = m.addGenConstrPoly(x, y, [2, 1.5, 0, 1], options="FuncPieces=7")
    gs = {k: getattr(m, "addGenConstr" + k)(x, y) for k in FIXED}
    ga = {k: getattr(m, "addGenConstr" + k)(x, y, a) for k, a in WITH_A.items()}
    m.update()
    assert m.getGenConstrPoly(gp) == (x, y, [2.0, 1.5, 0.0, 1.0])
    assert gp.FuncPieces == 7
    for k, g in gs.items():
        assert getattr(m, "getGenConstr" + k)(g) == (x, y)
    for k, g in ga.items():
        got = getattr(m, "getGenConstr" + k)(g)
        assert got == (x, y, float(WITH_A[k])) and type(got[2]) is float
    types = [g.GenConstrType for g in [gp, *gs.values(), *ga.values()]]
    assert types == [VRX.GENCONSTR_POLY, VRX.GENCONSTR_EXP, VRX.GENCONSTR_LOG, VRX.GENCONSTR_SIN,
                     VRX.GENCONSTR_COS, VRX.GENCONSTR_TAN, VRX.GENCONSTR_LOGISTIC,
                     VRX.GENCONSTR_EXPA, VRX.GENCONSTR_LOGA, VRX.GENCONSTR_POW]


@pytest.mark.parametrize("call, exc, code, text", [
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, [0, 1], [0]), vz.VelrixError, -1,
     "Arguments xpts and ypts must have the same length"),
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, [0], [0]), vz.VelrixError, VRX.ERROR_INVALID_ARGUMENT,
     "Less than 2 points for PWL constraint"),
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, [], []), vz.VelrixError, VRX.ERROR_INVALID_ARGUMENT,
     "Less than 2 points for PWL constraint"),
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, None, [0, 1]), TypeError, None, None),
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, ["0", 1], [0, 1]), TypeError, None, None),
    (lambda m, x, y, o: m.addGenConstrPWL(x, y, iter([0, 1]), [0, 1]), TypeError, None, None),
    # the variable is checked before the lengths
    (lambda m, x, y, o: m.addGenConstrPWL(o, y, [0, 1], [0]), vz.VelrixError, VRX.ERROR_NOT_IN_MODEL,
     "Variable not in model"),
    (lambda m, x, y, o: m.addGenConstrPWL(x, "y", [0, 1], [0, 1]), TypeError, None, "y is not a variable"),
    (lambda m, x, y, o: m.addGenConstrPoly(x, y, []), vz.VelrixError, -1, "Error: empty polynomial function"),
    (lambda m, x, y, o: m.addGenConstrPoly(x, y, [1, "2"]), TypeError, None, None),
    (lambda m, x, y, o: m.addGenConstrPoly(x, y, [1], options=3), AttributeError, None, None),
    (lambda m, x, y, o: m.addGenConstrExpA(x, y, "3"), TypeError, None, None),
    (lambda m, x, y, o: m.addGenConstrExpA(o, y, "3"), vz.VelrixError, VRX.ERROR_NOT_IN_MODEL,
     "Variable not in model"),
    (lambda m, x, y, o: m.addGenConstrExp(x, y, "n", "o", 1), TypeError, None, None),
    (lambda m, x, y, o: m.addGenConstrLog(x, y, options=None, wrong=1), TypeError, None,
     "addGenConstrLog() got an unexpected keyword argument 'wrong'"),
], ids=lambda v: "" if callable(v) else None)
def test_refusals(m, other, call, exc, code, text):
    x, y = vars_of(m)[:2]
    o = other.getVars()[0]
    with pytest.raises(exc) as e:
        call(m, x, y, o)
    if code is not None:
        assert e.value.errno == code
    if text is not None:
        assert str(e.value) == text
    assert len(m._Model__genconstrs) == 0


def test_help_texts():
    assert vz.Model.addGenConstrPWL.__doc__.startswith(
        "ROUTINE:\n  addGenConstrPWL(xvar, yvar, xpts, ypts, name)\n\nPURPOSE:\n"
        "  Add a general constraint of type PWL to the model.\n")
    assert "  options (string): String to specify options for PWL approximiation\n" in vz.Model.addGenConstrExp.__doc__
    assert "  a (float): Base of logarithmic function\n" in vz.Model.addGenConstrLogA.__doc__
    assert "  for y = 2 x^3 + 1.5 x^2 + 1\n" in vz.Model.addGenConstrPoly.__doc__
    assert vz.Model.getGenConstrPWL.__doc__.rstrip().endswith(
        "(xvar, yvar, xpts, ypts) = model.getGenConstrPWL(model.getGenConstrs()[0])")
    for name in ["addGenConstr" + k for k in ["Max", "Min", "Abs", "And", "Or", "Norm", "Indicator",
                                             "PWL", "Poly", *FIXED, *WITH_A]]:
        doc = getattr(vz.Model, name).__doc__
        assert doc.startswith("ROUTINE:\n  " + name + "(") and "RETURN VALUE:\n  The created general constraint object." in doc
