"""A mean-variance QP with a dense covariance Q (n = 250 .. 4000) and a
sparse banded QP with 10^6 Hessian entries: our hand-over against HiGHS's
own (highspy) on the same arrays, side by side.

    python bench/dense_qp_bench.py [--sizes 250,500,...] [--ours PYTHON]

For each n, each in a process of its own:
  ours    setMObjective(Q, c, 0, x, x, x) + update, the convexity test
          alone (vrx_psd_test, test build only), optimize() at TimeLimit 0,
          and the peak resident memory optimize() adds;
  highspy passModel and run() at time_limit 0 on the same arrays, and the
          peak memory they add.
Ratios: optimize() / (passModel + run), the test / passModel.  Times are
CPU seconds of the process (best of --repeat), steadier than wall-clock on
a shared machine; memory is the peak resident size each adds (VmHWM); --ours runs our side under another
interpreter (another build).  highspy belongs in a bench venv only (pip
install highspy), never in the project's dependencies.  Not a test.
"""
import argparse
import ctypes
import json
import os
import pathlib
import subprocess
import sys
import time

import numpy as np

FACTORS = 20


def dense_data(n, seed=1):
    rng = np.random.default_rng(seed)
    b = rng.standard_normal((n, FACTORS)) / np.sqrt(FACTORS)
    q = b @ b.T + 0.01 * np.eye(n)
    return q, rng.uniform(-1.0, 1.0, n)


def banded_data(n, width, seed=1):
    """Lower-triangle entries (rows, cols, vals) of a diagonally dominant
    band of `width` below the diagonal: definite."""
    rng = np.random.default_rng(seed)
    rows, cols, vals = [np.arange(n)], [np.arange(n)], [np.full(n, 2.0 * width + 1.0)]
    for k in range(1, width + 1):
        rows.append(np.arange(k, n)), cols.append(np.arange(n - k)), vals.append(rng.uniform(-1, 1, n - k))
    return np.concatenate(rows), np.concatenate(cols), np.concatenate(vals), rng.uniform(-1.0, 1.0, n)


def _status(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    return 0


def rss_now():
    """The resident size now, the peak reset to it (Linux)."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return _status("VmRSS")


def peak_rss():
    return _status("VmHWM")


clock = time.process_time  # CPU time: the machine may be shared


def ours(kind, n, width, repeat):
    import vivazade as vz
    from vivazade import VRX
    if kind == "dense":
        q, c = dense_data(n)
    else:
        r, cl, v, c = banded_data(n, width)
    out = {"set": [], "opt": [], "check": []}
    for _ in range(repeat):
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.TimeLimit = 0.0
        x = m.addMVar(n, lb=0.0)
        m.addConstr(x.sum() == 1)
        m.update()
        t0 = clock()
        if kind == "dense":
            m.setMObjective(q, c, 0.0, x, x, x)
        else:
            xs = x.tolist()
            obj = vz.QuadExpr()
            obj.addTerms(np.where(r == cl, 0.5 * v, v).tolist(), [xs[i] for i in r], [xs[j] for j in cl])
            obj.addTerms(c.tolist(), xs)
            t0 = clock()
            m.setObjective(obj)
        m.update()
        t1 = clock()
        before = rss_now()
        m.optimize()
        t2 = clock()
        out["set"].append(t1 - t0)
        out["opt"].append(t2 - t1)
        out["status"] = m.Status
        out["mem"] = peak_rss() - before
        del m
    lib = ctypes.CDLL(str(pathlib.Path(vz.__file__).parent / ".libs" / "libvelrix110.so"))
    if hasattr(lib, "vrx_psd_test"):
        if kind == "dense":
            i, j = np.tril_indices(n)
            v = q[i, j]
        else:
            i, j, v = r, cl, v
        i = np.ascontiguousarray(i, dtype=np.int32)
        j = np.ascontiguousarray(j, dtype=np.int32)
        v = np.ascontiguousarray(v, dtype=np.float64)
        ip, dp = ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_double)
        for _ in range(repeat):
            t0 = clock()
            ok = lib.vrx_psd_test(len(v), i.ctypes.data_as(ip), j.ctypes.data_as(ip), v.ctypes.data_as(dp), 0)
            out["check"].append(clock() - t0)
            assert ok == 1
    return out


def highs_side(kind, n, width, repeat):
    import highspy
    if kind == "dense":
        q, c = dense_data(n)
        # lower triangle by columns: HiGHS's triangular Hessian of 0.5 x'Hx,
        # H = 2 Q for min x'Qx
        cols = [np.arange(j, n) for j in range(n)]
        qindex = np.concatenate(cols).astype(np.int32)
        qvalue = np.concatenate([2.0 * q[j:, j] for j in range(n)])
        qstart = np.concatenate([[0], np.cumsum([n - j for j in range(n)])]).astype(np.int32)
    else:
        r, cl, v, c = banded_data(n, width)
        order = np.lexsort((r, cl))
        r, cl, v = r[order], cl[order], v[order]
        qindex = r.astype(np.int32)
        qvalue = v
        qstart = np.searchsorted(cl, np.arange(n + 1)).astype(np.int32)
    out = {"pass": [], "run": []}
    for _ in range(repeat):
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("time_limit", 0.0)
        model = highspy.HighsModel()
        lp = model.lp_
        lp.num_col_, lp.num_row_ = n, 1
        lp.col_cost_ = c
        lp.col_lower_ = np.zeros(n)
        lp.col_upper_ = np.full(n, highspy.kHighsInf)
        lp.row_lower_ = np.array([1.0])
        lp.row_upper_ = np.array([1.0])
        lp.a_matrix_.format_ = highspy.MatrixFormat.kColwise
        lp.a_matrix_.start_ = np.arange(n + 1, dtype=np.int32)
        lp.a_matrix_.index_ = np.zeros(n, dtype=np.int32)
        lp.a_matrix_.value_ = np.ones(n)
        hess = model.hessian_
        hess.dim_ = n
        hess.format_ = highspy.HessianFormat.kTriangular
        hess.start_ = qstart
        hess.index_ = qindex
        hess.value_ = qvalue
        before = rss_now()
        t0 = clock()
        h.passModel(model)
        t1 = clock()
        h.run()
        t2 = clock()
        out["pass"].append(t1 - t0)
        out["run"].append(t2 - t1)
        out["mem"] = peak_rss() - before
        del h, model
    return out


def child(args):
    fn = ours if args.side == "ours" else highs_side
    print(json.dumps(fn(args.kind, args.n, args.width, args.repeat)))


def run_side(py, side, kind, n, width, repeat):
    cmd = [py, __file__, "--child", side, "--kind", kind, "--n", str(n), "--width", str(width),
           "--repeat", str(repeat)]
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1")
    res = subprocess.run(cmd, capture_output=True, text=True, env=env)
    if res.returncode != 0:
        sys.exit(f"{side} {kind} {n} failed:\n{res.stderr}")
    return json.loads(res.stdout.strip().splitlines()[-1])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--sizes", default="250,500,1000,2000,4000")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--ours", default=sys.executable, help="interpreter of our side")
    ap.add_argument("--banded", type=int, default=100000, help="columns of the banded QP (0: none)")
    ap.add_argument("--width", type=int, default=9, help="band width below the diagonal")
    ap.add_argument("--child")
    ap.add_argument("--kind", default="dense")
    ap.add_argument("--n", type=int, default=0)
    args = ap.parse_args()
    if args.child:
        args.side = args.child
        return child(args)
    print(f"{'case':>14} {'set':>8} {'check':>8} {'optimize':>9} {'passModel':>9} {'run':>7} "
          f"{'opt/(pass+run)':>14} {'check/pass':>10} {'mem ours':>9} {'mem highs':>9}")
    cases = [("dense", int(s)) for s in args.sizes.split(",") if s]
    if args.banded:
        cases.append(("banded", args.banded))
    for kind, n in cases:
        a = run_side(args.ours, "ours", kind, n, args.width, args.repeat)
        b = run_side(sys.executable, "highs", kind, n, args.width, args.repeat)
        opt, setq = min(a["opt"]), min(a["set"])
        chk = min(a["check"]) if a["check"] else float("nan")
        pss, rn = min(b["pass"]), min(b["run"])
        print(f"{kind + ' ' + str(n):>14} {setq:8.3f} {chk:8.3f} {opt:9.3f} {pss:9.3f} {rn:7.3f} "
              f"{opt / (pss + rn):14.2f} {chk / pss:10.2f} {a['mem'] / 2**20:8.0f}M {b['mem'] / 2**20:8.0f}M",
              flush=True)


if __name__ == "__main__":
    main()
