"""Concurrent solves whose runs race: several objectives with a callback
(each run keeps its own multi-objective state; the callback follows the
first run), and runs that end without a proven outcome (they leave the race
to the others)."""
import json
import subprocess
import sys
import textwrap

import pytest
import vivazade as vz
from vivazade import VRX

CB = VRX.Callback

# Four objectives over x in [0, 6], y in [0, 10], x + y <= 10.  The first
# level, max 2x + y with abstol 0, has the single optimum (6, 4) and keeps
# 2x + y >= 16 below, so every level's answer is (6, 4), whichever passes
# the callback ends early.
MULTIOBJ_SCRIPT = textwrap.dedent("""
    import json, sys
    import vivazade as vz
    from vivazade import VRX
    CB = VRX.Callback
    out = {"refused": [], "passes": [], "points": [], "status": []}
    for solve in range(int(sys.argv[1])):
        m = vz.Model()
        m.Params.OutputFlag = 0
        for k in range(int(sys.argv[2])):
            m.getConcurrentEnv(k).setParam("Method", k % 3)
        x = m.addVar(ub=6, name="x")
        y = m.addVar(ub=10, name="y")
        m.addConstr(x + y <= 10)
        objectives = [2 * x + y, y + 0, x + 2 * y, x - y]
        weights = [-1.0, -1.0, 1.0, 1.0]
        for k, expr in enumerate(objectives):
            m.setObjectiveN(expr, k, priority=4 - k, weight=weights[k], abstol=0.0, reltol=0.0)
        passes = []

        def cb(model, where):
            if where == CB.MULTIOBJ:
                done = int(model.cbGet(CB.MULTIOBJ_OBJCNT))
                passes.append(done)
                try:
                    model.cbStopOneMultiObj(min(done, 3))
                except vz.VelrixError as e:
                    out["refused"].append(str(e))

        m.optimize(cb)
        out["status"].append(m.Status)
        out["passes"].append(passes)
        out["points"].append([x.X, y.X])
    print(json.dumps(out))
""")


def run_script(script, *args, env=None):
    return subprocess.run([sys.executable, "-c", script, *map(str, args)], capture_output=True,
                          text=True, timeout=300, env=env)


@pytest.mark.parametrize("envs", [2, 3])
def test_several_objectives_with_a_callback_and_concurrent_environments(envs):
    """Runs on their own threads each open and close their passes; a shared
    multi-objective state was freed twice (the process died) and a run's
    end cleared the objectives another run's callback asked about."""
    p = run_script(MULTIOBJ_SCRIPT, 25, envs)
    assert p.returncode == 0, p.stderr[-2000:]
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["refused"] == []
    assert out["status"] == [VRX.OPTIMAL] * 25
    for point in out["points"]:
        assert point == pytest.approx([6.0, 4.0], abs=1e-6)
    for passes in out["passes"]:
        # one run's passes: 1, 2, ... in order, none twice
        assert passes == list(range(1, len(passes) + 1))


def max_x_no_rows(m):
    """max x on [-3, 10]: 10 at x = 10."""
    x = m.addVar(lb=-3, ub=10)
    m.setObjective(x + 0, VRX.MAXIMIZE)
    return VRX.OPTIMAL, 10.0


def infeasible_free_column(m):
    """x free, x >= 1 and x <= 0: infeasible."""
    x = m.addVar(lb=-VRX.INFINITY)
    m.addConstr(x >= 1)
    m.addConstr(x <= 0)
    return VRX.INFEASIBLE, None


@pytest.mark.parametrize("build", [max_x_no_rows, infeasible_free_column])
@pytest.mark.parametrize("method, cmethod", [(3, -1), (3, 2), (3, 1)])
def test_a_run_without_a_proven_outcome_does_not_decide(env, build, method, cmethod):
    """The barrier run of these two LPs often ends first without a proven
    status; the race then goes on to a run that proves one."""
    for _ in range(15):
        m = vz.Model(env=env)
        m.Params.OutputFlag = 0
        m.Params.Method = method
        m.Params.ConcurrentMethod = cmethod
        status, value = build(m)
        m.optimize()
        assert m.Status == status
        if value is not None:
            assert m.ObjVal == pytest.approx(value, abs=1e-9)
