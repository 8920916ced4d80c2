"""Re-solves after small changes, side by side with highspy on the same
HiGHS: 1,000 solves of a 10-variable LP with one cost changed between them
(Threads 0 and 1), and a 1,000-row LP re-solved after one bound change,
then after a row cutting off its optimum is added, then after a column is
added (simplex iterations).

    python bench/resolve_bench.py [--highspy PYTHON] [--rounds N [--before PYTHON]]

highspy runs in its own process (PYTHON: an interpreter with highspy 1.15
installed, by default this one), so that its HiGHS and the module's never
share a process.  With --rounds, the small LP's per-solve times are taken N
times more, the module and highspy (and, with --before, the module of
another build, run by that interpreter) each in a process of its own, in
turn, and the medians and each round's ratios printed.  Not a test: figures
go in bench/README.md."""
import argparse
import json
import random
import statistics
import subprocess
import sys
import time

SOLVES = 1000


def small_lp(seed=5, n=10, rows=6):
    """min c'x over rows a'x <= b with 0 <= x <= 10; the cost changes to make."""
    rng = random.Random(seed)
    cost = [-rng.uniform(1.0, 3.0) for _ in range(n)]
    rows_ = [([j for j in range(n) if rng.random() < 0.6] or [0]) for _ in range(rows)]
    matrix = [[(j, rng.uniform(0.5, 2.0)) for j in r] for r in rows_]
    rhs = [rng.uniform(8.0, 15.0) for _ in range(rows)]
    changes = [(k % n, -rng.uniform(0.5, 4.0)) for k in range(SOLVES)]
    return cost, matrix, rhs, changes


def big_lp(seed=3, n=1000, rows=1000):
    """The 1,000-row LP of the tests: sparse <= rows, 0 <= x <= 4; then the
    upper bound of the column largest at the optimum halved."""
    rng = random.Random(seed)
    cost = [-rng.uniform(1.0, 3.0) for _ in range(n)]
    matrix, rhs = [], []
    for _ in range(rows):
        js = rng.sample(range(n), 6)
        matrix.append([(j, rng.uniform(0.5, 2.0)) for j in js])
        rhs.append(rng.uniform(4.0, 9.0))
    return cost, matrix, rhs, 4.0


def run_module(warm_start=1):
    import vivazade as vz

    env = vz.Env(params={"OutputFlag": 0})
    out = {}
    cost, matrix, rhs, changes = small_lp()
    for threads in (0, 1):
        m = vz.Model(env=env)
        m.Params.Threads = threads
        m.Params.LPWarmStart = warm_start
        x = [m.addVar(ub=10.0, obj=c) for c in cost]
        for row, b in zip(matrix, rhs):
            m.addConstr(vz.quicksum(a * x[j] for j, a in row) <= b)
        m.optimize()
        iters, objsum = 0.0, 0.0
        t0 = time.perf_counter()
        for j, c in changes:
            x[j].Obj = c
            m.optimize()
            iters += m.IterCount
            objsum += m.ObjVal
        out[f"small_t{threads}"] = {"us": (time.perf_counter() - t0) / SOLVES * 1e6, "iters": iters, "objsum": objsum}
        m.dispose()
    cost, matrix, rhs, ub = big_lp()
    m = vz.Model(env=env)
    m.Params.LPWarmStart = warm_start
    x = [m.addVar(ub=ub, obj=c) for c in cost]
    for row, b in zip(matrix, rhs):
        m.addConstr(vz.quicksum(a * x[k] for k, a in row) <= b)
    m.optimize()
    first = m.IterCount
    j = max(range(len(x)), key=lambda k: x[k].X)
    x[j].UB = x[j].X / 2
    m.optimize()
    out["big"] = {"first": first, "resolve": m.IterCount, "obj": m.ObjVal}
    top, bound = cut(x, [v.X for v in x])
    m.addConstr(vz.quicksum(x[k] for k in top) <= bound)
    m.optimize()
    out["big"].update(cut=m.IterCount, cut_obj=m.ObjVal)
    rows = m.getConstrs()
    m.addVar(ub=ub, obj=NEW_COST, column=vz.Column([NEW_COEF] * len(NEW_ROWS), [rows[i] for i in NEW_ROWS]))
    m.optimize()
    out["big"].update(col=m.IterCount, col_obj=m.ObjVal)
    return out


# the column added to the 1,000-row LP: its cost, its rows and coefficient
NEW_COST, NEW_ROWS, NEW_COEF = -6.0, (0, 1, 2), 0.5


def cut(x, values):
    """A row cutting off the optimum: the 20 columns largest there, their sum
    held at 90% of what it is."""
    top = sorted(range(len(values)), key=lambda k: -values[k])[:20]
    return top, 0.9 * sum(values[k] for k in top)


def run_highspy():
    import highspy

    def load(h, cost, matrix, rhs, ub):
        inf = highspy.kHighsInf
        n = len(cost)
        h.addVars(n, [0.0] * n, [ub] * n)
        h.changeColsCost(n, list(range(n)), cost)
        for row, b in zip(matrix, rhs):
            h.addRow(-inf, b, len(row), [j for j, _ in row], [a for _, a in row])

    out = {}
    cost, matrix, rhs, changes = small_lp()
    for threads in (0, 1):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        if threads:
            h.setOptionValue("threads", threads)
        load(h, cost, matrix, rhs, 10.0)
        h.run()
        iters, objsum = 0.0, 0.0
        t0 = time.perf_counter()
        for j, c in changes:
            h.changeColCost(j, c)
            h.run()
            iters += h.getInfo().simplex_iteration_count
            objsum += h.getInfo().objective_function_value
        out[f"small_t{threads}"] = {"us": (time.perf_counter() - t0) / SOLVES * 1e6, "iters": iters, "objsum": objsum}
        del h  # HiGHS's threads keep their count until reset
        highspy.Highs.resetGlobalScheduler(True)
    cost, matrix, rhs, ub = big_lp()
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    load(h, cost, matrix, rhs, ub)
    h.run()
    first = h.getInfo().simplex_iteration_count
    x = list(h.getSolution().col_value)
    j = max(range(len(x)), key=lambda k: x[k])
    h.changeColBounds(j, 0.0, x[j] / 2)
    h.run()
    out["big"] = {"first": first, "resolve": h.getInfo().simplex_iteration_count,
                  "obj": h.getInfo().objective_function_value}
    top, bound = cut(x, list(h.getSolution().col_value))
    h.addRow(-highspy.kHighsInf, bound, len(top), top, [1.0] * len(top))
    h.run()
    out["big"].update(cut=h.getInfo().simplex_iteration_count, cut_obj=h.getInfo().objective_function_value)
    h.addCol(NEW_COST, 0.0, ub, len(NEW_ROWS), list(NEW_ROWS), [NEW_COEF] * len(NEW_ROWS))
    h.run()
    out["big"].update(col=h.getInfo().simplex_iteration_count, col_obj=h.getInfo().objective_function_value)
    return out


def side(python, which):
    return json.loads(subprocess.run([python, __file__, "--side", which], check=True,
                                     capture_output=True, text=True).stdout)


def rounds(a):
    """The small LP's per-solve times over a.rounds rounds, each side in a
    process of its own, in turn."""
    sides = [("module", sys.executable, "module")] + ([("before", a.before, "module")] if a.before else [])
    sides.append(("highspy", a.highspy, "highspy"))
    got = {name: [] for name, _, _ in sides}
    for _ in range(a.rounds):
        for name, python, which in sides:
            got[name].append(side(python, which))
    for t in (0, 1):
        k = f"small_t{t}"
        us = {name: [r[k]["us"] for r in runs] for name, runs in got.items()}
        for name, v in us.items():
            print(f"Threads={t} {name:8} us/solve: median {statistics.median(v):7.1f}  "
                  + " ".join(f"{x:.1f}" for x in v))
        for name in us:
            if name != "highspy":
                ratios = [o / h for o, h in zip(us[name], us["highspy"])]
                print(f"Threads={t} {name:8} / highspy by round: median {statistics.median(ratios):.2f}  "
                      + " ".join(f"{x:.2f}" for x in ratios))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--highspy", default=sys.executable)
    ap.add_argument("--side", choices=["module", "highspy"])
    ap.add_argument("--rounds", type=int, default=0)
    ap.add_argument("--before")
    a = ap.parse_args()
    if a.side:
        print(json.dumps(run_module() if a.side == "module" else run_highspy()))
        return
    if a.rounds:
        rounds(a)
    cold = run_module(0)
    ours = run_module()
    theirs = side(a.highspy, "highspy")
    # cold: LPWarmStart 0, every solve handed the whole problem and started from scratch
    print(f"{'figure':44} {'cold':>8} {'module':>8} {'highspy':>8} {'ratio':>6}")

    def line(label, c, o, h, fmt):
        print(f"{label:44} {c:8{fmt}} {o:8{fmt}} {h:8{fmt}} {o / max(h, 1e-9):6.2f}")

    for t in (0, 1):
        k = f"small_t{t}"
        c, o, h = cold[k], ours[k], theirs[k]
        for r in (c, o):
            assert abs(r["objsum"] - h["objsum"]) <= 1e-6 * abs(h["objsum"]), (r, h)
        line(f"10-var LP, cost changed, Threads={t}: us/solve", c["us"], o["us"], h["us"], ".1f")
        line("  simplex iterations in all", c["iters"], o["iters"], h["iters"], ".0f")
    c, o, h = cold["big"], ours["big"], theirs["big"]
    for r in (c, o):
        for k in ("obj", "cut_obj", "col_obj"):
            assert abs(r[k] - h[k]) <= 1e-7 * abs(h[k]), (k, r, h)
    line("1,000-row LP: first solve, iterations", c["first"], o["first"], h["first"], ".0f")
    line("  re-solve after a bound change, iterations", c["resolve"], o["resolve"], h["resolve"], ".0f")
    line("  then after a row cutting it off, iterations", c["cut"], o["cut"], h["cut"], ".0f")
    line("  then after a new column, iterations", c["col"], o["col"], h["col"], ".0f")


if __name__ == "__main__":
    main()
