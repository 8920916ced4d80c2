"""Python-side memory of a built model, per variable and per row (never a test).

    python bench/pymem_bench.py [N]        (N defaults to 10**5)

Each case runs in two fresh processes: a model with N variables (made
before the measurement where the case adds rows), then the case's adds, an
update, and a collection.  Two figures per element: the bytes the
interpreter's allocators still hold (tracemalloc, started before the model
so that every list it grows is traced whole, after one unmeasured round
that fills the expressions' free lists), and, in a process without
tracemalloc (whose own records take resident memory per allocation), the
growth of resident memory over the same adds: the library's store as well,
and memory freed by the Python side but not given back to the system.
Rows are x_i + x_{i+1} <= 1, two terms each.
"""
import gc
import os
import subprocess
import sys
import tracemalloc

CASES = [
    ("addVar, kept", "vars", "kept = [m.addVar() for _ in range(N)]"),
    ("addVar, dropped", "vars", "for _ in range(N): m.addVar()"),
    ("addVars(N)", "vars", "kept = m.addVars(N)"),
    ("addVars(n, n), n = sqrt(N)", "vars", "n = int(N ** 0.5); kept = m.addVars(n, n); N = n * n"),
    ("addConstr, dropped", "rows", "for i in range(N - 1): m.addConstr(x[i] + x[i + 1] <= 1)"),
    ("addConstr, kept", "rows",
     "kept = [m.addConstr(x[i] + x[i + 1] <= 1) for i in range(N - 1)]"),
    ("addLConstr, dropped", "rows",
     "for i in range(N - 1): m.addLConstr(x[i] + x[i + 1], '<', 1)"),
    ("addConstrs, dropped", "rows",
     "m.addConstrs(x[i] + x[i + 1] <= 1 for i in range(N - 1))"),
]


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def one(index, N, traced):
    import vivazade as vz
    label, kind, code = CASES[index]
    env = vz.Env(params={"OutputFlag": 0})
    gc.collect()
    if traced:
        tracemalloc.start()
    if kind == "rows":  # one round first, for the free lists
        w = vz.Model(env=env)
        x = w.addVars(N)
        exec(code, {"m": w, "x": x, "N": N})
        w.dispose()
        del w, x
    m = vz.Model(env=env)
    x = m.addVars(N) if kind == "rows" else None
    m.update()
    gc.collect()
    t0, r0 = tracemalloc.get_traced_memory()[0], resident()  # 0 when not tracing
    scope = {"m": m, "x": x, "N": N}
    exec(code, scope)
    m.update()
    gc.collect()
    t1, r1 = tracemalloc.get_traced_memory()[0], resident()
    n = scope["N"]
    print((t1 - t0) / n if traced else (r1 - r0) / n)


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--one":
        return one(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == "traced")
    N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 5
    print(f"N = {N}; bytes per element (variable or row) after the adds and an update")
    print(f"{'case':<30}{'traced':>10}{'resident':>10}")
    for i, (label, _, _) in enumerate(CASES):
        figures = []
        for how in ("traced", "resident"):
            p = subprocess.run([sys.executable, __file__, "--one", str(i), str(N), how],
                               capture_output=True, text=True)
            if p.returncode != 0:
                figures = None
                print(f"{label:<30} failed: {p.stderr.strip().splitlines()[-1:]}")
                break
            figures.append(float(p.stdout.split()[-1]))
        if figures:
            print(f"{label:<30}{figures[0]:>10.1f}{figures[1]:>10.1f}")


if __name__ == "__main__":
    main()
