"""A convex QP with thousands of columns free at its optimum, solved through
the module: minimize c'x + x'Qx over [-100, 100]^n, Q = 0.1 I + B B'/2 (B
sparse, about two entries per column), a row a'x <= 1 and a row b'x >= 5,
the second given as a linear row (addMConstr) or as a quadratic constraint
without quadratic terms (addMQConstr, the outer approximation's path).
Columns past --free get costs of +-1e5 and rest on a bound.  The model of
tests/libvelrix/test_active_set_finish.py.

    python bench/large_qp_bench.py [--sizes 1700,5000,10000] [--free-share 1.0]
                                   [--highs SECONDS]

Per size and form: the wall-clock time of optimize(), its status, the
columns free at the answer, the worst KKT residual (stationarity relative
to the size of its terms, worked out here with numpy) and the peak resident
memory of the process.  --highs hands the same QP (the linear-row form) to
HiGHS's own QP solver through the C API of the library the module ships,
with that time limit and qp_nullspace_limit raised to n, for comparison.
Not a test.
"""
import argparse
import os
import ctypes
import pathlib
import resource
import sys
import time

import numpy as np
import scipy.sparse as sp
import vivazade as vz

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "libvelrix"))
from face_qp import face_qp  # noqa: E402


def data(n, nfree, seed):
    rng = np.random.default_rng(seed)
    b_mat = sp.random(n, n, density=2.0 / n, random_state=seed, format="csr", data_rvs=rng.standard_normal)
    q = (b_mat @ b_mat.T * 0.5 + sp.identity(n) * 0.1).tocsr()
    c = rng.normal(size=n) * 10
    c[nfree:] = np.where(rng.random(n - nfree) < 0.5, -1e5, 1e5)
    return q, c, rng.uniform(0.5, 1.5, size=n), rng.normal(size=n)


def ours(n, nfree, seed, form):
    q, c, a, b = data(n, nfree, seed)
    m = vz.Model()
    m.Params.OutputFlag = int(os.environ.get("BENCH_LOG", "0"))
    x = m.addMVar(n, lb=-100, ub=100)
    m.setMObjective(q, c, 0.0, x, x, x)
    m.addMConstr(a[None, :], x, "<", np.array([1.0]))
    row = (m.addMConstr(b[None, :], x, ">", np.array([5.0])) if form == "row"
           else m.addMQConstr(sp.csr_matrix((n, n)), b, ">", 5.0, x, x, x))
    m.update()
    t = time.perf_counter()
    m.optimize()
    took = time.perf_counter() - t
    if m.Status != vz.VRX.OPTIMAL:
        return took, m.Status, 0, float("nan")
    xv, rc = x.X, x.RC
    pis = m.getAttr("Pi", m.getConstrs())
    pi = pis[0]
    prow = pis[1] if form == "row" else m.getAttr("QCPi", m.getQConstrs())[0]
    grad = c + 2 * (q @ xv)
    size = np.abs(c) + 2 * (abs(q) @ np.abs(xv)) + abs(pi) * a + abs(prow) * np.abs(b) + 1.0
    resid = np.max(np.abs(grad - a * pi - b * prow - rc) / size)
    free = int(np.sum((xv > -100 + 1e-6) & (xv < 100 - 1e-6)))
    del row
    return took, m.Status, free, resid


def highs_alone(n, nfree, seed, limit):
    q, c, a, b = data(n, nfree, seed)
    lib = ctypes.CDLL(str(pathlib.Path(vz.__file__).parent / ".libs" / "libvzhs.so"))
    lib.Highs_create.restype = ctypes.c_void_p
    for f in ("Highs_setBoolOptionValue", "Highs_setIntOptionValue", "Highs_run", "Highs_getModelStatus",
              "Highs_destroy"):
        getattr(lib, f).argtypes = [ctypes.c_void_p] + ([ctypes.c_char_p, ctypes.c_int] if "Option" in f else [])
    lib.Highs_setDoubleOptionValue.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]
    h = lib.Highs_create()
    lib.Highs_setBoolOptionValue(h, b"output_flag", 0)
    lib.Highs_setDoubleOptionValue(h, b"time_limit", float(limit))
    lib.Highs_setIntOptionValue(h, b"qp_nullspace_limit", n)
    hess = sp.tril(2 * q).tocsc()
    amat = sp.csc_matrix(np.vstack([a, b]))
    dbl = [np.ascontiguousarray(v, dtype=np.float64) for v in
           (c, np.full(n, -100.0), np.full(n, 100.0), [-np.inf, 5.0], [1.0, np.inf], amat.data, hess.data)]
    ints = [np.ascontiguousarray(v, dtype=np.int32) for v in (amat.indptr, amat.indices, hess.indptr, hess.indices)]
    p = [v.ctypes.data for v in dbl + ints]
    lib.Highs_passModel.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 7 + [ctypes.c_double] + [ctypes.c_void_p] * 12
    # the rows' matrix by columns (1), the Hessian's lower triangle (1), minimize (1)
    rc = lib.Highs_passModel(h, n, 2, amat.nnz, hess.nnz, 1, 1, 1, 0.0, *p[0:5], p[7], p[8], p[5], p[9], p[10], p[6],
                             None)
    assert rc >= 0, rc
    t = time.perf_counter()
    lib.Highs_run(h)
    took = time.perf_counter() - t
    status = lib.Highs_getModelStatus(h)
    lib.Highs_destroy(h)
    return took, status


def face(n, seed):
    g = face_qp(n, seed)
    m = vz.Model()
    m.Params.OutputFlag = int(os.environ.get("BENCH_LOG", "0"))
    x = m.addMVar(n, lb=g["lo"], ub=g["up"])
    m.setMObjective(g["q"], g["c"], 0.0, x, x, x)
    meq = g["meq"]
    m.addMConstr(g["a"][:meq], x, "=", g["rhs"][:meq])
    m.addMConstr(g["a"][meq:], x, "<", g["rhs"][meq:])
    m.update()
    t = time.perf_counter()
    m.optimize()
    took = time.perf_counter() - t
    ref = np.clip(0.0, g["lo"], g["up"])
    far = np.linalg.norm(g["x0"] - ref)
    if m.SolCount == 0:
        return took, m.Status, float("nan"), float("nan"), float("nan"), far
    xv = x.X
    return (took, m.Status, abs(m.ObjVal - g["opt"]) / abs(g["opt"]), np.abs(xv).max(), np.linalg.norm(xv - ref),
            far)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default=None, help="1700,5000,10000; with --face 1200,2716,5000")
    ap.add_argument("--free-share", type=float, default=1.0, help="columns without a +-1e5 cost, as a share of n")
    ap.add_argument("--highs", type=float, default=0.0, help="also HiGHS's QP solver alone, at this time limit")
    ap.add_argument("--face", action="store_true", help="the QP of tests/libvelrix/face_qp.py")
    ap.add_argument("--seeds", default="0,1", help="with --face")
    args = ap.parse_args()
    if args.face:
        for n in map(int, (args.sizes or "1200,2716,5000").split(",")):
            for seed in map(int, args.seeds.split(",")):
                took, status, err, big, dist, far = face(n, seed)
                print(f"n={n:6d} seed {seed}  {took:7.2f} s  status {status}  ObjVal off by {err:.1e}  "
                      f"max|X| {big:.1e}  |X - ref| {dist:.1f} (x0: {far:.1f})", flush=True)
        return
    for n in map(int, (args.sizes or "1700,5000,10000").split(",")):
        nfree = int(round(n * args.free_share))
        for form in ("row", "qrow"):
            took, status, free, resid = ours(n, nfree, 3, form)
            mem = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
            print(f"n={n:6d} {form:4s}  {took:7.2f} s  status {status}  free {free:6d}  "
                  f"KKT residual {resid:.1e}  peak {mem:.0f} MB", flush=True)
        if args.highs > 0:
            took, status = highs_alone(n, nfree, 3, args.highs)
            print(f"n={n:6d} HiGHS {took:7.2f} s  model status {status}", flush=True)


if __name__ == "__main__":
    main()
