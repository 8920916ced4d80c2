"""printStats, printQuality, printAttr and display, line for line through
the log, after real solves."""
import warnings

import pytest
import vivazade as vz
from vivazade import VRX

from solvelib import solve


# printStats

def stats_tail(m):
    return ["  Matrix coefficient range    : [ %g, %g ]" % (m.MinCoeff, m.MaxCoeff),
            "  Objective coefficient range : [ %g, %g ]" % (m.MinObjCoeff, m.MaxObjCoeff),
            "  Variable bound range        : [ %g, %g ]" % (m.MinBound, m.MaxBound),
            "  RHS coefficient range       : [ %g, %g ]" % (m.MinRHS, m.MaxRHS)]


def test_stats_of_a_continuous_model(lp, printed):
    printed.start(lp)
    lp.printStats()
    assert printed() == [
        "",
        "Statistics for model m:",
        "  Linear constraint matrix    : 2 Constrs, 2 Vars, 4 NZs",
        "  Matrix coefficient range    : [ 1, 3 ]",
        "  Objective coefficient range : [ 2, 3 ]",
        "  Variable bound range        : [ %g, %g ]" % (lp.MinBound, lp.MaxBound),
        "  RHS coefficient range       : [ 4, 6 ]",
    ]


def test_stats_of_an_unnamed_model_with_every_conditional_line(env, printed):
    m = vz.Model("", env=env)
    x = m.addVar(name="x", ub=3)
    y = m.addVar(name="y")
    m.addVar(vtype="B", ub=1)
    m.addVar(vtype="I", ub=5)
    m.addVar(vtype="I", ub=5)
    m.addConstr(x + y <= 4)
    m.addSOS(VRX.SOS_TYPE1, [x, y])
    m.addQConstr(x * x + 2 * x * y + y * y <= 9)
    m.setPWLObj(x, [0, 1], [0, 1])
    m.update()
    assert (m.NumIntVars, m.NumBinVars) == (3, 1)
    printed.start(m)
    m.printStats()
    assert printed() == [
        "",
        "Statistics for model Unnamed:",
        "  Linear constraint matrix    : 1 Constrs, 5 Vars, 2 NZs",
        "  Variable types              : 2 Continuous,",
        "3 Integer (1 Binary)",
        "  PWL Objective variables     : 1",
        "  SOS constraints             : 1",
        "  Quadratic constraints       : 1 Constrs, %d NZs" % m.NumQCNZs,
    ] + stats_tail(m)
    m.dispose()


class Recording(vz.Model):
    """Keeps the lines given to message."""

    def message(self, msg):
        self._lines.append(msg)


class WithGeneral(Recording):
    NumGenConstrs = 2


def test_stats_integer_without_binaries_and_general_constraints(env):
    m = WithGeneral("g", env=env)
    m._lines = []
    m.addVar(vtype="I", ub=5)
    m.addVar()
    m.update()
    m.printStats()
    assert m._lines[3:6] == ["  Variable types              : 1 Continuous,", "1 Integer",
                                  "  General constraints         : 2 Constrs"]
    m.dispose()


# printQuality

def test_quality_continuous_after_a_solve(lp, printed):
    solve(lp)
    printed.start(lp)
    lp.printQuality()
    lines = printed()
    assert lines[:3] == ["", "Solution quality statistics for model m :",
                         "  Maximum violation (unscaled/scaled):"]
    assert lines[3] == "    Bound           : %.8e / %.8e" % (lp.BoundVio, lp.BoundSVio) + (
        " (%s)" % lp.getVars()[lp.BoundVioIndex].VarName if lp.BoundVio > 0 else "")
    assert lines[4].startswith("    Constraint      : %.8e / %.8e" % (lp.ConstrVio, lp.ConstrSVio))
    assert len(lines) in (5, 6, 7)


def test_quality_continuous_without_solution(lp, printed):
    printed.start(lp)
    with pytest.raises(vz.VelrixError) as e:
        lp.printQuality()
    assert (e.value.errno, str(e.value)) == (0, "No solution information available")
    assert isinstance(e.value.__context__, AttributeError)
    assert printed() == ["", "Solution quality statistics for model m :"]


@pytest.fixture
def mip(model):
    # max x + 2y, x + y <= 1.5, x, y binary: y = 1, x = 0, objective 2.
    x = model.addVar(vtype="B", ub=1, name="x")
    y = model.addVar(vtype="B", ub=1, name="y")
    model.addConstr(x + y <= 1.5, name="c0")
    model.setObjective(x + 2 * y, VRX.MAXIMIZE)
    model.update()
    return model


def test_quality_mip_without_solution_and_after_a_solve(mip, printed):
    printed.start(mip)
    with pytest.raises(vz.VelrixError) as e:
        mip.printQuality()
    assert (e.value.errno, str(e.value)) == (0, "No solution information available")
    assert printed() == ["", "Solution quality statistics for model m :"]
    mip.setParam("OutputFlag", 0)
    solve(mip)
    assert mip.ObjVal == pytest.approx(2.0)
    printed.start(mip)
    mip.printQuality()
    lines = printed()
    assert lines[:3] == ["", "Solution quality statistics for model m :", "  Maximum violation:"]
    assert [line[:32] for line in lines[3:]] == [
        "    Bound       : %.8e" % mip.BoundVio,
        "    Constraint  : %.8e" % mip.ConstrVio,
        "    Integrality : %.8e" % mip.IntVio,
    ]


class Violations(Recording):
    """Violation figures as the report would get them from a solve."""
    IsMIP = 0
    BoundVio, BoundSVio, BoundVioIndex = 1.5, 0.5, 1
    ConstrVio, ConstrSVio, ConstrVioIndex = 2.0, 1.0, 1
    DualVio, DualSVio, DualVioIndex = 0.0, 0.0, 0
    ComplVio, ComplVioIndex = 2e-12, 0


class NoScaledDual(Violations):
    ComplVio = 1e-12

    @property
    def DualSVio(self):
        raise vz.VelrixError(10005, "not available")


def build(cls, env):
    m = cls("q", env=env)
    m._lines = []
    x, y = m.addVar(name="x"), m.addVar(name="y")
    m.addConstr(x <= 1, name="")
    m.addConstr(y <= 1, name="")
    m.update()
    return m


def test_quality_names_dual_and_complementarity_lines(env):
    m = build(Violations, env)
    m.printQuality()
    assert m._lines == [
        "",
        "Solution quality statistics for model q :",
        "  Maximum violation (unscaled/scaled):",
        "    Bound           : 1.50000000e+00 / 5.00000000e-01 (y)",
        "    Constraint      : 2.00000000e+00 / 1.00000000e+00 (R1)",
        "    Dual            : 0.00000000e+00 / 0.00000000e+00",
        "    Complementarity : 2.00000000e-12" + " " * 17 + " (x)",
    ]
    m.dispose()


def test_quality_threshold_and_missing_scaled_dual(env):
    m = build(NoScaledDual, env)
    m.printQuality()
    assert len(m._lines) == 5 and m._lines[-1].startswith("    Constraint")
    m.dispose()


def test_constraint_names_across_kinds(env):
    m = vz.Model("k", env=env)
    x, y = m.addVar(name="x"), m.addVar(name="y")
    m.addConstr(x + y <= 1, name="lin0")
    m.addConstr(x - y <= 1)
    for k in range(3):
        m.addQConstr(x * x <= 1 + k, name="named" if k == 0 else "")
    m.addSOS(VRX.SOS_TYPE1, [x, y])
    m.addSOS(VRX.SOS_TYPE1, [x, y])
    m.update()
    assert [m._getConstrName(i) for i in range(7)] == [
        "lin0", "R1", "named", "QC1", "QC2", "SOS0", "SOS1"]
    with pytest.raises(IndexError):
        m._getConstrName(7)
    m.dispose()


# printAttr

def rule(n):
    return "-" * n


def test_attr_table_of_a_solution(lp, printed):
    solve(lp)
    printed.start(lp)
    lp.printAttr("X")
    lp.printAttr("ObjVal")
    assert printed() == [
        "", "    Variable            X ", rule(25),
        "           x            3 ",
        "           y            1 ",
        "", "      ObjVal ", rule(12), "          11 ",
    ]


@pytest.fixture
def bounds(model):
    for name, lb, ub in [("a", 0, 0), ("b", 1e-6, -1e-6), ("c", -2, 0), ("d", 0, 1e100),
                         ("e", 0, 2.5e-6), ("", 0, 7)]:
        model.addVar(lb=lb, ub=ub, name=name)
    model.update()
    return model


def test_attr_table_skips_zero_rows_and_keeps_empty_labels(bounds, printed):
    printed.start(bounds)
    bounds.printAttr(["LB", "UB"])
    assert printed() == [
        "", "    Variable           LB           UB ", rule(38),
        "           c           -2            0 ",
        "           d            0          inf ",
        "           e            0      2.5e-06 ",
        " " * 13 + "%12g %12g " % (0, 7),
    ]


@pytest.mark.parametrize("names, filt, rows", [
    (("UB",), "*", ["d", "e", ""]),
    ("UB", "[a-d]", ["d"]),
    (["VType"], "?", ["a", "b", "c", "d", "e"]),
    ("VType", "zz*", []),
])
def test_attr_table_filters(bounds, printed, names, filt, rows):
    printed.start(bounds)
    bounds.printAttr(names, filt)
    lines = printed()
    assert len(lines[2]) == 25
    assert [line[:12].strip() for line in lines[3:]] == rows


def test_attr_table_of_sos_labels_by_index(model, printed):
    x, y = model.addVar(name="x"), model.addVar(name="y")
    model.addSOS(VRX.SOS_TYPE1, [x, y])
    model.addSOS(VRX.SOS_TYPE2, [x, y])
    model.update()
    printed.start(model)
    model.printAttr("IISSOSForce")
    assert printed() == ["", "         SOS  IISSOSForce ", rule(25),
                         "        SOS0           -1 ", "        SOS1           -1 "]


def test_attr_table_of_no_names_prints_four_empty_lines(lp, printed):
    printed.start(lp)
    lp.printAttr([])
    assert printed() == ["", "", "", ""]


@pytest.mark.parametrize("arg, err, code, text", [
    (["LB", "RHS"], vz.VelrixError, 0, "Attribute types are not compatible"),
    (5, vz.VelrixError, 0, "Invalid argument"),
    ("NoSuchAttr", AttributeError, None, None),
])
def test_attr_table_errors_print_nothing(lp, printed, arg, err, code, text):
    printed.start(lp)
    with pytest.raises(err) as e:
        lp.printAttr(arg)
    if code is not None:
        assert (e.value.errno, str(e.value)) == (code, text)
    assert printed() == []


def test_attr_table_failed_read_after_header(lp, printed):
    printed.start(lp)
    with pytest.raises(vz.VelrixError):
        lp.printAttr("X")
    assert printed() == ["", "    Variable            X ", rule(25)]


# display

def test_display_every_bound_rule(model, printed):
    x = model.addVar(name="x")
    model.addVar(name="c5", ub=5)
    model.addVar(name="cm", lb=-1e100, ub=5)
    model.addVar(name="f", lb=-1e100)
    model.addVar(name="b", vtype="B", ub=1)
    model.addVar(name="b1", vtype="B", lb=1, ub=1)
    model.addVar(name="i", vtype="I", ub=1e9)
    model.addVar(name="i2", vtype="I", ub=1e9 - 1)
    model.addConstr(2 * x <= 4, name="r0")
    model.addConstr(x >= 1, name="r1")
    model.addQConstr(x * x <= 9, name="q0")
    model.setObjective(x + 1, VRX.MAXIMIZE)
    model.update()
    printed.start(model)
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        model.display()
    assert [str(x.message) for x in w] == ["Model.display() is deprecated"] * 4
    assert printed() == [
        "Maximize",
        "  " + str(model.getObjective()),
        "Subject To",
        "  r0: 2.0 x <= 4",
        "  r1: x >= 1",
        "  q0: " + str(model.getQCRow(model.getQConstrs()[0])) + " <= 9",
        "Bounds",
        "  0 <= c5 <= 5",
        "  -inf <= cm <= 5",
        "  f free",
        "  b1 = 1",
        "  0 <= i2 <= 1e+09",
        "Binaries",
        "  ['b', 'b1']",
        "General Integers",
        "  ['i', 'i2']",
    ]


def test_display_of_one_element(lp, printed):
    printed.start(lp)
    with pytest.warns(DeprecationWarning):
        assert lp.display(lp.getVars()[0]) is None
    assert printed() == []
    with pytest.warns(DeprecationWarning):
        lp.display(lp.getConstrs()[1])
    assert printed() == ["  c1: x + 3.0 y <= 6"]


def test_display_long_binaries_list_is_cut_at_spaces(model, printed):
    for k in range(12):
        model.addVar(name="binary%02d" % k, vtype="B", ub=1)
    model.update()
    printed.start(model)
    with pytest.warns(DeprecationWarning):
        model.display()
    lines = printed()
    start = lines.index("Binaries") + 1
    names = ["binary%02d" % k for k in range(12)]
    assert lines[start].startswith("['binary00'")
    assert lines[-1].startswith(" ")
    assert " ".join(line.strip() for line in lines[start:]) == str(names)
    assert "Bounds" not in lines and "General Integers" not in lines


def test_display_objective_cut_before_signs(model, printed):
    xs = [model.addVar(name="longvariablename%02d" % k) for k in range(8)]
    model.setObjective(vz.quicksum(xs))
    model.update()
    printed.start(model)
    with pytest.warns(DeprecationWarning):
        model.display()
    lines = printed()
    objective_lines = lines[1:lines.index("Subject To")]
    assert len(objective_lines) > 1
    assert all(line.startswith("+ ") for line in objective_lines[1:])
    assert objective_lines[0].startswith("longvariablename00")


class GivenStarts(Recording):
    """Start values as a solver could report them."""

    def getAttr(self, attrname, objs=None):
        if attrname == "Start":
            return [float("nan"), 1e-6, -1e-6, float("inf"), 2e-6][:len(objs)]
        return super().getAttr(attrname) if objs is None else super().getAttr(attrname, objs)


def test_attr_table_zero_test_on_nan_threshold_and_infinity(env):
    m = GivenStarts("s", env=env)
    m._lines = []
    for name in "abcde":
        m.addVar(name=name)
    m.update()
    m.printAttr(("Start",))
    assert m._lines == ["", "    Variable        Start ", rule(25),
                        "           d          inf ", "           e        2e-06 "]
    m.dispose()
