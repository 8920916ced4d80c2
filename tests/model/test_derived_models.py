"""Derived models: each is a new Model around the model the library
derives, checked against the definition on hand-worked optima; the source
model is left as it was."""
import pytest
import vivazade as vz

from filemodels import KNAPSACK, from_lp, knapsack_optimum, optimize

VRX = vz.VRX

# min -3 a - 2 b + 5 a b, a, b binary: optimum -3 at (1, 0).
BINQP = """Minimize
 obj: -3 a - 2 b + [ 10 a * b ] / 2
Subject To
 c: a + b <= 2
Binaries
 a b
End
"""

# x + y <= 1 with x, y in an SOS1, x integer.
WITHSOS = """Maximize
 obj: 2 x + 3 y
Subject To
 c: x + y <= 4
Bounds
 x <= 3
 y <= 2
Generals
 x
SOS
 s0: S1:: x:1 y:2
End
"""


def test_relax_bounds_the_integer_optimum_and_leaves_the_source(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    r = m.relax()
    assert type(r) is vz.Model and r is not m and r._uenv is env
    assert (r.IsMIP, r.NumIntVars, m.IsMIP, m.NumIntVars) == (0, 0, 1, 2)
    assert optimize(r) == pytest.approx(21.0)
    assert optimize(m) == pytest.approx(knapsack_optimum())
    assert optimize(r) >= optimize(m)
    r.dispose()
    assert m.NumVars == 2       # the source lives on
    m.dispose()


def test_relax_of_a_subclass_gives_a_plain_model_that_outlives_the_source(tmp_path, env):
    class Mine(vz.Model):
        pass

    m = from_lp(tmp_path, KNAPSACK, env)
    m.__class__ = Mine
    r = m.relax()
    assert type(r) is vz.Model
    m.dispose()
    assert optimize(r) == pytest.approx(21.0)
    r.dispose()


def test_fixed_needs_a_solution_then_keeps_its_objective(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with pytest.raises(vz.VelrixError) as e:
        m.fixed()
    assert e.value.errno == VRX.ERROR_DATA_NOT_AVAILABLE and e.value.message
    best = optimize(m)
    f = m.fixed()
    assert f.IsMIP == 0
    assert [v.LB for v in f.getVars()] == [4.0, 0.0] == [v.UB for v in f.getVars()]
    assert optimize(f) == pytest.approx(best)
    # duals of the fixed LP: both rows slack at (4, 0)
    assert [c.Pi for c in f.getConstrs()] == pytest.approx([0.0, 0.0])
    f.dispose()
    m.dispose()


def test_dual_optimum_equals_primal_optimum(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with pytest.raises(vz.VelrixError) as e:
        m.dualize()
    assert e.value.errno == VRX.ERROR_NOT_FOR_MIP
    r = m.relax()
    d = r.dualize()
    # min 24 u + 6 v s.t. 6u + v >= 5, 4u + 2v >= 4, u, v >= 0: 21 at (3/4, 1/2)
    assert d.IsMIP == 0
    assert optimize(d) == pytest.approx(21.0)
    for x in (d, r, m):
        x.dispose()


def test_presolve_keeps_the_optimum_and_updates_first(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.remove(m.getConstrs()[1])     # pending: applied by presolve's update
    p = m.presolve()
    assert m.NumConstrs == 1
    # without x + 2y <= 6: max 5x + 4y s.t. 6x + 4y <= 24, integers: 24 at (0, 6)
    assert optimize(p) == pytest.approx(24.0)
    p.dispose()
    m.dispose()


def test_relax_does_not_update_first(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.remove(m.getConstrs()[1])
    r = m.relax()
    assert r.NumConstrs == 2 and m.NumConstrs == 2
    r.dispose()
    m.dispose()


def test_feasibility_zeroes_the_objective(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    f = m.feasibility()
    assert optimize(f) == 0.0
    assert [v.Obj for v in f.getVars()] == [0.0, 0.0]
    assert [v.Obj for v in m.getVars()] == [5.0, 4.0]
    f.dispose()
    m.dispose()


def test_linearize_replaces_binary_products_exactly(tmp_path, env):
    m = from_lp(tmp_path, BINQP, env)
    lin = m.linearize()
    assert lin.NumQNZs == 0 and m.NumQNZs == 1
    best = min(-3 * a - 2 * b + 5 * a * b for a in (0, 1) for b in (0, 1))
    assert optimize(lin) == pytest.approx(best)
    assert [v.X for v in lin.getVars()[:2]] == pytest.approx([1.0, 0.0])
    lin.dispose()
    m.dispose()


def test_linearize_refuses_products_of_continuous_variables(tmp_path, env):
    m = from_lp(tmp_path, BINQP.replace("Binaries\n a b\n", "Bounds\n a <= 1\n b <= 1\n"), env)
    with pytest.raises(vz.VelrixError) as e:
        m.linearize()
    assert e.value.errno == VRX.ERROR_NOT_SUPPORTED and e.value.message
    m.dispose()


def test_single_scenario_model_refuses_a_model_without_scenarios(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with pytest.raises(vz.VelrixError) as e:
        m.singleScenarioModel()
    assert e.value.message
    m.dispose()


@pytest.mark.parametrize("method", ["relax", "fixed", "presolve", "dualize", "feasibility",
                                    "linearize", "singleScenarioModel", "convertToFixed"])
def test_disposed_model_refuses_derived_models(tmp_path, env, method):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        getattr(m, method)()


def test_convert_to_fixed_marks_sos_handles_removed(tmp_path, env):
    m = from_lp(tmp_path, WITHSOS, env)
    sos = m.getSOSs()
    rows = m.getConstrs()
    assert len(sos) == 1
    # SOS1 over x <= 3, y <= 2: either 2*3 = 6 or 3*2 = 6; x integer
    assert optimize(m) == pytest.approx(6.0)
    m.convertToFixed()
    assert (m.IsMIP, m.NumSOS) == (0, 0)
    assert m.getSOSs() == []
    assert sos[0].index == -2
    with pytest.raises(vz.VelrixError, match="removed"):
        sos[0].IISSOS
    assert m.getConstrs()[:1] == rows and len(m.getConstrs()) == m.NumConstrs
    assert optimize(m) == pytest.approx(6.0)
    m.convertToFixed()           # again: nothing left to drop
    assert m.getSOSs() == []
    m.dispose()


def test_convert_to_fixed_before_the_registry_is_built(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    optimize(m)
    m.convertToFixed()
    assert len(m.getVars()) == 2 and len(m.getConstrs()) == m.NumConstrs
    assert [v.LB for v in m.getVars()] == [4.0, 0.0]
    m.dispose()


def test_model_without_user_env_gives_derived_models_without_one(adopted):
    s, m = adopted
    assert m._uenv is None
    r = m.relax()
    assert r._uenv is None and r.NumVars == 3
    r.dispose()
    with pytest.raises(vz.VelrixError) as e:
        m.fixed()                 # no solution: the model's own text
    assert e.value.errno == VRX.ERROR_DATA_NOT_AVAILABLE and e.value.message


def test_presolve_places_an_added_variable_relax_does_not(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    z = m.addVar(ub=1.0, obj=1.0, name="z")
    r = m.relax()
    # the library derives with its pending changes applied; the Model's own
    # registry is not updated
    assert r.NumVars == 3 and m.NumVars == 2
    p = m.presolve()
    assert m.NumVars == 3 and "Awaiting" not in repr(z)
    # the knapsack plus a free unit worth 1
    assert optimize(p) == pytest.approx(knapsack_optimum() + 1.0)
    for x in (p, r, m):
        x.dispose()


# max 3x + 2y, c1: x + y <= 4, c2: x + 3y <= 6, x <= 3: vertices (0,0),
# (3,0), (3,1), (0,2); base optimum 11 at (3, 1).
SCEN = """Maximize
 obj: 3 x + 2 y
Subject To
 c1: x + y <= 4
 c2: x + 3 y <= 6
Bounds
 x <= 3
End
"""


def test_single_scenario_models_solve_to_each_scenarios_optimum(tmp_path, env):
    """Worked by hand: ub x = 1 gives (1, 5/3) = 19/3; rhs c1 = 2 gives x = 2
    (6); obj y = 10 picks the vertex (0, 2) (20); lb y = 1.5 gives the c2
    edge x = 6 - 3y, where 18 - 7y is best at y = 1.5 (7.5)."""
    m = from_lp(tmp_path, SCEN, env)
    x, y = m.getVars()
    c1, _ = m.getConstrs()
    m.NumScenarios = 4
    m.update()
    changes = [lambda: setattr(x, "ScenNUB", 1.0), lambda: setattr(c1, "ScenNRHS", 2.0),
               lambda: setattr(y, "ScenNObj", 10.0), lambda: setattr(y, "ScenNLB", 1.5)]
    for k, change in enumerate(changes):
        m.Params.ScenarioNumber = k
        change()
    m.update()
    for k, best in enumerate([19.0 / 3.0, 6.0, 20.0, 7.5]):
        m.Params.ScenarioNumber = k
        single = m.singleScenarioModel()
        assert single.NumScenarios == 0
        assert optimize(single) == pytest.approx(best)
        single.dispose()
    assert m.NumScenarios == 4
    assert optimize(m) == pytest.approx(11.0)    # the base model is untouched
    m.dispose()
