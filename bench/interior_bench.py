"""Continuous convex models with quadratic rows, cones and large QPs, built
through the module as a user writes them and solved by optimize(), beside
the open conic solver Clarabel 0.11.1 on the same programs (the conic data
of bench/conic_kernel_bench.py), each with a known optimum:

  ball-N         min c'x s.t. (x - a)'(x - a) <= r^2, x free (sparse a, c)
  cone-N         min t s.t. z'z <= t^2, z = x - a, 1'x = 0, t >= 0
  rotated-N      min y + z s.t. x'x <= 2yz, 1'x = N, x, y, z >= 0
  portfolio-N-K  max mu'x s.t. sum x = 1, x >= 0, g = F'x, g'g + x'Dx <= sigma^2
  face-N         the face QPs of tests/libvelrix/face_qp.py (setObjective with x'Qx)

Each side runs in a fresh process: ours under this interpreter (the package
installed), Clarabel under --clarabel (a venv of its own, never a project
dependency: python -m venv /tmp/clarabel-venv && /tmp/clarabel-venv/bin/pip
install clarabel==0.11.1 numpy scipy), with its defaults.  Ours is the time of
optimize() on the built model, Clarabel's that of its setup and solve from
scipy data; best of --repeat.  Peak memory: what the solve adds to the
process's peak resident memory (the peak reset just before it).  The
relative error is against the known optimum (the portfolio's: Clarabel's).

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

CASES = kernel.CASES


def model_of(case):
    """The case as a user models it: (model, its optimum or None, the sign
    that turns its objective into the program's, which minimizes)."""
    import scipy.sparse as sp
    import vivazade as vz
    from vivazade import VRX
    kind, *sizes = case.split("-")
    sizes = [int(s) for s in sizes]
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
    else:
        raise SystemExit(f"unknown case {case}")
    m.update()
    return m, opt, 1.0


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def worker_ours(case, repeat):
    best, out = float("inf"), None
    for _ in range(repeat):
        m, opt, sign = model_of(case)
        reset_peak()
        before = kernel.vm("VmRSS:")
        t = time.perf_counter()
        m.optimize()
        best = min(best, time.perf_counter() - t)
        peak = kernel.vm("VmHWM:") - before
        out = {"status": m.Status, "obj": sign * m.ObjVal if m.SolCount else float("nan"), "iters": m.BarIterCount,
               "opt": opt, "peak_mb": peak}
        m.dispose()
    print(json.dumps(dict(out, time=best)))


def worker_ref(case, repeat):
    import clarabel  # noqa: F401  (the reference's own venv)
    kernel.clarabel = clarabel
    P, q, A, b, cones, opt = kernel.build(case)
    best, out = float("inf"), None
    for _ in range(repeat):
        reset_peak()
        before = kernel.vm("VmRSS:")
        t = time.perf_counter()
        status, x, iters = kernel.solve_clarabel(P, q, A, b, cones, "")
        best = min(best, time.perf_counter() - t)
        out = {"status": status, "obj": float(kernel.objective(P, q, x)), "iters": int(iters), "opt": opt,
               "peak_mb": kernel.vm("VmHWM:") - before}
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
          f"{'it':>4}{'ref it':>7}{'ours MB':>9}{'ref MB':>8}  status (ours / clarabel)")
    for case in args.cases:
        rep = args.repeat if not case.startswith(("face-5000", "portfolio-10000")) else 1
        ours = run_side(sys.executable, "ours", case, rep)
        ref = run_side(args.clarabel, "ref", case, rep)
        kernel.report(case, ours, ref, 11)


if __name__ == "__main__":
    main()
