"""Cost of the answer checks on a MIP with general constraints: 10^4 rows
and 10^3 general constraints (max, min, abs, and, or, indicator, PWL in
turn over random boxed operands; seeded, feasible by construction: every
row holds at a drawn point), solved with a small node limit.  The model is
solved in a child process of its own; the model's Runtime gives the solve,
two timing probes the checks.  The probes live in a scratch build only:

  at the top of confirm_answer (solve/check/confirm.cpp), the read-back and
  every check of the answer, a second run too where one is made:

    struct Probe { Clock::time_point t0 = Clock::now(); ~Probe() {
      std::fprintf(stderr, "PROBE check_s %.9f\\n",
                   std::chrono::duration<double>(Clock::now() - t0).count()); } } probe;

  and the same, printing "PROBE general_s", at the top of
  hold_general_constraints (solve/check/user_model.cpp), the general
  constraints' own check of the point (with <cstdio> and <chrono>).

    python bench/genconstr_check_bench.py [repeats, default 3] [node limit, default 50]
"""
import subprocess
import sys

CHILD = r"""
import random, sys, vivazade as vz
rnd = random.Random(7)
env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
N_COLS, N_ROWS, N_GEN = 3000, 10000, 1000
kinds = ("int", "bin", "cont")
vt = [kinds[j % 3] for j in range(N_COLS)]
pt = [rnd.randint(0, 10) if t == "int" else rnd.randint(0, 1) if t == "bin" else rnd.uniform(-5, 5)
      for t in vt]
x = [m.addVar(lb=-5 if t == "cont" else 0, ub={"int": 10, "bin": 1, "cont": 5}[t],
              vtype={"int": "I", "bin": "B", "cont": "C"}[t], obj=rnd.uniform(-1, 1))
     for t in vt]
bins = [j for j in range(N_COLS) if vt[j] == "bin"]
for i in range(N_ROWS):
    cols = rnd.sample(range(N_COLS), 6)
    coef = [rnd.randint(-9, 9) or 1 for _ in cols]
    act = sum(c * pt[j] for c, j in zip(coef, cols))
    m.addConstr(vz.quicksum(c * x[j] for c, j in zip(coef, cols)) <= act + rnd.uniform(0, 3))
for k in range(N_GEN):
    kind = k % 7
    if kind in (0, 1):
        args = [x[j] for j in rnd.sample(range(N_COLS), 3)]
        r = m.addVar(lb=-vz.VRX.INFINITY)
        (m.addGenConstrMax if kind == 0 else m.addGenConstrMin)(r, args, constant=rnd.uniform(-3, 3))
    elif kind == 2:
        r = m.addVar()
        m.addGenConstrAbs(r, x[rnd.randrange(N_COLS)])
    elif kind in (3, 4):
        r = m.addVar(vtype="B", obj=rnd.uniform(-1, 1))
        args = [x[j] for j in rnd.sample(bins, 3)]
        (m.addGenConstrAnd if kind == 3 else m.addGenConstrOr)(r, args)
    elif kind == 5:
        z = m.addVar(vtype="B", obj=rnd.uniform(-1, 1))
        cols = rnd.sample(range(N_COLS), 3)
        act = sum(pt[j] for j in cols)
        m.addGenConstrIndicator(z, 1, vz.quicksum(x[j] for j in cols), vz.VRX.LESS_EQUAL,
                                act + rnd.uniform(-2, 2))
    else:
        r = m.addVar(lb=-vz.VRX.INFINITY, obj=rnd.uniform(-0.5, 0.5))
        xs = sorted(rnd.sample(range(-5, 11), 4))
        m.addGenConstrPWL(x[rnd.randrange(N_COLS)], r, xs, [rnd.uniform(-5, 5) for _ in xs])
m.Params.NodeLimit = float(sys.argv[1])
m.optimize()
print("RESULT", m.Status, m.Runtime, m.SolCount)
"""


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    nodes = sys.argv[2] if len(sys.argv) > 2 else "50"
    print(f"{'status':>6s} {'sols':>4s} {'solve s':>9s} {'checks s':>10s} {'general s':>10s} {'share':>7s}")
    for _ in range(repeats):
        out = subprocess.run([sys.executable, "-c", CHILD, nodes], capture_output=True, text=True, check=True)
        probes = [l.split() for l in out.stderr.splitlines() if l.startswith("PROBE")]
        check = sum(float(p[2]) for p in probes if p[1] == "check_s")
        general = sum(float(p[2]) for p in probes if p[1] == "general_s")
        status, runtime, sols = [l.split()[1:] for l in out.stdout.splitlines() if l.startswith("RESULT")][0]
        runtime = float(runtime)
        print(f"{status:>6s} {sols:>4s} {runtime:9.3f} {check:10.6f} {general:10.6f} "
              f"{100 * check / runtime:6.2f}%")


main()
