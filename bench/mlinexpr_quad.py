"""MLinExpr products with variables and expressions (MQuadExpr results)
next to the raw cost of the same work: time (best of a few runs) and peak
traced memory.

    python bench/mlinexpr_quad.py [N]    (N variables, default 10**5; 10 N
                                          nonzeros per sparse matrix)

1. Compact x @ Q @ x (its quad part is a copy of Q, next to scipy copying
   Q) and (A @ x) @ (B @ y) next to scipy's A.T @ B on floats.  Target: at
   most 1.5x; no object per element.
2. Full X * Y for X, Y of shape (300, 300) next to numpy's element-wise
   product of the two LinExpr arrays (the same products, made by the scalar
   expressions in numpy's C loop).  Target: at most 1.5x.
3. Full E @ F for E, F of shape (30, 30): reported, with the warning.
"""
import sys
import warnings

import numpy as np
import scipy.sparse as sp

import vivazade as vz
from benchutil import best, both, row

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 5
M = vz.MLinExpr


def sparse(rng, n):
    return sp.csr_matrix((rng.uniform(-1, 1, 10 * n), rng.integers(0, n, 10 * n, dtype=np.int32),
                          np.arange(0, 10 * n + 1, 10, dtype=np.int32)), shape=(n, n))


env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
x = vz.MVar.fromlist([m.addVar() for _ in range(N)])
y = vz.MVar.fromlist([m.addVar() for _ in range(N)])
m.update()
rng = np.random.default_rng(4)
Q, A, B = sparse(rng, N), sparse(rng, N), sparse(rng, N)
print(f"{'figure':<44} {'MLinExpr':>14} {'raw':>14} {'ratio':>7}")
xQ = x @ Q
both("compact x @ Q @ x vs a copy of Q", lambda: xQ @ x, lambda: Q.tocoo(copy=True), 1.5)
Ax, By = M._from_matmul_right(A, x), M._from_matmul_right(B, y)
both("compact (A @ x) @ (B @ y) vs A.T @ B", lambda: Ax @ By, lambda: A.T @ B, 1.5)

side = 300
X = M._from_mvar(vz.MVar.fromlist([m.addVar() for _ in range(side * side)]).reshape(side, side))
Y = M._from_mvar(vz.MVar.fromlist([m.addVar() for _ in range(side * side)]).reshape(side, side))
m.update()
X = X * 2.0 + 1.0
Y = Y * 3.0 - 1.0
row(f"full X * Y ({side}x{side}) vs numpy's LinExpr products",
    best(lambda: X * Y, 3) * 1e3, best(lambda: np.multiply(X._learr, Y._learr), 3) * 1e3,
    "ms", 1.5)
E = M._zeros_full((30, 30)) + X._learr[:30, :30]
F = M._zeros_full((30, 30)) + Y._learr[:30, :30]
with warnings.catch_warnings(record=True) as w:
    warnings.simplefilter("always")
    t = best(lambda: E @ F, 3)
print(f"full E @ F (30x30): {t * 1e3:.1f} ms, warnings: {len(w)} "
      f"({w[0].category.__name__ if w else 'none'})")
m.dispose()
env.dispose()
