"""Quadratic constraints by outer approximation: rounds, cuts, time, final
violation on five models, and HiGHS's own time where it solves an
equivalent model directly.

    python bench/qcp_bench.py [--quick]

Needs the project installed (pip install .) and, for the HiGHS column,
highspy installed by hand into the same environment (not a dependency of
the project).  Times are the engine's own runtime (the text entry's parsing
is not counted).  Not a test: nothing here is checked by CI.
"""
import math
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "libvelrix"))
from solve_text import solve as solve_text  # noqa: E402


def solve(text):
    return solve_text(text, size=1 << 26)  # one call: the result fits


TIME_LIMIT = 300


def run(name, text):
    r = solve(text + f"set OutputFlag 1\nset TimeLimit {TIME_LIMIT}\n")
    rounds = [line for line in r.log if line.startswith("Round")]
    viol = float(rounds[-1].split("violation")[1].split()[0]) if rounds else float("nan")
    cuts = re.search(r"with (\d+) cuts", " ".join(r.log))
    print(f"{name:<26} status {r.status:>2}  obj {r.objval:>14.8g}  bound {r.objbound:>14.8g}  "
          f"rounds {len(rounds):>5}  cuts {cuts.group(1) if cuts else '?':>6}  "
          f"time {r.runtime:8.3f}s  violation {viol:.1e}", flush=True)
    return r


def portfolio(n=1000, k=10, seed=1):
    """max mu'x, sum x = 1, x >= 0, x' S x <= risk with S = B B' + diag(d)."""
    rnd = random.Random(seed)
    mu = [rnd.uniform(0.01, 0.2) for _ in range(n)]
    b = [[rnd.gauss(0, 0.1) for _ in range(k)] for _ in range(n)]
    d = [rnd.uniform(0.01, 0.05) for _ in range(n)]
    s = [[sum(b[i][f] * b[j][f] for f in range(k)) + (d[i] if i == j else 0.0) for j in range(n)]
         for i in range(n)]
    risk = 0.02
    lines = ["sense max"] + [f"var 0 inf {mu[j]!r}" for j in range(n)]
    lines.append("row = 1 " + " ".join(f"{j}:1" for j in range(n)))
    terms = [f"{i}:{i}:{s[i][i]!r}" for i in range(n)]
    terms += [f"{i}:{j}:{2 * s[i][j]!r}" for i in range(n) for j in range(i + 1, n)]
    lines.append(f"qrow < {risk} " + " ".join(terms))
    return "\n".join(lines) + "\n", mu, s


def highs_portfolio(mu, s, lam):
    """min -mu'x + lam x'Sx, sum x = 1, x >= 0, solved by HiGHS directly."""
    import highspy
    import numpy as np
    n = len(mu)
    h = highspy.Highs()
    h.setOptionValue("output_flag", False)
    lp = highspy.HighsLp()
    lp.num_col_, lp.num_row_ = n, 1
    lp.col_cost_ = np.array([-m for m in mu])
    lp.col_lower_ = np.zeros(n)
    lp.col_upper_ = np.full(n, highspy.kHighsInf)
    lp.row_lower_ = lp.row_upper_ = np.array([1.0])
    lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
    lp.a_matrix_.start_ = np.arange(n + 1, dtype=np.int32)
    lp.a_matrix_.index_ = np.zeros(n, dtype=np.int32)
    lp.a_matrix_.value_ = np.ones(n)
    hess = highspy.HighsHessian()
    hess.dim_ = n
    hess.format_ = highspy.HessianFormat.kTriangular
    start, index, value = [0], [], []
    for j in range(n):  # lower triangle by columns of 2 lam S
        for i in range(j, n):
            index.append(i)
            value.append(2 * lam * s[i][j])
        start.append(len(index))
    hess.start_, hess.index_, hess.value_ = np.array(start, dtype=np.int32), np.array(index, dtype=np.int32), np.array(value)
    model = highspy.HighsModel()
    model.lp_, model.hessian_ = lp, hess
    h.passModel(model)
    t = time.perf_counter()
    h.run()
    return time.perf_counter() - t, -h.getInfo().objective_function_value


def cones(n=10000, seed=2):
    """min sum t_i, x_i + 2 y_i >= c_i, x_i^2 + y_i^2 <= t_i^2: t_i = c_i / sqrt5."""
    rnd = random.Random(seed)
    c = [rnd.uniform(1, 10) for _ in range(n)]
    lines = []
    for i in range(n):
        lines += ["var -inf inf 0", "var -inf inf 0", "var 0 inf 1"]
    for i in range(n):
        x, y, t = 3 * i, 3 * i + 1, 3 * i + 2
        lines.append(f"row > {c[i]!r} {x}:1 {y}:2")
        lines.append(f"qrow < 0 {x}:{x}:1 {y}:{y}:1 {t}:{t}:-1")
    return "\n".join(lines) + "\n", sum(c) / math.sqrt(5)


def fac(G, F):
    """The facility-location model (as tests/libvelrix/fac_model.py)."""
    big_m = 2 * math.sqrt(2)
    lines, rows, col = [], [], [0]

    def new(lb, ub, obj=0, vtype="C"):
        lines.append(f"var {lb} {ub} {obj} {vtype}")
        col[0] += 1
        return col[0] - 1
    d = new(0, "inf", 1)
    y = [[new(0, 1) for _ in range(2)] for _ in range(F)]
    for i in range(G + 1):
        for j in range(G + 1):
            z = [new(0, 1, 0, "B") for _ in range(F)]
            rows.append("row = 1 " + " ".join(f"{zf}:1" for zf in z))
            for f in range(F):
                dx, dy, s = new("-inf", "inf"), new("-inf", "inf"), new(0, "inf")
                rows.append(f"row = {i / G!r} {dx}:1 {y[f][0]}:1")
                rows.append(f"row = {j / G!r} {dy}:1 {y[f][1]}:1")
                rows.append(f"qrow < 0 {dx}:{dx}:1 {dy}:{dy}:1 {s}:{s}:-1")
                rows.append(f"row > {-big_m!r} {d}:1 {s}:-1 {z[f]}:{-big_m!r}")
    return "\n".join(lines + rows) + "\n"


def miqp(n=200, seed=3):
    """min x'Qx + c'x, x integer in [-10, 10], Q = A'A / n + 0.1 I."""
    rnd = random.Random(seed)
    a = [[rnd.gauss(0, 1) for _ in range(n)] for _ in range(n // 4)]
    q = [[sum(r[i] * r[j] for r in a) / n + (0.1 if i == j else 0.0) for j in range(n)] for i in range(n)]
    c = [rnd.uniform(-5, 5) for _ in range(n)]
    lines = [f"var -10 10 {c[j]!r} I" for j in range(n)]
    lines += [f"q {i} {i} {q[i][i]!r}" for i in range(n)]
    lines += [f"q {i} {j} {2 * q[i][j]!r}" for i in range(n) for j in range(i + 1, n)]
    return "\n".join(lines) + "\n"


def main():
    quick = "--quick" in sys.argv
    n = 200 if quick else 1000
    text, mu, s = portfolio(n)
    r = run(f"portfolio {n} (QCP)", text)
    try:
        lam = r.qcpi[0]
        t, obj = highs_portfolio(mu, s, lam)
        print(f"{'  HiGHS QP, risk in objective':<26} obj+lam*risk {obj + lam * 0.02:>14.8g}  "
              f"time {t:8.3f}s  ratio ours/HiGHS {r.runtime / t:6.1f}", flush=True)
    except ImportError:
        print("  (highspy not installed: no HiGHS column)")
    ncones = 1000 if quick else 10000
    text, opt = cones(ncones)
    r = run(f"cones {ncones} (SOCP)", text)
    print(f"{'  known optimum':<26} {opt:.10g}  error {abs(r.objval - opt):.1e}")
    for g in ((5,) if quick else (5, 10)):
        run(f"fac-{g} (MISOCP)", fac(g, g))
    run(f"MIQP {n // 5 if quick else 200}", miqp(40 if quick else 200))


if __name__ == "__main__":
    main()
