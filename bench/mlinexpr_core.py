"""MLinExpr next to the raw cost of what it does, each figure beside its own.

    python bench/mlinexpr_core.py [N]      (N defaults to 10**6; nnz = 10 N)

1. MLinExpr._from_matmul_right(A, x) (what A @ x does through
   MVar.__rmatmul__) next to scipy.sparse.csr_matrix(A, dtype=float64,
   copy=True).  Target: at most 1.5x time, at most 1.3x peak memory (A's
   arrays plus 8 bytes per variable).
2. getValue() of the compact A @ x after a solve next to A @ xval on floats.
   Target: at most 3x.
3. Full state of shape (side, side): copy() and getConstant() next to numpy's
   copy of a float array of that shape (ratio reported).
4. (A x + b <= c) and _extract_Axb() of its left side next to scipy's float
   A @ v + b - c.  Target: at most 5x.
5. A sum of 20 products A_k x_k by += and by + (reported; += stays linear in
   the total number of entries, + stacks again at every step).
6. Full state of shape (side, side): X + Y, e += Y and -e next to numpy's
   X + Y on floats (ratio reported).
Times are best of several runs; peak memory from tracemalloc.
"""
import sys
import time

import numpy as np
import scipy.sparse as sp

import vivazade as vz
from benchutil import best, peak, row

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6
side = int(round(N ** 0.5))
M = vz.MLinExpr


env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
vals = np.random.default_rng(1).uniform(-1, 1, N)
vs = [m.addVar(lb=v, ub=v) for v in vals]
m.update()
x = vz.MVar.fromlist(vs)
rng = np.random.default_rng(2)
A = sp.csr_matrix((rng.uniform(-1, 1, 10 * N), rng.integers(0, N, 10 * N, dtype=np.int32),
                   np.arange(0, 10 * N + 1, 10, dtype=np.int32)), shape=(N, N))

mine = best(lambda: M._from_matmul_right(A, x))
ref = best(lambda: sp.csr_matrix(A, dtype=np.float64, copy=True))
row("_from_matmul_right(A, x) vs csr copy", mine * 1e3, ref * 1e3, "ms", 1.5)
mem = peak(lambda: M._from_matmul_right(A, x))
raw = A.data.nbytes + A.indices.nbytes + A.indptr.nbytes + 8 * N
row("  peak memory vs A's arrays + 8 B/var", mem / 2 ** 20, raw / 2 ** 20, "MB", 1.3)

e = M._from_matmul_right(A, x)
m.optimize()
xval = np.asarray(x.X)
mine = best(lambda: e.getValue())
ref = best(lambda: A @ xval)
row("getValue() of compact A @ x vs A @ xval", mine * 1e3, ref * 1e3, "ms", 3.0)

vs2 = [m.addVar() for _ in range(side * side)]
m.update()
X = vz.MVar.fromlist(vs2).reshape(side, side)
full = M._from_mvar(X)
arr = np.zeros((side, side))
row(f"full ({side}x{side}) copy() vs numpy copy", best(lambda: full.copy()) * 1e3,
    best(lambda: arr.copy()) * 1e3, "ms")
row(f"full ({side}x{side}) getConstant() vs numpy copy",
    best(lambda: full.getConstant()) * 1e3, best(lambda: arr.copy()) * 1e3, "ms")
b, c = rng.uniform(-1, 1, N), rng.uniform(-1, 1, N)
Ax = M._from_matmul_right(A, x)


def constrain():
    tc = M._from_matmul_right(A, x) + b <= c
    return tc._lhs._extract_Axb()


mine = best(constrain, repeat=3)
ref = best(lambda: A @ vals + b - c, repeat=3)
row("(A x + b <= c) + _extract_Axb vs A @ v + b - c", mine * 1e3, ref * 1e3, "ms", 5.0)

K, n = 20, N // 20
parts = [(sp.csr_matrix((rng.uniform(-1, 1, 10 * n), rng.integers(0, n, 10 * n, dtype=np.int32),
                         np.arange(0, 10 * n + 1, 10, dtype=np.int32)), shape=(n, n)),
          vz.MVar.fromlist(vs[k * n:(k + 1) * n])) for k in range(K)]


def sum_iadd():
    e = M._from_matmul_right(*parts[0])
    for P, xk in parts[1:]:
        e += M._from_matmul_right(P, xk)
    return e


def sum_add():
    e = M._from_matmul_right(*parts[0])
    for P, xk in parts[1:]:
        e = e + M._from_matmul_right(P, xk)
    return e


row(f"sum of {K} products by += vs by +", best(sum_iadd, repeat=3) * 1e3,
    best(sum_add, repeat=3) * 1e3, "ms")

Y = vz.MVar.fromlist(vs2[::-1]).reshape(side, side)
fx, fy = M._from_mvar(X, force_full=True), M._from_mvar(Y, force_full=True)
arr2 = np.ones((side, side))
ref = best(lambda: arr + arr2)
row(f"full ({side}x{side}) X + Y vs numpy X + Y", best(lambda: fx + fy, repeat=3) * 1e3,
    ref * 1e3, "ms")


def iadd_full():
    e = M._from_mvar(X, force_full=True)
    t0 = time.perf_counter()
    e += fy
    return time.perf_counter() - t0


row(f"full ({side}x{side}) e += Y vs numpy X + Y", min(iadd_full() for _ in range(3)) * 1e3,
    ref * 1e3, "ms")
row(f"full ({side}x{side}) -e vs numpy X + Y", best(lambda: -fx, repeat=3) * 1e3, ref * 1e3,
    "ms")
m.dispose()
env.dispose()
