"""The library's conic interior-point method (solve/conic/, called through
the test entry point vrx_conic_solve_test) beside the open conic solver
Clarabel 0.11.1 on the same programs, each with a known optimum:

  ball-N      min c'x s.t. ||x - a|| <= r, x free (sparse a, c): c'a - r||c||
  cone-N      min t s.t. ||x - a|| <= t, 1'x = 0: |1'a| / sqrt(N)
  rotated-N   min y + z s.t. ||x||^2 <= 2yz (as the cone (y + z, y - z,
              sqrt(2) x)), 1'x = N, x >= 0: sqrt(2N)
  portfolio-N-K  max mu'x s.t. sum x = 1, x >= 0, ||(F'x, D^1/2 x)|| <= sigma
              (K factors): the optimum is the reference's
  face-N      the face QPs of tests/libvelrix/face_qp.py: their exact optimum

Each program is solved in a fresh process per side (so the peak resident
memory each adds is its own): ours under this interpreter (a test build of
the package: pip install -Ccmake.define.VIVAZADE_TESTING=ON .), Clarabel
under --clarabel (a venv of its own, never a project dependency:
python -m venv /tmp/clarabel-venv && /tmp/clarabel-venv/bin/pip install
clarabel==0.11.1 numpy scipy).  Clarabel runs with its defaults (its
multithreaded supernodal factorization); --clarabel-method qdldl picks its
single-threaded one.  Times are wall-clock seconds of setup and solve from
data already in scipy form, best of --repeat.

    python bench/conic_kernel_bench.py --clarabel /tmp/clarabel-venv/bin/python [CASE ...]

Not a test.
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import time

import numpy as np
import scipy.sparse as sp

HERE = pathlib.Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[1] / "tests" / "libvelrix"))

ZERO, NONNEG, SOC = 0, 1, 2
CASES = ["ball-20", "ball-200", "ball-2000", "ball-20000", "cone-100", "cone-1000", "cone-10000",
         "rotated-100", "rotated-1000", "rotated-10000", "portfolio-2000-20", "portfolio-10000-50",
         "face-1200", "face-2716", "face-5000"]


def ball(n):
    rng = np.random.default_rng(n)
    k = max(1, n // 10)
    c, a = np.zeros(n), np.zeros(n)
    c[rng.choice(n, k, replace=False)] = rng.normal(size=k)
    a[rng.choice(n, k, replace=False)] = rng.normal(size=k)
    r = 2.0
    A = sp.vstack([sp.csc_matrix((1, n)), -sp.identity(n, format="csc")]).tocsc()
    b = np.concatenate([[r], -a])
    return None, c, A, b, [(SOC, n + 1)], float(c @ a - r * np.linalg.norm(c))


def cone(n):
    a = np.random.default_rng(n).normal(size=n)
    A = sp.vstack([sp.hstack([sp.csc_matrix((1, 1)), sp.csc_matrix(np.ones((1, n)))]),
                   -sp.identity(n + 1)]).tocsc()
    b = np.concatenate([[0.0, 0.0], -a])
    q = np.zeros(n + 1)
    q[0] = 1.0
    return None, q, A, b, [(ZERO, 1), (SOC, n + 1)], abs(a.sum()) / np.sqrt(n)


def rotated(n):
    # columns y, z, x
    N = n + 2
    eq = sp.csc_matrix(np.r_[0.0, 0.0, np.ones(n)].reshape(1, N))
    pos = sp.hstack([sp.csc_matrix((n, 2)), -sp.identity(n)])
    rows = [0, 0, 1, 1] + list(range(2, 2 + n))
    cols = [0, 1, 0, 1] + list(range(2, 2 + n))
    vals = [-1.0, -1.0, -1.0, 1.0] + [-np.sqrt(2.0)] * n
    G = sp.csc_matrix((vals, (rows, cols)), shape=(2 + n, N))
    A = sp.vstack([eq, pos, G]).tocsc()
    b = np.r_[float(n), np.zeros(n), np.zeros(2 + n)]
    q = np.r_[1.0, 1.0, np.zeros(n)]
    return None, q, A, b, [(ZERO, 1), (NONNEG, n), (SOC, n + 2)], np.sqrt(2.0 * n)


def portfolio(n, k):
    rng = np.random.default_rng(n + k)
    mu = rng.uniform(0.0, 0.1, size=n)
    F = rng.normal(scale=0.1, size=(n, k)) * (rng.random((n, k)) < 0.5)
    dg = rng.uniform(0.005, 0.02, size=n)
    sigma = 0.05
    A = sp.vstack([sp.csc_matrix(np.ones((1, n))), -sp.identity(n), sp.csc_matrix((1, n)),
                   -sp.csc_matrix(F.T), -sp.diags(np.sqrt(dg))]).tocsc()
    b = np.r_[1.0, np.zeros(n), sigma, np.zeros(k + n)]
    return None, -mu, A, b, [(ZERO, 1), (NONNEG, n), (SOC, 1 + k + n)], None


def face(n):
    from face_qp import face_qp
    d = face_qp(n, 1)
    lo, up, a, meq = d["lo"], d["up"], d["a"], d["meq"]
    fl, fu = np.isfinite(lo), np.isfinite(up)
    eye = sp.identity(n, format="csr")
    A = sp.vstack([a, -eye[fl], eye[fu]]).tocsc()
    b = np.concatenate([d["rhs"], -lo[fl], up[fu]])
    return (2 * d["q"]).tocsc(), d["c"], A, b, [(ZERO, meq), (NONNEG, A.shape[0] - meq)], float(d["opt"])


def build(case):
    kind, *sizes = case.split("-")
    sizes = [int(s) for s in sizes]
    return {"ball": ball, "cone": cone, "rotated": rotated, "portfolio": portfolio, "face": face}[kind](*sizes)


def vm(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1]) / 1024.0
    return 0.0


def objective(P, q, x):
    return (0.5 * x @ (P @ x) if P is not None else 0.0) + q @ x


def solve_ours(P, q, A, b, cones):
    r = conic_solve(lib, P, q, A, b, cones)
    return r.status, r.x, r.iterations


def solve_clarabel(P, q, A, b, cones, method):
    n = len(q)
    K = [{ZERO: clarabel.ZeroConeT, NONNEG: clarabel.NonnegativeConeT, SOC: clarabel.SecondOrderConeT}[k](d)
         for k, d in cones]
    s = clarabel.DefaultSettings()
    s.verbose = False
    if method:
        s.direct_solve_method = method
    Pu = sp.triu(P).tocsc() if P is not None else sp.csc_matrix((n, n))
    sol = clarabel.DefaultSolver(Pu, q, A.tocsc(), b, K, s).solve()
    return str(sol.status), np.array(sol.x), sol.iterations


def worker(side, case, repeat, method):
    global conic_solve, lib, clarabel
    if side == "ours":
        from conic_kernel import conic_solve
        from vrxlib import lib
    else:
        import clarabel
    P, q, A, b, cones, opt = build(case)
    before = vm("VmHWM:")
    best, out = float("inf"), None
    for _ in range(repeat):
        t = time.perf_counter()
        out = solve_ours(P, q, A, b, cones) if side == "ours" else solve_clarabel(P, q, A, b, cones, method)
        best = min(best, time.perf_counter() - t)
    status, x, iters = out
    print(json.dumps({"time": best, "status": status, "obj": float(objective(P, q, x)), "iters": int(iters),
                      "opt": opt, "peak_mb": vm("VmHWM:") - before}))


def run_side(python, side, case, repeat, method="", script=HERE):
    """One side's run of `case` in a process of its own (`script --worker`):
    the worker's last line, or a failed row."""
    cmd = [python, str(script), "--worker", side, "--repeat", str(repeat), case]
    if method:
        cmd += ["--clarabel-method", method]
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=3600)
    if p.returncode != 0:
        return {"time": float("nan"), "status": "failed: " + p.stderr.strip()[-300:], "obj": float("nan"),
                "iters": 0, "opt": None, "peak_mb": float("nan")}
    return json.loads(p.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cases", nargs="*", default=CASES)
    ap.add_argument("--clarabel", default=os.environ.get("CLARABEL_PYTHON", "/tmp/clarabel-venv/bin/python"))
    ap.add_argument("--clarabel-method", default="")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--worker", default="")
    args = ap.parse_args()
    if args.worker:
        return worker(args.worker, args.cases[0], args.repeat, args.clarabel_method)
    print(f"{'case':<20}{'ours s':>9}{'clarabel s':>11}{'ratio':>7}{'ours err':>10}{'ref err':>10}"
          f"{'it':>4}{'ref it':>7}{'ours MB':>9}{'ref MB':>8}  status (ours / clarabel)")
    for case in args.cases:
        rep = args.repeat if not case.startswith(("face-5000", "portfolio-10000")) else 1
        ours = run_side(sys.executable, "ours", case, rep, "")
        ref = run_side(args.clarabel, "clarabel", case, rep, args.clarabel_method)
        report(case, ours, ref, 9)


def report(case, ours, ref, width, extra=""):
    """One row of the table: the times side by side and their ratio, each
    side's error against the optimum (the reference's objective where none
    is known), iterations, peak memory and statuses (then `extra`)."""
    opt = ours["opt"] if ours["opt"] is not None else ref["obj"]

    def err(v):
        return abs(v - opt) / max(1.0, abs(opt))
    print(f"{case:<20}{ours['time']:>{width}.4f}{ref['time']:>11.4f}{ours['time'] / ref['time']:>7.2f}"
          f"{err(ours['obj']):>10.1e}{err(ref['obj']):>10.1e}{ours['iters']:>4}{ref['iters']:>7}"
          f"{ours['peak_mb']:>9.1f}{ref['peak_mb']:>8.1f}  {ours['status']} / {ref['status']}{extra}", flush=True)


if __name__ == "__main__":
    main()
