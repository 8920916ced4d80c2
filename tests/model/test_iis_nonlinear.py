"""computeIIS on models with quadratic rows and general constraints.

Each model's IIS is worked out by hand (in the docstring of its builder).
Irreducibility is checked independently of the filter: a copy of the model
keeping the IIS less one member is solved and must be feasible.  Bounds
outside the subsystem are widened to +-1e4 in those copies, not removed (the
formulations of general constraints need finite bounds): a point of the boxed
copy is a point of the copy without the box, so feasibility still proves the
member needed."""
import math

import pytest
import vivazade as vz

VRX = vz.VRX
INF = VRX.INFINITY
WIDE = 1e4
IIS_NOT_INFEASIBLE, NOT_SUPPORTED, Q_NOT_PSD = 10015, 10024, 10020


def free(m, name):
    return m.addVar(lb=-INF, name=name)


def ball_and_halfplane(m):
    """x^2 + y^2 <= 1 and x + y >= 2: the disc reaches x + y = sqrt(2) at most.
    The other rows and z's bound hold at x = y = 1 (or x = 2, y = 0)."""
    x, y, z = free(m, "x"), free(m, "y"), m.addVar(ub=3, name="z")
    m.addQConstr(x * x + y * y <= 1, name="ball")
    m.addConstr(x + y >= 2, name="reach")
    m.addConstr(x - y <= 5, name="spare")
    m.addConstr(z + x <= 10, name="spare2")
    m.addQConstr(x * x + z * z <= 30, name="roomy")
    return {"constr": {"reach"}, "qconstr": {"ball"}}


def paraboloid_capped(m):
    """x^2 <= y with y <= 1 and x >= 2: needs y >= 4, so y's upper bound is in."""
    x, y = free(m, "x"), m.addVar(ub=1, name="y")
    m.addQConstr(x * x <= y, name="par")
    m.addConstr(x >= 2, name="x2")
    m.addConstr(x + y <= 100, name="spare")
    return {"constr": {"x2"}, "qconstr": {"par"}, "ub": {"y"}}


def integer_paraboloid(m):
    """x^2 <= n, n integer in [0, 4.5], x >= 2.1: x^2 >= 4.41 needs n >= 5, yet
    the continuous relaxation (n = 4.41) is feasible: only integrality (the
    MIQCP path) makes it infeasible."""
    x, n = free(m, "x"), m.addVar(ub=4.5, vtype=VRX.INTEGER, name="n")
    m.addQConstr(x * x <= n, name="par")
    m.addConstr(x >= 2.1, name="x21")
    m.addConstr(x <= 8, name="spare")
    return {"constr": {"x21"}, "qconstr": {"par"}, "ub": {"n"}}


def max_over_disc(m):
    """r = max(x, y), x^2 + y^2 <= 1, r >= 2: max(x, y) <= 1 on the disc.
    The boxes [-10, 10] are far from binding."""
    x, y = m.addVar(lb=-10, ub=10, name="x"), m.addVar(lb=-10, ub=10, name="y")
    r = m.addVar(lb=-20, ub=20, name="r")
    m.addQConstr(x * x + y * y <= 1, name="ball")
    m.addGenConstrMax(r, [x, y], name="mx")
    m.addConstr(r >= 2, name="rbig")
    m.addConstr(x + y <= 3, name="spare")
    return {"constr": {"rbig"}, "qconstr": {"ball"}, "genconstr": {"mx"}}


def abs_out_of_range(m):
    """b = |a| with a in [-4, 4] and b >= 5: both of a's bounds are needed (either
    alone leaves a = +-5); b's upper bound 9 is not."""
    a, b = m.addVar(lb=-4, ub=4, name="a"), m.addVar(ub=9, name="b")
    m.addGenConstrAbs(b, a, name="abs")
    m.addConstr(b >= 5, name="big")
    m.addConstr(a + b <= 20, name="spare")
    return {"constr": {"big"}, "genconstr": {"abs"}, "lb": {"a"}, "ub": {"a"}}


def indicator_on(m):
    """z = 1 -> x >= 6, with z >= 1 and x <= 5 (x's own bound 10 is loose)."""
    z, x = m.addVar(vtype=VRX.BINARY, name="z"), m.addVar(ub=10, name="x")
    m.addGenConstrIndicator(z, True, x >= 6, name="ind")
    m.addConstr(z >= 1, name="on")
    m.addConstr(x <= 5, name="cap")
    m.addConstr(x >= 1, name="spare")
    return {"constr": {"on", "cap"}, "genconstr": {"ind"}}


def pwl_vee(m):
    """y = |x| by breakpoints, y <= -1 (x, y boxed loosely)."""
    x, y = m.addVar(lb=-5, ub=5, name="x"), m.addVar(lb=-10, ub=10, name="y")
    m.addGenConstrPWL(x, y, [-5, 0, 5], [5, 0, 5], name="vee")
    m.addConstr(y <= -1, name="neg")
    m.addConstr(x <= 4, name="spare")
    return {"constr": {"neg"}, "genconstr": {"vee"}}


def and_of_two(m):
    """r = p0 and p1, r >= 1, p0 + p1 <= 1."""
    p = m.addVars(3, vtype=VRX.BINARY, name="p")
    r = m.addVar(vtype=VRX.BINARY, name="r")
    m.addGenConstrAnd(r, [p[0], p[1]], name="and")
    m.addConstr(r >= 1, name="r1")
    m.addConstr(p[0] + p[1] <= 1, name="one")
    m.addConstr(p[2] + r <= 2, name="spare")
    return {"constr": {"r1", "one"}, "genconstr": {"and"}}


def or_of_two(m):
    """r = p0 or p1, r <= 0, p0 + p1 >= 1."""
    p = m.addVars(2, vtype=VRX.BINARY, name="p")
    r = m.addVar(vtype=VRX.BINARY, name="r")
    m.addGenConstrOr(r, [p[0], p[1]], name="or")
    m.addConstr(r <= 0, name="r0")
    m.addConstr(p[0] + p[1] >= 1, name="some")
    m.addConstr(p[0] - p[1] <= 1, name="spare")
    return {"constr": {"r0", "some"}, "genconstr": {"or"}}


def linear_rows_beside_a_ball(m):
    """x >= 3 and x <= 2 conflict by themselves; the ball and the max hold."""
    x, y = m.addVar(lb=-10, ub=10, name="x"), m.addVar(lb=-10, ub=10, name="y")
    r = m.addVar(lb=-20, ub=20, name="r")
    m.addQConstr(x * x + y * y <= 100, name="ball")
    m.addGenConstrMax(r, [x, y], name="mx")
    m.addConstr(x >= 3, name="lo3")
    m.addConstr(x <= 2, name="hi2")
    m.addConstr(r <= 15, name="spare")
    return {"constr": {"lo3", "hi2"}}


CASES = [linear_rows_beside_a_ball, ball_and_halfplane, paraboloid_capped, integer_paraboloid, max_over_disc,
         abs_out_of_range, indicator_on, pwl_vee, and_of_two, or_of_two]
KINDS = ("constr", "qconstr", "genconstr", "lb", "ub")


def members(m):
    """The computed IIS by kind, as sets of names."""
    return {k: v for k, v in {
        "constr": {c.ConstrName for c in m.getConstrs() if c.IISConstr},
        "qconstr": {q.QCName for q in m.getQConstrs() if q.IISQConstr},
        "genconstr": {g.GenConstrName for g in m.getGenConstrs() if g.IISGenConstr},
        "lb": {v.VarName for v in m.getVars() if v.IISLB},
        "ub": {v.VarName for v in m.getVars() if v.IISUB},
    }.items() if v}


def subsystem_status(m, keep):
    """Status of a copy of m with only the constraints and bounds in keep
    (other bounds widened to +-WIDE)."""
    c = m.copy()
    try:
        lists = {"constr": (c.getConstrs(), "ConstrName"), "qconstr": (c.getQConstrs(), "QCName"),
                 "genconstr": (c.getGenConstrs(), "GenConstrName")}
        for kind, (elems, attr) in lists.items():
            for e in elems:
                if e.getAttr(attr) not in keep.get(kind, set()):
                    c.remove(e)
        for v in c.getVars():
            if v.VarName not in keep.get("lb", set()):
                v.LB = min(-WIDE, v.LB)
            if v.VarName not in keep.get("ub", set()):
                v.UB = max(WIDE, v.UB)
        c.setObjective(0)
        c.optimize()
        return c.Status
    finally:
        c.dispose()


def without(iis, kind, name):
    out = {k: set(v) for k, v in iis.items()}
    out[kind].discard(name)
    return out


@pytest.fixture
def model(env):
    m = vz.Model(env=env)
    yield m
    m.dispose()


@pytest.mark.parametrize("build", CASES, ids=lambda f: f.__name__)
def test_iis_is_the_one_known_by_hand_and_irreducible(model, build):
    expected = build(model)
    model.computeIIS()
    assert model.IISMinimal == 1
    found = members(model)
    assert found == expected
    assert subsystem_status(model, found) == VRX.INFEASIBLE
    for kind in found:
        for name in found[kind]:
            assert subsystem_status(model, without(found, kind, name)) == VRX.OPTIMAL, (kind, name)


@pytest.mark.parametrize("method", [0, 1, 2])
@pytest.mark.parametrize("build", [paraboloid_capped, integer_paraboloid, max_over_disc, abs_out_of_range],
                         ids=lambda f: f.__name__)
def test_every_iis_method_finds_it(model, build, method):
    """The certificate seed (0), the elastic filter (1), the deletion filter alone (2)."""
    expected = build(model)
    model.setParam("IISMethod", method)
    model.computeIIS()
    assert model.IISMinimal == 1
    assert members(model) == expected


def test_cone_side_bound_is_part_of_the_cone(model):
    """x^2 + y^2 <= t^2 with t in [0, 1] and x >= 2.  Without t >= 0 the point
    x = 2, y = 0, t = -2 holds the rest, so that bound is a member too; it
    cannot be dropped in a solve (the row is a cone only with t >= 0), so the
    point stands in for that solve."""
    x, y, t = free(model, "x"), free(model, "y"), model.addVar(ub=1, name="t")
    model.addQConstr(x * x + y * y <= t * t, name="cone")
    model.addConstr(x >= 2, name="x2")
    model.addConstr(y <= 7, name="spare")
    model.computeIIS()
    found = members(model)
    assert found == {"constr": {"x2"}, "qconstr": {"cone"}, "lb": {"t"}, "ub": {"t"}}
    px, py, pt = 2.0, 0.0, -2.0
    assert px * px + py * py <= pt * pt and px >= 2 and pt <= 1
    for kind, name in [("constr", "x2"), ("qconstr", "cone"), ("ub", "t")]:
        assert subsystem_status(model, without(found, kind, name)) == VRX.OPTIMAL, (kind, name)


def test_function_constraint_keeps_the_domain_of_x(model):
    """y = exp(x) with x in [-1, 1] and y >= 100 (exp(1) < 3).  The
    approximation is built over x's domain, so the domain stays with the
    constraint: both bounds of x are reported with it (x <= 1 is what is
    needed; without it y = 100 at x = ln(100) holds the rest)."""
    x, y = model.addVar(lb=-1, ub=1, name="x"), model.addVar(ub=1000, name="y")
    model.addGenConstrExp(x, y, name="exp")
    model.addConstr(y >= 100, name="big")
    model.addConstr(x + y <= 5000, name="spare")
    model.computeIIS()
    assert members(model) == {"constr": {"big"}, "genconstr": {"exp"}, "lb": {"x"}, "ub": {"x"}}
    x.UB = 5
    model.optimize()
    assert model.Status == VRX.OPTIMAL and math.exp(x.X) == pytest.approx(y.X, rel=1e-2)


def two_conflicts(m):
    """Two disjoint conflicts: y = |x| (PWL) with y <= -1, and b = |a| with
    a in [-4, 4] and b >= 5; and a ball x^2 + y^2 <= 1 with x + y >= 2."""
    pwl_vee(m)
    abs_out_of_range(m)
    x, y = free(m, "u"), free(m, "w")
    m.addQConstr(x * x + y * y <= 1, name="ball")
    m.addConstr(x + y >= 2, name="reach")


PWL = {"constr": {"neg"}, "genconstr": {"vee"}}
ABS = {"constr": {"big"}, "genconstr": {"abs"}, "lb": {"a"}, "ub": {"a"}}
BALL = {"constr": {"reach"}, "qconstr": {"ball"}}


@pytest.mark.parametrize("forces, expected", [
    ({"vee": 0, "ball": 0}, ABS),
    ({"vee": 0, "abs": 0}, BALL),
    ({"reach": 0, "abs": 0}, PWL),
    ({"abs": 1, "vee": 0, "ball": 0}, ABS),
    ({"big": 1, "neg": 0, "reach": 0}, ABS),
    ({"ball": 1, "abs": 0, "vee": 0}, BALL),
], ids=str)
def test_force_attributes_choose_the_subsystem(model, forces, expected):
    """Each case leaves one conflict open; a forced-in member is one of it."""
    two_conflicts(model)
    model.update()
    by_name = {**{c.ConstrName: (c, "IISConstrForce") for c in model.getConstrs()},
               **{q.QCName: (q, "IISQConstrForce") for q in model.getQConstrs()},
               **{g.GenConstrName: (g, "IISGenConstrForce") for g in model.getGenConstrs()}}
    for name, value in forces.items():
        elem, attr = by_name[name]
        elem.setAttr(attr, value)
    model.computeIIS()
    assert members(model) == expected


def test_forced_in_members_stay_though_not_needed(model):
    """Only the |a| conflict is left open; a row and a quadratic row of the
    others are forced in and join it."""
    two_conflicts(model)
    model.update()
    [vee] = [g for g in model.getGenConstrs() if g.GenConstrName == "vee"]
    vee.IISGenConstrForce = 0
    model.getConstrByName("reach").IISConstrForce = 0
    model.getConstrByName("neg").IISConstrForce = 1
    model.getQConstrs()[0].IISQConstrForce = 1  # 'ball'
    model.computeIIS()
    assert members(model) == {**ABS, "constr": {"big", "neg"}, "qconstr": {"ball"}}


@pytest.mark.parametrize("out", [["ball", "vee", "abs"], ["reach", "neg", "big"]])
def test_forcing_out_every_conflict_leaves_a_feasible_model(model, out):
    two_conflicts(model)
    model.update()
    for e in model.getConstrs():
        if e.ConstrName in out:
            e.IISConstrForce = 0
    for e in model.getQConstrs():
        if e.QCName in out:
            e.IISQConstrForce = 0
    for e in model.getGenConstrs():
        if e.GenConstrName in out:
            e.IISGenConstrForce = 0
    with pytest.raises(vz.VelrixError) as e:
        model.computeIIS()
    assert e.value.errno == IIS_NOT_INFEASIBLE


def snapshot(m):
    return (m.NumVars, m.NumConstrs, m.NumQConstrs, m.NumGenConstrs, m.NumIntVars,
            m.getAttr("LB"), m.getAttr("UB"), m.getAttr("VType"), m.getAttr("Obj"),
            m.getAttr("Sense"), m.getAttr("RHS"), m.getAttr("QCSense", m.getQConstrs()),
            m.getAttr("QCRHS", m.getQConstrs()),
            m.getAttr("GenConstrType", m.getGenConstrs()), m.ModelSense)


def test_model_is_unchanged_afterwards(model, tmp_path):
    max_over_disc(model)
    model.update()
    model.setObjective(model.getVarByName("x") + model.getVarByName("y"), VRX.MAXIMIZE)
    model.update()
    before = snapshot(model)
    model.write(str(tmp_path / "before.lp"))
    model.computeIIS()
    assert snapshot(model) == before
    model.write(str(tmp_path / "after.lp"))
    assert (tmp_path / "after.lp").read_text() == (tmp_path / "before.lp").read_text()
    model.optimize()
    assert model.Status == VRX.INFEASIBLE
    # without r >= 2: max x + y over the disc is sqrt(2)
    model.remove(model.getConstrByName("rbig"))
    model.optimize()
    assert model.Status == VRX.OPTIMAL
    assert model.ObjVal == pytest.approx(math.sqrt(2), abs=1e-5)


def feasible_ball(m):
    x = free(m, "x")
    m.addQConstr(x * x <= 4, name="ball")
    m.addConstr(x >= 1, name="one")


def feasible_max(m):
    a, b, r = (m.addVar(ub=5, name=n) for n in "abr")
    m.addGenConstrMax(r, [a, b], name="mx")
    m.addConstr(r <= 3, name="cap")


@pytest.mark.parametrize("build", [feasible_ball, feasible_max], ids=lambda f: f.__name__)
def test_feasible_model_is_refused(model, build):
    build(model)
    with pytest.raises(vz.VelrixError) as e:
        model.computeIIS()
    assert e.value.errno == IIS_NOT_INFEASIBLE


def test_non_convex_quadratic_row_is_refused(model):
    x, y = free(model, "x"), free(model, "y")
    model.addQConstr(x * x - y * y <= 1, name="hyp")
    model.addConstr(x >= 2, name="x2")
    model.addConstr(y <= 0.5, name="y1")
    model.addConstr(y >= -0.5, name="y2")
    with pytest.raises(vz.VelrixError) as e:
        model.computeIIS()
    assert e.value.errno == Q_NOT_PSD and "hyp" in str(e.value)


def test_ilp_file_carries_the_quadratic_rows_and_general_constraints(model, tmp_path, env):
    max_over_disc(model)
    model.computeIIS()
    model.write(str(tmp_path / "iis.ilp"))
    (tmp_path / "iis.lp").write_bytes((tmp_path / "iis.ilp").read_bytes())
    back = vz.read(str(tmp_path / "iis.lp"), env)
    try:
        assert [c.ConstrName for c in back.getConstrs()] == ["rbig"]
        assert [q.QCName for q in back.getQConstrs()] == ["ball"]
        assert [g.GenConstrName for g in back.getGenConstrs()] == ["mx"]
        assert back.getGenConstrs()[0].GenConstrType == VRX.GENCONSTR_MAX
        assert sorted(v.VarName for v in back.getVars()) == ["r", "x", "y"]
    finally:
        back.dispose()


@pytest.mark.parametrize("build", [
    lambda m, v: m.addGenConstrPow(v, v, 2),
    lambda m, v: m.addGenConstrExp(v, m.addVar(ub=10)),
    lambda m, v: m.addGenConstrCos(v, m.addVar(lb=-1, ub=1)),
], ids=["pow", "exp", "cos"])
def test_function_constraint_over_an_unbounded_column_is_refused_as_the_solve_does(model, build):
    """Not pieces over a made-up range far beyond the model's numbers, which
    no solve finishes: the refusal of the solve, at once."""
    v = model.addVar(lb=-vz.VRX.INFINITY)
    build(model, v)
    model.addConstr(v >= 1)
    model.addConstr(v <= 0)  # infeasible whatever the function does
    with pytest.raises(vz.VelrixError) as solve:
        model.optimize()
    with pytest.raises(vz.VelrixError) as iis:
        model.computeIIS()
    assert (iis.value.errno, str(iis.value)) == (solve.value.errno, str(solve.value))
    assert iis.value.errno == NOT_SUPPORTED and "finite" in str(iis.value)
