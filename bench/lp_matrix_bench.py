"""A 200,000 x 100,000 LP of about 10^6 nonzeros (5 per row, CSR, seed 7)
built four ways, each run in a fresh process, best of ROUNDS rounds
interleaved (not a test; PyOptInterface and highspy come from the
benchmark's environment, never the project's dependencies):

  ours A@x      vivazade: x = m.addMVar(n); m.update(); tc = A @ x <= b;
                m.addConstr(tc); m.update()
  ours addMConstr  the same with m.addMConstr(A, x, "<", b)
  POI           PyOptInterface's HiGHS model: add_variables(range(n), lb=0),
                add_m_linear_constraints(A, x, poi.Leq, b) (csr_array)
  highspy       HighsLp filled from the same arrays (rowwise), passModel

Each side then optimizes with a time limit of 0 (the hand-over to HiGHS).
Columns: build (model creation until the last row is in; for highspy the
HighsLp fill plus passModel), +opt (build and the optimize call at time limit
0), peak RSS growth over the instance arrays (MB).  No objective (all zero
costs), x >= 0, rows A x <= b.

    python bench/lp_matrix_bench.py [--rounds R] [--sides ours-matmul,ours-addm,poi,highspy]
"""
import json
import os
import resource
import subprocess
import sys
import time

M, N, PER_ROW = 200_000, 100_000, 5
if os.environ.get("LPB_SMALL"):  # smoke test only
    M, N = 2000, 1000


def instance(seed=7):
    import numpy as np
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    cols = np.sort(rng.integers(0, N, size=(M, PER_ROW)), axis=1)
    keep = np.ones_like(cols, dtype=bool)
    keep[:, 1:] = cols[:, 1:] != cols[:, :-1]
    indptr = np.zeros(M + 1, dtype=np.int32)
    np.cumsum(keep.sum(axis=1), out=indptr[1:])
    A = sp.csr_matrix((rng.uniform(-1, 1, indptr[-1]), cols[keep].astype(np.int32), indptr),
                      shape=(M, N))
    return A, rng.uniform(1, 10, M)


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def one(side):
    A, b = instance()
    base = peak_mb()
    t0 = time.perf_counter()
    if side in ("ours-matmul", "ours-addm"):
        import vivazade as vz
        env = vz.Env(params={"OutputFlag": 0, "TimeLimit": 0.0})
        m = vz.Model(env=env)
        x = m.addMVar(N)
        m.update()
        if side == "ours-matmul":
            m.addConstr(A @ x <= b)
        else:
            m.addMConstr(A, x, "<", b)
        m.update()
        t1 = time.perf_counter()
        assert m.NumConstrs == M and m.NumNZs == A.nnz, (m.NumConstrs, m.NumNZs)
        m.optimize()
    elif side == "poi":
        import scipy.sparse as sp
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from benchutil import poi_highs
        poi, m = poi_highs(required=True)
        m.set_model_attribute(poi.ModelAttribute.TimeLimitSec, 0.0)
        Aa = sp.csr_array(A)
        x = m.add_variables(range(N), lb=0.0)
        m.add_m_linear_constraints(Aa, [x[j] for j in range(N)], poi.Leq, b)
        t1 = time.perf_counter()
        m.optimize()
    elif side == "highspy":
        import numpy as np
        import highspy
        h = highspy.Highs()
        h.setOptionValue("output_flag", False)
        h.setOptionValue("time_limit", 0.0)
        lp = highspy.HighsLp()
        lp.num_col_, lp.num_row_ = N, M
        lp.col_cost_ = np.zeros(N)
        lp.col_lower_ = np.zeros(N)
        lp.col_upper_ = np.full(N, highspy.kHighsInf)
        lp.row_lower_ = np.full(M, -highspy.kHighsInf)
        lp.row_upper_ = b
        lp.a_matrix_.format_ = highspy.MatrixFormat.kRowwise
        lp.a_matrix_.num_col_, lp.a_matrix_.num_row_ = N, M
        lp.a_matrix_.start_ = A.indptr
        lp.a_matrix_.index_ = A.indices
        lp.a_matrix_.value_ = A.data
        status = h.passModel(lp)
        t1 = time.perf_counter()
        assert status == highspy.HighsStatus.kOk and h.getNumRow() == M, status
        h.run()
    else:
        raise SystemExit(f"unknown side {side}")
    t2 = time.perf_counter()
    print(json.dumps({"build": t1 - t0, "opt": t2 - t0, "peak_mb": peak_mb() - base,
                      "nnz": int(A.nnz)}))


def main():
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--sides", default="ours-matmul,ours-addm,poi,highspy")
    args = ap.parse_args()
    sides = args.sides.split(",")
    best = {s: None for s in sides}
    nnz = None
    for r in range(args.rounds):
        for s in sides:
            p = subprocess.run([sys.executable, __file__, "--one", s], capture_output=True,
                               text=True, env=dict(os.environ))
            if p.returncode != 0:
                print(f"round {r + 1} {s}: failed: {p.stderr.strip()[-400:]}", flush=True)
                continue
            f = json.loads(p.stdout.splitlines()[-1])
            nnz = f["nnz"]
            print(f"round {r + 1} {s:<12} build {f['build']:8.3f} s  +opt {f['opt']:8.3f} s  "
                  f"peak +{f['peak_mb']:7.0f} MB", flush=True)
            b = best[s]
            best[s] = f if b is None else {k: min(b[k], f[k]) for k in f}
    print(f"\n{M} x {N} LP, nnz = {nnz}; best of {args.rounds} rounds "
          f"(ratios to PyOptInterface and to highspy passModel)")
    ref_p, ref_h = best.get("poi"), best.get("highspy")
    print(f"{'side':<12}{'build s':>10}{'/POI':>7}{'/highspy':>9}{'+opt s':>10}{'/POI':>7}"
          f"{'/highspy':>9}{'peak MB':>9}")
    for s in sides:
        f = best[s]
        if f is None:
            print(f"{s:<12} failed")
            continue
        def rat(ref, k):
            return f"{f[k] / ref[k]:.2f}" if ref else "-"
        print(f"{s:<12}{f['build']:>10.3f}{rat(ref_p, 'build'):>7}{rat(ref_h, 'build'):>9}"
              f"{f['opt']:>10.3f}{rat(ref_p, 'opt'):>7}{rat(ref_h, 'opt'):>9}{f['peak_mb']:>9.0f}")


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--one":
        one(sys.argv[2])
    else:
        main()
