"""Objectives through the library: set, read back, solved."""
import pytest
import vivazade as vz
from vivazade import VRX

from solvelib import solve


def terms(le):
    return [(le.getCoeff(i), le.getVar(i).VarName) for i in range(le.size())]


def qterms(qe):
    return sorted((qe.getCoeff(i), qe.getVar1(i).VarName, qe.getVar2(i).VarName)
                  for i in range(qe.size()))


@pytest.fixture
def xyz(model):
    x = model.addVar(name="x", ub=3)
    y = model.addVar(name="y")
    z = model.addVar(name="z")
    model.update()
    return model, x, y, z


def test_linear_round_trip_in_variable_order_without_zero_terms(xyz):
    m, x, y, z = xyz
    m.setObjective(3 * y + 2 * x + 0 * z + 1)
    m.update()
    obj = m.getObjective()
    assert type(obj) is vz.LinExpr
    assert obj.getConstant() == 1.0 and terms(obj) == [(2.0, "x"), (3.0, "y")]


def test_linexpr_is_sent_with_repeats_and_the_library_sums_them(xyz):
    m, x, y, z = xyz
    le = vz.LinExpr([1.0, 1.0, 0.0], [x, x, y])
    m.setObjective(le)
    m.update()
    assert terms(m.getObjective()) == [(2.0, "x")]
    assert le.size() == 3  # the argument is not changed


@pytest.mark.parametrize("arg, constant, expected", [
    (7, 7.0, []),
    (2.5, 2.5, []),
    ("x", 0.0, [(1.0, "x")]),
])
def test_number_and_variable_objectives(xyz, arg, constant, expected):
    m, x, y, z = xyz
    m.setObjective(x if arg == "x" else arg)
    m.update()
    obj = m.getObjective()
    assert obj.getConstant() == constant and terms(obj) == expected


def test_sense_none_keeps_model_sense_and_explicit_sense_overrides(xyz):
    m, x, y, z = xyz
    m.setObjective(x + y, VRX.MAXIMIZE)
    m.update()
    assert m.ModelSense == -1
    m.setObjective(x)
    m.update()
    assert m.ModelSense == -1
    m.setObjective(x, sense=VRX.MINIMIZE)
    m.update()
    assert m.ModelSense == 1


def test_quadratic_round_trip_and_solve(xyz):
    # min x^2 + y^2 - 2x - 4y  s.t. x + y <= 1: nearest point of the line to
    # (1, 2) is (0, 1), objective (0-1)^2 + (1-2)^2 - 5 = -3.
    m, x, y, z = xyz
    m.addConstr(x + y <= 1)
    m.setObjective(x * x + y * y - 2 * x - 4 * y + 0 * z)
    m.update()
    obj = m.getObjective()
    assert type(obj) is vz.QuadExpr
    assert qterms(obj) == [(1.0, "x", "x"), (1.0, "y", "y")]
    assert terms(obj.getLinExpr()) == [(-2.0, "x"), (-4.0, "y")]
    solve(m)
    assert m.ObjVal == pytest.approx(-3.0, abs=1e-6)
    assert (x.X, y.X) == pytest.approx((0.0, 1.0), abs=1e-5)


def test_quadratic_part_is_normalised_before_it_is_sent(xyz):
    m, x, y, z = xyz
    q = x * y + y * x + 0 * z * z
    m.setObjective(q)
    m.update()
    assert m.NumQNZs == 1
    assert q.size() == 3


def test_linear_solve_maximise(xyz):
    # max 3x + 2y  s.t. x + y <= 4, x + 3y <= 6, x <= 3: x = 3, y = 1, 11.
    m, x, y, z = xyz
    m.addConstr(x + y <= 4)
    m.addConstr(x + 3 * y <= 6)
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    solve(m)
    assert m.ObjVal == pytest.approx(11.0)


def foreign(env):
    other = vz.Model("o", env=env)
    v = other.addVar(name="f")
    other.update()
    return other, v


@pytest.mark.parametrize("make", [
    lambda x, f: x + f,
    lambda x, f: x + f * f,
    lambda x, f: x + x * f,
    lambda x, f: f,
])
def test_foreign_variable_refused_and_previous_objective_kept(xyz, env, make):
    m, x, y, z = xyz
    other, f = foreign(env)
    m.setObjective(2 * y + 1)
    with pytest.raises(vz.VelrixError) as e:
        m.setObjective(make(x, f))
    assert (e.value.errno, str(e.value)) == (20001, "Variable not in model")
    m.update()
    assert terms(m.getObjective()) == [(2.0, "y")]
    other.dispose()


def test_unplaced_and_removed_variables_refused(xyz):
    m, x, y, z = xyz
    m.setParam("UpdateMode", 0)
    m.remove(z)
    m.update()
    pending = m.addVar(name="p")  # not placed before the next update
    for bad in (x + pending, y + z):
        with pytest.raises(vz.VelrixError) as e:
            m.setObjective(bad)
        assert e.value.errno == 20001


@pytest.mark.parametrize("arg", [None, "text", object()])
def test_unconvertible_objective(xyz, arg):
    m, *_ = xyz
    with pytest.raises(vz.VelrixError) as e:
        m.setObjective(arg)
    assert (e.value.errno, str(e.value)) == (-1, "Unable to convert argument to an expression")


def test_sense_int_failure_comes_before_the_library(xyz):
    m, x, y, z = xyz
    m.setObjective(y)
    with pytest.raises(ValueError):
        m.setObjective(x, "max")
    m.update()
    assert terms(m.getObjective()) == [(1.0, "y")]


def test_several_objectives_with_their_parameters(xyz):
    m, x, y, z = xyz
    m.setObjective(x + 4)
    m.setObjectiveN(x + 2 * y + 3, 1, priority=2, weight=0.5, abstol=0.1, reltol=0.2,
                    name="second")
    m.update()
    assert m.NumObj == 2
    m.setParam("ObjNumber", 1)
    got = [m.ObjNPriority, m.ObjNWeight, m.ObjNAbsTol, m.ObjNRelTol, m.ObjNName, m.ObjNCon]
    assert got == [2, 0.5, 0.1, 0.2, "second", 3.0]
    assert [m.getAttr("ObjN", [v]) for v in (x, y, z)] == [[1.0], [2.0], [0.0]]
    m.setParam("ObjNumber", 0)
    second = m.getObjective(1)
    assert second.getConstant() == 3.0 and terms(second) == [(1.0, "x"), (2.0, "y")]
    assert m.params.ObjNumber == 0
    first = m.getObjective(0)
    assert first.getConstant() == 4.0 and terms(first) == [(1.0, "x")]


def test_setobjectiven_defaults(xyz):
    m, x, y, z = xyz
    m.setObjectiveN(5, 1)
    m.update()
    m.setParam("ObjNumber", 1)
    assert [m.ObjNPriority, m.ObjNWeight, m.ObjNAbsTol, m.ObjNRelTol, m.ObjNName,
            m.ObjNCon] == [0, 1.0, 1e-6, 0.0, "", 5.0]


def test_getobjective_quadratic_part_only_up_to_index_zero(xyz):
    m, x, y, z = xyz
    m.setObjective(x * x + y)
    m.setObjectiveN(z + 1, 1)
    m.update()
    assert type(m.getObjective(1)) is vz.LinExpr
    q0 = m.getObjective(0)
    assert type(q0) is vz.QuadExpr and qterms(q0) == [(1.0, "x", "x")]
    assert type(m.getObjective()) is vz.QuadExpr


class Failing(Exception):
    pass


class FailingObjN(vz.Model):
    """Fails the read of ObjN."""

    def getAttr(self, attrname, objs=None):
        if attrname == "ObjN":
            raise Failing()
        return super().getAttr(attrname) if objs is None else super().getAttr(attrname, objs)


def test_getobjective_restores_objnumber_when_a_read_fails(env):
    m = FailingObjN("f", env=env)
    x = m.addVar()
    y = m.addVar()
    m.setObjectiveN(x, 1)
    m.setObjectiveN(y, 2)
    m.update()
    m.setParam("ObjNumber", 1)
    with pytest.raises(Failing):
        m.getObjective(2)
    assert m.params.ObjNumber == 1
    m.dispose()


@pytest.mark.parametrize("make", [lambda x: x * x, lambda x: vz.QuadExpr()])
def test_setobjectiven_refuses_quadratic(xyz, make):
    m, x, y, z = xyz
    with pytest.raises(vz.VelrixError) as e:
        m.setObjectiveN(make(x), 0)
    assert (e.value.errno, str(e.value)) == (-1, "Objective must be linear for multi-objective model")


def test_setobjectiven_refuses_foreign_variable(xyz, env):
    m, x, y, z = xyz
    other, f = foreign(env)
    with pytest.raises(vz.VelrixError) as e:
        m.setObjectiveN(x + f, 1)
    assert e.value.errno == 20001
    other.dispose()


def test_piecewise_linear_round_trip_and_solve(xyz):
    # min f(x) with f through (0,0), (1,1), (2,4) and x >= 1.5: f(1.5) = 2.5.
    m, x, y, z = xyz
    m.setObjective(0)
    m.setPWLObj(x, [0, 1, 2], [0, 1, 4])
    m.addConstr(x >= 1.5)
    m.update()
    assert m.getPWLObj(x) == [(0.0, 0.0), (1.0, 1.0), (2.0, 4.0)]
    assert m.getPWLObj(y) == []
    solve(m)
    assert m.ObjVal == pytest.approx(2.5, abs=1e-6)


def test_piecewise_linear_errors(xyz, env):
    m, x, y, z = xyz
    other, f = foreign(env)
    cases = [
        (lambda: m.setPWLObj(x + 1, [0, 1], [0, 1]), -1, "First argument must be a Var"),
        (lambda: m.getPWLObj(x + 1), -1, "First argument must be a Var"),
        (lambda: m.setPWLObj(x, [1, 2], [1]), -1, "Arguments x and y must have the same length"),
        (lambda: m.setPWLObj(f, [0, 1], [0, 1]), 20001, "Variable not in model"),
        (lambda: m.getPWLObj(f), 20001, "Variable not in model"),
    ]
    for call, code, text in cases:
        with pytest.raises(vz.VelrixError) as e:
            call()
        assert (e.value.errno, str(e.value)) == (code, text)
    m.setParam("UpdateMode", 0)
    late = m.addVar()
    with pytest.raises(vz.VelrixError) as e:
        m.getPWLObj(late)
    assert e.value.errno == 20001
    other.dispose()
