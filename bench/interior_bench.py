"""Continuous convex models with quadratic rows, cones and large QPs, built
through the module as a user writes them and solved by optimize(), beside
the open conic solver Clarabel 0.11.1 on the same programs (the conic data
of bench/conic_kernel_bench.py), each with a known optimum:

  ball-N         min c'x s.t. (x - a)'(x - a) <= r^2, x free (sparse a, c)
  cone-N         min t s.t. z'z <= t^2, z = x - a, 1'x = 0, t >= 0
  rotated-N      min y + z s.t. x'x <= 2yz, 1'x = N, x, y, z >= 0
  portfolio-N-K  max mu'x s.t. sum x = 1, x >= 0, g = F'x, g'g + x'Dx <= sigma^2
  face-N         the face QPs of tests/libvelrix/face_qp.py (setObjective with x'Qx)
  lsq-M-N        least squares as a cone: min t s.t. r = Ax - b, r'r <= t^2 (A M x N
                 dense): the least-squares residual's norm
  apex-N         min c'x + t s.t. x'x <= t^2, ||c|| = 0.5: 0 at the cone's apex
  xball-N        the ball row written expanded, x'x - 2a'x + a'a <= 1, a near
                 1.5e4: c'a - ||c|| (the side the module rounds aside)
  sqp-N          a sparse convex QP of N columns and N/3 rows (Q = BB' + 0.01 I,
                 box [-10, 10]): the reference's optimum
  dense-N-K      a dense low-rank QP: min x'FF'x + c'x, 1'x = N/10, x in [0, 1]
                 (F N x K): the reference's optimum (its optimal face is wide)
  inst-NAME      a continuous QP of /work/shared/instances (NAME.mps.gz), read by
                 the module; the reference gets the same data: its optimum
  instq-NAME     an LP of those instances (badly scaled real data) plus 1e-3
                 times the sum of its squared columns: the reference's optimum
  instw-NAME     the same LP plus w_j x_j^2, w_j spread over 1e-6..1e6

Each side runs in a fresh process: ours under this interpreter (the package
installed), Clarabel under --clarabel (a venv of its own, never a project
dependency: python -m venv /tmp/clarabel-venv && /tmp/clarabel-venv/bin/pip
install clarabel==0.11.1 numpy scipy), with its defaults.  Ours is the time of
optimize() on the built model, Clarabel's that of its setup and solve from
scipy data; best of --repeat.  Peak memory: what the solve adds to the
process's peak resident memory (the peak reset just before it).  The
relative error is against the known optimum (the portfolio's: Clarabel's).
The last column, from our solve's log, says which path answered: `method`
(the interior-point method itself), `NUMERIC` (the method, with no answer
its checks take), or `fallback: ...` (the line that handed the model to
another path); the goal is `method` on every row.

    python bench/interior_bench.py [--clarabel PYTHON] [CASE ...]

Not a test.
"""
import argparse
import json
import os
import pathlib
import sys
import time

import numpy as np

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parents[1] / "tests" / "libvelrix"))
import conic_kernel_bench as kernel  # noqa: E402  (the same programs and optima)

CASES = (["ball-10"] + kernel.CASES[:3] + ["ball-20000", "xball-100", "xball-10000", "lsq-200-100", "lsq-800-400",
                                            "apex-10", "apex-1000", "apex-20000"]
         + kernel.CASES[4:12] + ["sqp-300", "sqp-600", "sqp-1100", "inst-primal1", "instq-scrs8", "instq-25fv47",
                                 "instw-25fv47", "instq-80bau3b", "instw-80bau3b", "instq-greenbea", "dense-1000-10",
                                 "dense-2000-10", "dense-3000-10"] + kernel.CASES[12:])
INSTANCES = pathlib.Path("/work/shared/instances")


def data_of(case):
    """The conic data (P, q, A, b, cones, optimum or None) of a case beyond
    the kernel benchmark's: min 0.5 x'Px + q'x, b - Ax in the cones."""
    import scipy.sparse as sp
    kind, *rest = case.split("-")
    Z, N, S = kernel.ZERO, kernel.NONNEG, kernel.SOC
    if kind == "lsq":
        m, n = (int(v) for v in rest)
        rng = np.random.default_rng(m + n)
        A, b = rng.normal(size=(m, n)), rng.normal(size=m)
        xs = np.linalg.lstsq(A, b, rcond=None)[0]
        # columns (t, x): (t, Ax - b) in the cone
        G = sp.vstack([sp.csc_matrix(([-1.0], ([0], [0])), shape=(1, n + 1)),
                       sp.hstack([sp.csc_matrix((m, 1)), sp.csc_matrix(-A)])]).tocsc()
        return None, np.r_[1.0, np.zeros(n)], G, np.r_[0.0, -b], [(S, m + 1)], float(np.linalg.norm(A @ xs - b)), A, b
    if kind == "apex":
        n = int(rest[0])
        c = np.random.default_rng(n).normal(size=n)
        c *= 0.5 / np.linalg.norm(c)
        return None, np.r_[1.0, c], -sp.identity(n + 1, format="csc"), np.zeros(n + 1), [(S, n + 1)], 0.0, c
    if kind == "xball":
        n = int(rest[0])
        rng = np.random.default_rng(n)
        a, c = 1.5e4 * (1 + 0.1 * rng.random(n)), rng.normal(size=n)
        G = sp.vstack([sp.csc_matrix((1, n)), -sp.identity(n, format="csc")]).tocsc()
        return None, c, G, np.r_[1.0, -a], [(S, n + 1)], float(c @ a - np.linalg.norm(c)), a
    if kind == "sqp":
        n = int(rest[0])
        rng = np.random.default_rng(n)
        B = sp.random(n, n, density=3.0 / n, random_state=n)
        Q = (B @ B.T + 0.01 * sp.identity(n)).tocsc()
        A = sp.random(n // 3, n, density=0.05, random_state=n + 1).tocsc()
        rhs = A @ rng.uniform(-1, 1, n) + 1
        g = rng.normal(size=n)
        G = sp.vstack([A, sp.identity(n), -sp.identity(n)]).tocsc()
        return (2 * Q).tocsc(), g, G, np.r_[rhs, np.full(2 * n, 10.0)], [(N, n // 3 + 2 * n)], None, Q, A, rhs
    if kind == "dense":
        n, k = (int(v) for v in rest)
        rng = np.random.default_rng(n + k)
        F = rng.normal(size=(n, k)) / np.sqrt(k)
        Q = F @ F.T
        c = rng.normal(size=n)
        eye = sp.identity(n, format="csc")
        G = sp.vstack([sp.csc_matrix(np.ones((1, n))), -eye, eye]).tocsc()
        return (sp.csc_matrix(2 * Q)), c, G, np.r_[n / 10, np.zeros(n), np.ones(n)], [(Z, 1), (N, 2 * n)], None, Q
    raise SystemExit(f"unknown case {case}")


def instance_model(case, env=None):
    """inst-NAME: the instance as read; instq-NAME: its LP plus 1e-3 times
    the sum of its squared columns; instw-NAME: plus w_j x_j^2 with w_j
    spread over 1e-6..1e6 (log-uniform, seeded by the column count)."""
    import vivazade as vz
    kind, name = case.split("-", 1)
    m = vz.read(str(INSTANCES / f"{name}.mps.gz"), env) if env else vz.read(str(INSTANCES / f"{name}.mps.gz"))
    if kind != "inst":
        xs = m.getVars()
        n = len(xs)
        w = np.full(n, 1e-3) if kind == "instq" else 10.0 ** np.random.default_rng(n).uniform(-6, 6, n)
        q = vz.QuadExpr()
        q.addTerms([float(v) for v in w], xs, xs)
        q.add(m.getObjective())
        m.setObjective(q)
        m.update()
    return m


def instance_data(case):
    """An instance's continuous QP as conic data, read by the module (this
    interpreter): its objective's constant and sense beside."""
    import scipy.sparse as sp
    import vivazade as vz
    m = instance_model(case, vz.Env(params={"OutputFlag": 0}))
    n = m.NumVars
    A = sp.csr_matrix(m.getA())
    sense = np.array(m.getAttr("Sense", m.getConstrs()))
    rhs = np.array(m.getAttr("RHS", m.getConstrs()), dtype=float)
    lb, ub = np.array(m.getAttr("LB", m.getVars())), np.array(m.getAttr("UB", m.getVars()))
    c = np.array(m.getAttr("Obj", m.getVars()), dtype=float)
    Q = sp.csr_matrix(m.getQ())
    sgn = float(m.ModelSense)
    P = sgn * (Q + Q.T)
    eq, le, ge = sense == "=", sense == "<", sense == ">"
    eye = sp.identity(n, format="csr")
    fl, fu = lb > -1e20, ub < 1e20
    G = sp.vstack([A[eq], A[le], -A[ge], -eye[fl], eye[fu]]).tocsc()
    b = np.r_[rhs[eq], rhs[le], -rhs[ge], -lb[fl], ub[fu]]
    cones = [(kernel.ZERO, int(eq.sum())), (kernel.NONNEG, int(le.sum() + ge.sum() + fl.sum() + fu.sum()))]
    cones = [cn for cn in cones if cn[1] > 0]
    return P.tocsc(), sgn * c, G, b, cones, sgn, float(m.ObjCon)


def model_of(case):
    """The case as a user models it: (model, its optimum or None, the sign
    that turns its objective into the program's, which minimizes)."""
    import scipy.sparse as sp
    import vivazade as vz
    from vivazade import VRX
    kind, *sizes = case.split("-")
    sizes = [int(s) for s in sizes] if not kind.startswith("inst") else []
    m = vz.Model()
    m.Params.OutputFlag = 0
    inf = VRX.INFINITY
    if kind == "ball":
        n = sizes[0]
        _, c, _, b, _, opt = kernel.ball(n)
        a = -b[1:]
        x = m.addMVar(n, lb=-inf)
        m.setObjective(c @ x)
        m.addConstr((x - a) @ (x - a) <= b[0] ** 2)
    elif kind == "cone":
        n = sizes[0]
        _, _, _, b, _, opt = kernel.cone(n)
        a = -b[2:]
        t = m.addVar()
        x = m.addMVar(n, lb=-inf)
        z = m.addMVar(n, lb=-inf)
        m.addConstr(z == x - a)
        m.addConstr(x.sum() == 0)
        m.addConstr(z @ z <= t * t)
        m.setObjective(t)
    elif kind == "rotated":
        n = sizes[0]
        opt = kernel.rotated(n)[-1]
        y, z = m.addVar(), m.addVar()
        x = m.addMVar(n)
        m.addConstr(x.sum() == n)
        m.addConstr(x @ x <= 2 * y * z)
        m.setObjective(y + z)
    elif kind == "portfolio":
        n, k = sizes
        _, q, A, b, _, opt = kernel.portfolio(n, k)
        mu = -q
        F = -A[n + 2:n + 2 + k, :].T
        dg = np.asarray(A[n + 2 + k:, :].diagonal()) ** 2
        sigma = b[n + 1]
        x = m.addMVar(n)
        g = m.addMVar(k, lb=-inf)
        m.addConstr(x.sum() == 1)
        m.addConstr(g == F.T @ x)
        m.addConstr(g @ g + x @ sp.diags(dg) @ x <= sigma ** 2)
        m.setObjective(mu @ x, VRX.MAXIMIZE)
        m.update()
        return m, opt, -1.0
    elif kind == "face":
        from face_qp import face_qp
        d = face_qp(sizes[0], 1)
        n, meq = sizes[0], d["meq"]
        x = m.addMVar(n, lb=d["lo"], ub=d["up"])
        m.addConstr(d["a"][:meq] @ x == d["rhs"][:meq])
        m.addConstr(d["a"][meq:] @ x <= d["rhs"][meq:])
        m.setObjective(d["c"] @ x + x @ d["q"] @ x)
        opt = float(d["opt"])
    elif kind == "lsq":
        _, _, _, _, _, opt, A, b = data_of(case)
        mm, n = A.shape
        t = m.addVar()
        x = m.addMVar(n, lb=-inf)
        r = m.addMVar(mm, lb=-inf)
        m.addConstr(r == A @ x - b)
        m.addConstr(r @ r <= t * t)
        m.setObjective(t)
    elif kind == "apex":
        _, _, _, _, _, opt, c = data_of(case)
        t = m.addVar()
        x = m.addMVar(len(c), lb=-inf)
        m.addConstr(x @ x <= t * t)
        m.setObjective(c @ x + t)
    elif kind == "xball":
        _, c, _, _, _, opt, a = data_of(case)
        x = m.addMVar(len(c), lb=-inf)
        m.addConstr(x @ x - 2 * a @ x + a @ a <= 1)
        m.setObjective(c @ x)
    elif kind == "sqp":
        _, g, _, _, _, opt, Q, A, rhs = data_of(case)
        x = m.addMVar(len(g), lb=-10, ub=10)
        m.addConstr(A @ x <= rhs)
        m.setObjective(x @ Q @ x + g @ x)
    elif kind == "dense":
        _, c, _, _, _, opt, Q = data_of(case)
        n = len(c)
        x = m.addMVar(n, lb=0, ub=1)
        m.addConstr(x.sum() == n / 10)
        m.setObjective(x @ sp.csr_matrix(Q) @ x + c @ x)
    elif kind in ("inst", "instq", "instw"):
        m.dispose()
        m = instance_model(case)
        m.Params.OutputFlag = 0
        return m, None, 1.0
    else:
        raise SystemExit(f"unknown case {case}")
    m.update()
    return m, opt, 1.0


def sizes_name(case):
    return case.split("-", 1)[1]


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def path_of(log):
    """Which path answered, from the solve's log lines of the method."""
    lines = [line for line in log.splitlines() if line.startswith("Interior point:") and " columns, " not in line]
    handed = [line for line in lines if "not used" in line or "the other path follows" in line]
    if handed:
        return "fallback: " + handed[0][len("Interior point: "):]
    if any("ends NUMERIC" in line for line in lines):
        return "NUMERIC"
    return "method" if lines else "-"


def worker_ours(case, repeat):
    import tempfile
    best, out = float("inf"), None
    log = pathlib.Path(tempfile.mkdtemp()) / "solve.log"
    for _ in range(repeat):
        m, opt, sign = model_of(case)
        # the log to a file (not the console), for the path that answered
        m.Params.LogToConsole = 0
        m.Params.LogFile = str(log)
        m.Params.OutputFlag = 1
        log.write_text("")
        reset_peak()
        before = kernel.vm("VmRSS:")
        t = time.perf_counter()
        m.optimize()
        best = min(best, time.perf_counter() - t)
        peak = kernel.vm("VmHWM:") - before
        out = {"status": m.Status, "obj": sign * m.ObjVal if m.SolCount else float("nan"), "iters": m.BarIterCount,
               "opt": opt, "peak_mb": peak}
        m.dispose()
        out["path"] = path_of(log.read_text())
    print(json.dumps(dict(out, time=best)))


def worker_ref(case, repeat):
    import clarabel  # noqa: F401  (the reference's own venv)
    kernel.clarabel = clarabel
    sign, const = 1.0, 0.0
    if case.split("-")[0] in ("ball", "cone", "rotated", "portfolio", "face"):
        P, q, A, b, cones, opt = kernel.build(case)
    elif case.startswith("inst"):
        d = np.load(os.environ["INTERIOR_BENCH_DATA"], allow_pickle=True)
        P, q, A, b = d["P"].item(), d["q"], d["A"].item(), d["b"]
        cones, sign, const, opt = [tuple(c) for c in d["cones"]], float(d["sign"]), float(d["const"]), None
    else:
        P, q, A, b, cones, opt = data_of(case)[:6]
    best, out = float("inf"), None
    for _ in range(repeat):
        reset_peak()
        before = kernel.vm("VmRSS:")
        t = time.perf_counter()
        status, x, iters = kernel.solve_clarabel(P, q, A, b, cones, "")
        best = min(best, time.perf_counter() - t)
        out = {"status": status, "obj": sign * float(kernel.objective(P, q, x)) + const, "iters": int(iters),
               "opt": opt, "peak_mb": kernel.vm("VmHWM:") - before}
    print(json.dumps(dict(out, time=best)))


def run_side(python, side, case, repeat):
    return kernel.run_side(python, side, case, repeat, script=HERE)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cases", nargs="*", default=CASES)
    ap.add_argument("--clarabel", default=os.environ.get("CLARABEL_PYTHON", "/tmp/clarabel-venv/bin/python"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--worker", default="")
    args = ap.parse_args()
    if args.worker:
        return (worker_ours if args.worker == "ours" else worker_ref)(args.cases[0], args.repeat)
    print(f"{'case':<20}{'optimize s':>11}{'clarabel s':>11}{'ratio':>7}{'ours err':>10}{'ref err':>10}"
          f"{'it':>4}{'ref it':>7}{'ours MB':>9}{'ref MB':>8}  status (ours / clarabel)  path")
    for case in args.cases:
        rep = args.repeat if not case.startswith(("face-5000", "portfolio-10000", "dense-3000")) else 1
        if case.startswith("inst"):  # the reference reads the instance's data as the module gives it
            import tempfile
            P, q, A, b, cones, sign, const = instance_data(case)
            path = pathlib.Path(tempfile.mkdtemp()) / "data.npz"
            np.savez(path, P=np.array(P, dtype=object), q=q, A=np.array(A, dtype=object), b=b,
                     cones=np.array(cones), sign=sign, const=const)
            os.environ["INTERIOR_BENCH_DATA"] = str(path)
        ours = run_side(sys.executable, "ours", case, rep)
        ref = run_side(args.clarabel, "ref", case, rep)
        kernel.report(case, ours, ref, 11, "  " + ours.get("path", "-"))


if __name__ == "__main__":
    main()
