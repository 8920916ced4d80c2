"""General constraints from Python next to linear rows of the same size and
the library's own loop (bench/genconstr_add.cpp, compiled here when g++ is
there): 10^5 addGenConstrMax of 5 operands, 10^5 addConstr(z == max_(...)),
10^5 scalar addGenConstrIndicator of 10 terms, update, 10^5 queries of each
kind next to getRow of a row of that size.  Prints times and ratios; the
figures and their targets are in bench/README.md.

    python bench/genconstr_module.py [N]
"""
import os
import subprocess
import sys
import tempfile
import time
import tracemalloc

import vivazade as vz

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
COLS = 1000


def model():
    m = vz.Model(env=vz.Env(params={"OutputFlag": 0}))
    x = m.addVars(COLS, lb=-10, ub=10)
    m.update()
    return m, [x[i] for i in range(COLS)]


def timed(fn):
    t = time.perf_counter()
    out = fn()
    return time.perf_counter() - t, out


def run():
    m, x = model()
    ops5 = [[x[(k + 7 * i + 1) % COLS] for i in range(5)] for k in range(N)]
    ops10 = [[x[(k + 11 * i + 1) % COLS] for i in range(10)] for k in range(N)]
    res = [x[k % COLS] for k in range(N)]
    rows = [vz.quicksum(v) for v in ops5]
    rows10 = [vz.LinExpr([1.5] * 10, v) for v in ops10]

    t_lin5, _ = timed(lambda: [m.addConstr(rows[k] <= 1) for k in range(N)])
    t_max, gmax = timed(lambda: [m.addGenConstrMax(res[k], ops5[k], 3.0) for k in range(N)])
    t_expr, _ = timed(lambda: [m.addConstr(res[k] == vz.max_(ops5[k], constant=3.0)) for k in range(N)])
    t_lin10, _ = timed(lambda: [m.addConstr(rows10[k] <= 4) for k in range(N)])
    t_ind, gind = timed(lambda: [m.addGenConstrIndicator(res[k], 1, rows10[k], "<", 4) for k in range(N)])
    t_upd, _ = timed(m.update)
    constrs = m.getConstrs()
    t_row5, _ = timed(lambda: [m.getRow(constrs[k]) for k in range(N)])
    t_qmax, _ = timed(lambda: [m.getGenConstrMax(g) for g in gmax])
    t_row10, _ = timed(lambda: [m.getRow(constrs[N + k]) for k in range(N)])
    t_qind, _ = timed(lambda: [m.getGenConstrIndicator(g) for g in gind])
    print(f"N = {N}")
    print(f"addGenConstrMax (5)        {t_max:7.3f} s  {t_max / t_lin5:5.2f}x addConstr of a 5-term row ({t_lin5:.3f} s)")
    print(f"addConstr(z == max_(...))  {t_expr:7.3f} s  {t_expr / t_lin5:5.2f}x")
    print(f"addGenConstrIndicator (10) {t_ind:7.3f} s  {t_ind / t_lin10:5.2f}x addConstr of a 10-term row ({t_lin10:.3f} s)")
    print(f"update                     {t_upd:7.3f} s")
    print(f"getGenConstrMax            {t_qmax:7.3f} s  {t_qmax / t_row5:5.2f}x getRow of 5 terms ({t_row5:.3f} s)")
    print(f"getGenConstrIndicator      {t_qind:7.3f} s  {t_qind / t_row10:5.2f}x getRow of 10 terms ({t_row10:.3f} s)")
    return t_max, t_ind


def library_figures():
    """The output of bench/genconstr_add.cpp (compiled now), and its seconds
    for the MAX constraints and for the indicators; None without g++."""
    here = os.path.dirname(os.path.abspath(__file__))
    libs = os.path.join(os.path.dirname(vz.__file__), ".libs")
    exe = os.path.join(tempfile.mkdtemp(), "genconstr_add")
    cmd = ["g++", "-O2", "-std=c++20", "-I" + os.path.join(here, "..", "src", "libvelrix", "solverapi"),
           os.path.join(here, "genconstr_add.cpp"), "-L" + libs, "-lvelrix110", "-Wl,-rpath," + libs, "-o", exe]
    try:
        subprocess.run(cmd, check=True)
    except (OSError, subprocess.CalledProcessError):
        return None
    out = subprocess.run([exe], check=True, capture_output=True, text=True).stdout
    words = out.split()
    return out, float(words[words.index("operands") + 1]), float(words[words.index("terms") + 1])


def library_loop(t_max, t_ind):
    figures = library_figures()
    if figures is None:
        print("library loop: not built (no g++)")
        return
    out, lib_max, lib_ind = figures
    print(out.strip())
    print(f"module / library loop: MAX {t_max / lib_max:.2f}x, indicator {t_ind / lib_ind:.2f}x (N = 10^5 there)")


def memory():
    tracemalloc.start()
    for n in (N // 10, N // 5):
        m, x = model()
        before = tracemalloc.get_traced_memory()[0]
        for k in range(n):
            m.addGenConstrMax(x[k % COLS], [x[(k + 1) % COLS], x[(k + 2) % COLS]])
        m.update()
        print(f"memory: {n} MAX constraints hold {(tracemalloc.get_traced_memory()[0] - before) / n:.0f} B each (Python side)")
        m.dispose()
    tracemalloc.stop()


if __name__ == "__main__":
    tm, ti = run()
    library_loop(tm, ti)
    memory()
