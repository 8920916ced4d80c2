"""A convex QP whose optimal set is a face running off along free columns,
with its optimum known exactly: minimize c'x + x'Qx with Q = diag(D) + V V',
D zero on most columns and V sparse (n x n/10, at most two entries a row),
so that many directions d have Qd = 0, Ad = 0 and c'd = 0.  About 69% of
the columns are free, the others boxed or on one side; n/8 equality rows
and n/16 <= rows of 8 terms.  It is built around an integer point x0 with
integer prices (some zero on rows and bounds x0 meets, which an optimal
point may leave), so that c = A'y + z - 2 Q x0 is exact and x0 optimal:
the optimum is f(x0), worked out in integers.  For the active-set tests
and bench/large_qp_bench.py."""
import numpy as np
import scipy.sparse as sp


def face_qp(n, seed):
    """The QP's data: lo, up, c, q (csr), a (csr, the equality rows first),
    rhs, meq (the equality rows' count), x0 and opt (an int)."""
    rng = np.random.default_rng(seed)
    meq, mle, k = n // 8, n // 16, n // 10
    kind = np.where(rng.random(n) < 0.69, 3, rng.integers(0, 3, size=n))  # box, >= 0, <= 0, free
    lo = np.where(kind == 0, -rng.integers(0, 6, size=n), np.where(kind == 1, 0, -np.inf))
    up = np.where(kind == 0, rng.integers(1, 6, size=n), np.where(kind == 2, 0, np.inf))
    where = rng.integers(0, 3, size=n)  # at the lower bound, the upper, inside
    x0 = np.clip(rng.integers(-5, 6, size=n), lo, up)
    x0 = np.where((where == 0) & np.isfinite(lo), lo, np.where((where == 1) & np.isfinite(up), up, x0))
    d = np.where(rng.random(n) < 0.6, 0, rng.integers(1, 4, size=n))
    vr = np.repeat(np.arange(n), rng.integers(0, 3, size=n))
    vc = np.array([c for j in np.unique(vr) for c in rng.choice(k, size=(vr == j).sum(), replace=False)], int)
    v = sp.csr_matrix((rng.choice([-2, -1, 1, 2], size=len(vr)).astype(float), (vr, vc)), shape=(n, k))
    q = (sp.diags(d.astype(float)) + v @ v.T).tocsr()
    m = meq + mle
    rows = np.repeat(np.arange(m), 8)
    cols = np.concatenate([rng.choice(n, size=8, replace=False) for _ in range(m)])
    a = sp.csr_matrix((rng.choice([-3, -2, -1, 1, 2, 3], size=len(rows)).astype(float), (rows, cols)), shape=(m, n))
    active = np.arange(m) < meq
    active[meq:] = rng.random(mle) < 0.5
    rhs = a @ x0 + np.where(active, 0, rng.integers(1, 6, size=m))
    # prices: an equality's of either sign, a held <= row's at most 0, a
    # bound's pushing against it
    y = np.where(np.arange(m) < meq, rng.integers(-3, 4, size=m), np.where(active, -rng.integers(0, 4, size=m), 0))
    at_lo, at_up = x0 == lo, (x0 == up) & (x0 != lo)
    z = np.where(at_lo, rng.integers(0, 4, size=n), np.where(at_up, -rng.integers(0, 4, size=n), 0))
    c = a.T @ y + z - 2 * (q @ x0)
    qc = q.tocoo()
    xi = [int(t) for t in x0]
    opt = (sum(int(c[j]) * xi[j] for j in range(n))
           + sum(int(w) * xi[i] * xi[j] for i, j, w in zip(qc.row, qc.col, qc.data)))
    return dict(lo=lo.astype(float), up=up.astype(float), c=c, q=q, a=a, rhs=rhs, meq=meq, x0=x0, opt=opt)
