"""addGenConstrIndicator: its forms reduced to one constraint (read back
after an update), the five refusal texts in dispatch order."""
import pytest
import vivazade as vz
from vivazade import VRX

from gclib import vars_of


def read(m, g):
    m.update()
    b, val, e, sense, rhs = m.getGenConstrIndicator(g)
    terms = sorted((e.getVar(i).VarName, e.getCoeff(i)) for i in range(e.size()))
    return b.VarName, val, terms, sense, rhs, e.getConstant()


@pytest.mark.parametrize("build, expect", [
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1, x + y <= 4), ("b", 1, [("x", 1.0), ("y", 1.0)], "<", 4.0)),
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 0, x + y, VRX.GREATER_EQUAL, 2), ("b", 0, [("x", 1.0), ("y", 1.0)], ">", 2.0)),
    # constants move to the right: x + 2 <= y + 5 is x - y <= 3
    (lambda m, x, y, b: m.addGenConstrIndicator(b, True, x + 2 <= y + 5), ("b", 1, [("x", 1.0), ("y", -1.0)], "<", 3.0)),
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1.9, x + 2, "<", 5), ("b", 1, [("x", 1.0)], "<", 3.0)),
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1, 3, "<", 5), ("b", 1, [], "<", 2.0)),
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1, x, "=", 1), ("b", 1, [("x", 1.0)], "=", 1.0)),
    # repeats are merged by the library's clean-up before the add
    (lambda m, x, y, b: m.addGenConstrIndicator(b, 1, x + x + y - y <= 1), ("b", 1, [("x", 2.0)], "<", 1.0)),
    (lambda m, x, y, b: m.addConstr((b == 1) >> (2 * x >= 1)), ("b", 1, [("x", 2.0)], ">", 1.0)),
], ids=lambda v: "" if callable(v) else None)
def test_forms(m, build, expect):
    x, y, _, b, _ = vars_of(m)
    assert read(m, build(m, x, y, b)) == (*expect, 0.0)


INVALID = VRX.ERROR_INVALID_ARGUMENT


@pytest.mark.parametrize("call, exc, code, text", [
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x <= 1, "<"), vz.VelrixError, INVALID,
     "Additional sense argument provided for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x <= 1, "<", 1), vz.VelrixError, INVALID,
     "Additional sense argument provided for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x <= 1, rhs=1), vz.VelrixError, INVALID,
     "Additional rhs argument provided for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x + 1), vz.VelrixError, INVALID,
     "Invalid sense argument for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x, "<="), vz.VelrixError, INVALID,
     "Invalid sense argument for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x, "<"), vz.VelrixError, INVALID,
     "Invalid rhs argument for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x * x, "<", 1), vz.VelrixError, INVALID,
     "Invalid lhs argument for general constraint of indicator type"),
    (lambda m, x, b, o: m.addGenConstrIndicator(o, 1, x <= 1), vz.VelrixError, VRX.ERROR_NOT_IN_MODEL,
     "Variable not in model"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x + o <= 1), vz.VelrixError, VRX.ERROR_NOT_IN_MODEL,
     "Variable not in model"),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, "1", x <= 1), TypeError, None, None),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 2**40, x <= 1), OverflowError, None, None),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x, "<", "5"), TypeError, None, None),
    (lambda m, x, b, o: m.addGenConstrIndicator(3, 1, x <= 1), AttributeError, None, None),
    (lambda m, x, b, o: m.addGenConstrIndicator(b, 1, x <= 1, name=5), AttributeError, None, None),
    (lambda m, x, b, o: m._addSingleGenConstrIndicator(b, 1, [x], [1.0], "", 1.0, ""), IndexError, None, None),
    (lambda m, x, b, o: m._addSingleGenConstrIndicator(b, 1, [x], ["1"], "<", 1.0, ""), TypeError, None, None),
    (lambda m, x, b, o: m._addSingleGenConstrIndicator(b, 1, [x], [1.0], "<", 1.0, None), AttributeError, None, None),
], ids=lambda v: "" if callable(v) else None)
def test_refusals(m, other, call, exc, code, text):
    x, _, _, b, _ = vars_of(m)
    o = other.getVars()[0]
    with pytest.raises(exc) as e:
        call(m, x, b, o)
    if code is not None:
        assert (e.value.errno, str(e.value)) == (code, text)
    assert len(m._Model__genconstrs) == 0


def test_name_none_is_no_name(m):
    x, _, _, b, _ = vars_of(m)
    g1 = m.addGenConstrIndicator(b, 1, x <= 1, name=None)
    g2 = m.addGenConstrIndicator(b, 1, x, "<", 1, "ind")
    m.update()
    assert [g1.GenConstrName, g2.GenConstrName] == ["", "ind"]


def test_help_text():
    doc = vz.Model.addGenConstrIndicator.__doc__
    assert "  VRX.GENCONSTR_INDICATOR (option 2):\n" in doc
    assert ("  lhs (float, Var, LinExpr, MVar, or MLinExpr): Linear expression of constraint triggered\n"
            "    by the indicator\n") in doc
    assert doc.rstrip().endswith(
        'genconstr = model.addGenConstrIndicator(z, 0, 2*x1 - 1.5*x2 + 3.0*x3 == 4.5, name="myIndicatorConstr")')
