"""Model building calls next to PyOptInterface's HiGHS model (never a test).

Each case runs in a fresh process on each side and reports the wall time of the
calls alone (variables a case needs are made before the clock starts):

    addVar      10^6 x addVar()                      | add_variable()
    addConstr   10^6 x addConstr(x[i] + 2*y[i] <= 3) | add_linear_constraint(x[i] + 2*y[i], Leq, 3)
    addVars     addVars(10^6 keys, name="x")         | add_variables(range(10^6), name="x")
    addConstrs  addConstrs(... for i in range(10^6),
                name="c")                            | make_tupledict over add_linear_constraint(name=)

Run: python bench/build_calls.py [n]   (PyOptInterface installed by hand in the venv)
"""
import gc
import subprocess
import sys
import time

from benchutil import poi_highs

CASES = ["addVar", "addConstr", "addVars", "addConstrs"]


def ours(case, n):
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    if case in ("addConstr", "addConstrs"):
        x = [m.addVar() for _ in range(n)]
        y = [m.addVar() for _ in range(n)]
    gc.collect()
    gc.disable()
    t = time.perf_counter()
    if case == "addVar":
        for _ in range(n):
            m.addVar()
    elif case == "addConstr":
        for i in range(n):
            m.addConstr(x[i] + 2 * y[i] <= 3)
    elif case == "addVars":
        m.addVars(n, name="x")
    else:
        m.addConstrs((x[i] + 2 * y[i] <= 3 for i in range(n)), name="c")
    return time.perf_counter() - t


def peer(case, n):
    _, m = poi_highs(required=True)
    if case in ("addConstr", "addConstrs"):
        x = [m.add_variable() for _ in range(n)]
        y = [m.add_variable() for _ in range(n)]
    gc.collect()
    gc.disable()
    t = time.perf_counter()
    if case == "addVar":
        for _ in range(n):
            m.add_variable()
    elif case == "addConstr":
        for i in range(n):
            m.add_linear_constraint(x[i] + 2 * y[i], poi.Leq, 3)
    elif case == "addVars":
        m.add_variables(range(n), name="x")
    else:
        poi.make_tupledict(range(n), rule=lambda i: m.add_linear_constraint(
            x[i] + 2 * y[i], poi.Leq, 3, name=f"c[{i}]"))
    return time.perf_counter() - t


def run(side, case, n):
    out = subprocess.run([sys.executable, __file__, "--one", side, case, str(n)],
                         capture_output=True, text=True, check=True).stdout
    return float(out.strip())


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        side, case, n = sys.argv[2], sys.argv[3], int(sys.argv[4])
        print((ours if side == "ours" else peer)(case, n))
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    print(f"{'case':<12}{'vivazade s':>12}{'POI s':>10}{'ratio':>8}   (n = {n})")
    for case in CASES:
        a = run("ours", case, n)
        try:
            b = run("peer", case, n)
        except subprocess.CalledProcessError:
            b = float("nan")
        print(f"{case:<12}{a:>12.3f}{b:>10.3f}{a / b:>8.2f}")


if __name__ == "__main__":
    main()
