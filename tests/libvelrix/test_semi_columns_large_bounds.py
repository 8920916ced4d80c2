"""Semi-continuous (S) and semi-integer (N) columns whose range lies far
above zero: x = 0 or 5 <= x <= 3e9.  Written with a binary z and
5 z <= x <= 3e9 z, a z of 1/3e9 passes as whole within the integrality
tolerance and lets x sit at 1; no answer may stand on such a point.  True
optima worked out by hand over the two cases x = 0 and x in [5, 3e9]."""
import pytest

from solve_text import OPTIMAL, solve

OFF_RANGE = (5.0, 3e9)


def in_domain(v, lo, up, integer):
    if abs(v) <= 1e-6:
        return True
    if not lo - 1e-6 <= v <= up + 1e-6:
        return False
    return not integer or abs(v - round(v)) <= 1e-5


CASES = [
    # min -x + 0.5 x^2: 0 at x = 0; over [5, 3e9] the least is 7.5 at x = 5
    pytest.param("var 5 3e9 -1 {t}\nq 0 0 0.5\n", 0.0, [0.0], id="quadratic-min"),
    # the same maximized: max x - 0.5 x^2
    pytest.param("sense max\nvar 5 3e9 1 {t}\nq 0 0 -0.5\n", 0.0, [0.0], id="quadratic-max"),
    # min x + 0.5 x^2 with x = 0 or -3e9 <= x <= -5: 0 at x = 0, 7.5 at -5
    pytest.param("var -3e9 -5 1 {t}\nq 0 0 0.5\n", 0.0, [0.0], id="negative-range"),
    # min x0 over x0 >= 1, x0 + x1 <= 20, x1 integer in [0, 10]: x0 = 0 is
    # cut off, so x0 = 5
    pytest.param("var 5 3e9 1 {t}\nvar 0 10 0 I\nrow > 1 0:1\nrow < 20 1:1 0:1\n", 5.0, [5.0, 0.0], id="mip"),
    # ... with 0.5 x1^2 added: x1 = 0 still
    pytest.param("var 5 3e9 1 {t}\nvar 0 10 0 I\nrow > 1 0:1\nrow < 20 1:1 0:1\nq 1 1 0.5\n", 5.0, [5.0, 0.0], id="mip-quadratic"),
    # two such columns, -x - y + 0.5 (x^2 + y^2): each at 0
    pytest.param("var 5 3e9 -1 {t}\nvar 5 3e9 -1 {t}\nq 0 0 0.5\nq 1 1 0.5\n", 0.0, [0.0, 0.0], id="two-columns"),
]


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("kind", ["S", "N"])
@pytest.mark.parametrize("text,optimum,x", CASES)
def test_the_optimum_keeps_each_column_at_zero_or_in_its_range(text, optimum, x, kind, presolve):
    model = text.format(t=kind)
    r = solve(model + f"set Presolve {presolve}\nset Threads 1\n")
    assert r.status == OPTIMAL
    assert r.objval == pytest.approx(optimum, abs=1e-6)
    assert r.x == pytest.approx(x, abs=1e-6)
    assert r.objbound <= optimum + 1e-6 if "max" not in model else r.objbound >= optimum - 1e-6
    # every solution reported keeps the columns' domains
    semi = [j for j, line in enumerate(l for l in model.splitlines() if l.startswith("var"))
            if line.split()[-1] == kind]
    for _, p in r.pool:
        for j in semi:
            lo, up = (-3e9, -5.0) if "-3e9" in model else OFF_RANGE
            assert in_domain(p[j], lo, up, kind == "N")


@pytest.mark.parametrize("kind", ["S", "N"])
def test_a_multiobjective_answer_never_reports_a_point_outside_the_domain(kind):
    # lexicographic: first min x0, then min x1, over x0 >= 1 and
    # x0 + x1 <= 20; true answer x = (5, 0) with objectives 5 and 0.  The
    # levels are not solved case by case: the answer is that one or none.
    r = solve(f"var 5 3e9 0 {kind}\nvar 0 10 0 I\nrow > 1 0:1\nrow < 20 1:1 0:1\n"
              "objn 2 1 0 0 0 0:1\nobjn 1 1 0 0 0 1:1\nset Presolve 0\nset Threads 1\n")
    points = ([r.x] if r.get("x") else []) + [p for _, p in r.get("pool") or []]
    for p in points:
        assert in_domain(p[0], 5.0, 3e9, kind == "N")
    if r.status == OPTIMAL:
        assert r.x == pytest.approx([5.0, 0.0], abs=1e-6)
        assert r.objnval == pytest.approx([5.0, 0.0], abs=1e-6)


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("kind", ["S", "N"])
def test_a_callback_sees_no_incumbent_outside_the_domain(kind, presolve):
    # the MIP case above through a callback: min x0 over x0 >= 1,
    # x0 + x1 <= 20, optimum 5 at x0 = 5
    import vivazade as vz
    from vivazade import VRX

    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.Threads = 1
    m.Params.Presolve = presolve
    x0 = m.addVar(lb=5, ub=3e9, obj=1, vtype=kind)
    x1 = m.addVar(lb=0, ub=10, vtype=VRX.INTEGER)
    m.addConstr(x0 >= 1)
    m.addConstr(x0 + x1 <= 20)
    seen = []

    def cb(model, where):
        if where == VRX.Callback.MIPSOL:
            seen.append(model.cbGetSolution(x0))

    m.optimize(cb)
    assert all(in_domain(v, 5.0, 3e9, kind == "N") for v in seen)
    if m.Status == VRX.OPTIMAL:
        assert m.ObjVal == pytest.approx(5.0, abs=1e-6)
        assert x0.X == pytest.approx(5.0, abs=1e-6)
    else:
        assert m.SolCount == 0
