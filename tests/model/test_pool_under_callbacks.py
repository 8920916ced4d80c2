"""A callback that solves, drops or disposes other models on the thread of
a running solve: the running solve keeps HiGHS's worker pool of its thread
(every worker), ends with the optimum, and the process lives.  Each case
runs in a child interpreter, since the fault it guards against ends the
process."""
import itertools
import json
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent(r"""
    import gc, json, os, sys
    import vivazade as vz
    from vivazade import VRX
    CB = VRX.Callback
    case, threads, method, lp = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "lp"
    out = {}

    def tasks():
        return len(os.listdir("/proc/self/task"))

    def small_lp(threads=0, keep=None):
        # max x + 2y, x + y <= 3, y <= 2: 5 at (1, 2)
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.Threads = threads
        x, y = m.addVar(), m.addVar(ub=2)
        m.addConstr(x + y <= 3)
        m.setObjective(x + 2 * y, VRX.MAXIMIZE)
        m.optimize()
        assert abs(m.ObjVal - 5) < 1e-9
        return m

    def knapsack():
        m = vz.Model()
        x = m.addVars(10, vtype=VRX.BINARY)
        m.addConstr(vz.quicksum((3 + 2 * i % 7) * x[i] for i in range(10)) <= 23)
        m.setObjective(vz.quicksum((5 + 3 * i % 11) * x[i] for i in range(10)), VRX.MAXIMIZE)
        return m, [x[i] for i in range(10)]

    def packing():
        # 30 binaries, 20 rows of three columns each: zero is feasible
        m = vz.Model()
        x = m.addVars(30, vtype=VRX.BINARY)
        for r in range(20):
            m.addConstr(x[r] + x[(r * 7 + 3) % 30] + x[(r * 11 + 5) % 30] <= 1 + r % 2)
        m.setObjective(vz.quicksum((1 + (j * 13) % 9) * x[j] for j in range(30)), VRX.MAXIMIZE)
        return m, [x[j] for j in range(30)]

    def transport():
        # 8 sources, 10 sinks, supply 60 each, demand 40 each, cost |i - j| + 1
        m = vz.Model()
        f = m.addVars(8, 10)
        for i in range(8):
            m.addConstr(vz.quicksum(f[i, j] for j in range(10)) <= 60)
        for j in range(10):
            m.addConstr(vz.quicksum(f[i, j] for i in range(8)) >= 40)
        m.setObjective(vz.quicksum((abs(i - j) + 1) * f[i, j] for i in range(8) for j in range(10)))
        return m

    held = []
    if case in ("drop held", "dispose held"):
        held.append(small_lp(threads))
    elif case == "cycles":
        gc.disable()  # the three stay among the collector's youngest until the MIP runs
        for _ in range(3):
            m = small_lp(threads)
            m._me = m
        del m

    def act(model):
        if case == "drop held":
            held.clear()
        elif case == "dispose held":
            held[0].dispose()
        elif case == "solve inner":
            small_lp(threads)
        elif case == "cycles":
            gc.enable()
            junk = [[{} for _ in range(50)] for _ in range(200)]
            del junk
        elif case == "use zeros":
            model.cbSetSolution(model.getVars(), [0.0] * model.NumVars)
            model.cbUseSolution()

    at = {"drop held": CB.MIPSOL, "dispose held": CB.MIPSOL, "solve inner": CB.MIPSOL,
          "cycles": CB.MIPSOL, "use zeros": CB.MIP}[case] if not lp else None
    seen = {"acted": 0, "tasks": []}

    def cb(model, where):
        if at is not None and where != at:
            return
        if at is None and where not in (CB.BARRIER, CB.SIMPLEX):
            return
        seen["tasks"].append(tasks())
        if seen["acted"] == 0 or (case == "use zeros" and seen["acted"] < 20):
            seen["acted"] += 1
            act(model)

    if lp:
        m = transport()
        m.Params.Method = method
    else:
        m, xs = packing() if case == "use zeros" else knapsack()
    m.Params.OutputFlag = 0
    m.Params.Threads = threads
    m.optimize(cb)
    out = {"status": m.Status, "obj": m.ObjVal, "acted": seen["acted"], "tasks": seen["tasks"]}
    plain = packing()[0] if case == "use zeros" else transport() if lp else None
    if plain is not None:  # the reference: the same model solved without a callback
        plain.Params.OutputFlag = 0
        plain.optimize()
        out["reference"] = plain.ObjVal
    print(json.dumps(out))
""")

# max sum (5 + 3i % 11) x_i  s.t.  sum (3 + 2i % 7) x_i <= 23, x binary
KNAPSACK = max(sum(5 + 3 * i % 11 for i in range(10) if pick[i])
               for pick in itertools.product((0, 1), repeat=10)
               if sum(3 + 2 * i % 7 for i in range(10) if pick[i]) <= 23)


def run(case, threads, method=-1, kind="mip"):
    p = subprocess.run([sys.executable, "-c", SCRIPT, case, str(threads), str(method), kind],
                       capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, (case, threads, method, p.returncode, p.stderr[-3000:])
    return json.loads(p.stdout.splitlines()[-1])


@pytest.mark.parametrize("threads", [0, 1, 4])
@pytest.mark.parametrize("case", ["drop held", "dispose held", "cycles", "solve inner"])
def test_a_mip_callback_that_frees_or_solves_another_model(case, threads):
    out = run(case, threads)
    assert out["acted"] == 1
    assert out["status"] == 2 and out["obj"] == pytest.approx(KNAPSACK, abs=1e-6)


@pytest.mark.parametrize("threads", [0, 1, 2])
def test_a_proposed_point_of_zeros_at_mip(threads):
    out = run("use zeros", threads)
    assert out["acted"] >= 1
    assert out["status"] == 2 and out["obj"] == pytest.approx(out["reference"], abs=1e-6)


@pytest.mark.parametrize("method, threads", [(2, 4), (2, 1), (1, 4), (-1, 4)])
@pytest.mark.parametrize("case", ["solve inner", "dispose held"])
def test_an_lp_callback_that_solves_or_disposes_another_model(case, method, threads):
    """The LP run keeps every worker of its pool: the process has as many
    threads at each later callback as at the first."""
    out = run(case, threads, method, "lp")
    assert out["acted"] == 1
    assert out["status"] == 2 and out["obj"] == pytest.approx(out["reference"], rel=1e-9)
    assert len(set(out["tasks"])) == 1, out["tasks"]
