"""Cost of the answer checks (solve/check/evidence.cpp, solve/check/confirm.cpp) beside
the solve they check.  Each model is solved in a child process of its own;
a timing probe around the checks gives their time, the model's Runtime the
solve's.  The probe lives in a scratch build only: at the top of
confirm_answer (solve/check/confirm.cpp)

    struct Probe { Clock::time_point t0 = Clock::now(); ~Probe() {
      std::fprintf(stderr, "PROBE check_s %.9f\\n",
                   std::chrono::duration<double>(Clock::now() - t0).count()); } } probe;

(with <cstdio>); it times reading the model back from HiGHS and every check,
and a second run too where one is made (none is, on these models).

    python bench/answer_check_bench.py [repeats, default 3]
"""
import random
import subprocess
import sys
import textwrap

MODELS = {
    "lp-small-40x30": """
        rnd = random.Random(6)
        x = [m.addVar(ub=10, obj=-rnd.randint(1, 9)) for _ in range(40)]
        for i in range(30):
            m.addConstr(vz.quicksum(rnd.randint(1, 9) * x[j] for j in rnd.sample(range(40), 10)) <= 50)
    """,
    "lp-transport-120x120": """
        rnd = random.Random(1); n = 120
        sup = [rnd.randint(50, 100) for _ in range(n)]; dem = [s - 5 for s in sup]
        x = {(i, j): m.addVar(obj=rnd.randint(1, 50)) for i in range(n) for j in range(n)}
        for i in range(n): m.addConstr(vz.quicksum(x[i, j] for j in range(n)) <= sup[i])
        for j in range(n): m.addConstr(vz.quicksum(x[i, j] for i in range(n)) >= dem[j])
    """,
    "lp-random-4000x4000": """
        rnd = random.Random(2); n = 4000
        x = [m.addVar(obj=rnd.uniform(1, 10)) for _ in range(n)]
        for i in range(n):
            cols = rnd.sample(range(n), 8)
            m.addConstr(vz.quicksum(rnd.uniform(0.5, 5) * x[j] for j in cols) >= rnd.uniform(1, 10))
    """,
    "mip-knapsack-rows-60x30": """
        rnd = random.Random(3); n = 60
        x = [m.addVar(vtype="B", obj=rnd.randint(10, 60)) for _ in range(n)]
        for i in range(30):
            w = [rnd.randint(5, 40) for _ in range(n)]
            m.addConstr(vz.quicksum(w[j] * x[j] for j in range(n)) <= sum(w) // 3)
        m.ModelSense = -1
    """,
    "mip-facility-25x60": """
        rnd = random.Random(4); f, c = 25, 60
        y = [m.addVar(vtype="B", obj=rnd.randint(200, 400)) for _ in range(f)]
        x = {(i, j): m.addVar(ub=1, obj=rnd.randint(1, 60)) for i in range(f) for j in range(c)}
        for j in range(c): m.addConstr(vz.quicksum(x[i, j] for i in range(f)) == 1)
        for i in range(f):
            for j in range(c): m.addConstr(x[i, j] <= y[i])
    """,
    "qp-diag-300": """
        rnd = random.Random(5); n = 300
        x = [m.addVar(lb=-10, ub=10) for _ in range(n)]
        for i in range(n // 2):
            cols = rnd.sample(range(n), 5)
            m.addConstr(vz.quicksum(x[j] for j in cols) >= rnd.uniform(-5, 5))
        m.setObjective(vz.quicksum(rnd.uniform(1, 3) * x[j] * x[j] + rnd.uniform(-5, 5) * x[j] for j in range(n)))
    """,
}

CHILD = """
import random, vivazade as vz
env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
%s
m.optimize()
print("RESULT", m.Status, m.Runtime)
"""


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    print(f"{'model':28s} {'status':>6s} {'solve s':>9s} {'checks s':>10s} {'share':>7s}")
    for name, body in MODELS.items():
        for _ in range(repeats):
            out = subprocess.run([sys.executable, "-c", CHILD % textwrap.dedent(body)],
                                 capture_output=True, text=True, check=True)
            check = sum(float(l.split()[2]) for l in out.stderr.splitlines() if l.startswith("PROBE check_s"))
            status, runtime = [l.split()[1:] for l in out.stdout.splitlines() if l.startswith("RESULT")][0]
            runtime = float(runtime)
            print(f"{name:28s} {status:>6s} {runtime:9.4f} {check:10.6f} {100 * check / runtime:6.2f}%")


main()
