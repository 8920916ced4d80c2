"""MLinExpr with constants next to the raw cost of the same work, each
figure beside its own: time (best of several runs) and peak traced memory.

    python bench/mlinexpr_ops.py [N]      (N defaults to 10**6; nnz = 10 N)

1. Compact e = A @ x (N rows, 10 N nonzeros): e * d, e *= d and e / 3 next to
   scipy's diags(d) @ A.  Target: at most 1.5x.
2. Compact M @ e and e @ M for a sparse M of N nonzeros next to scipy's
   M @ A and A.T @ M.  Target: at most 1.5x.
3. Full X of shape (side, side), side = sqrt(N): 2.0 * X + 1, X * W, 
   X.sum(axis=0), X.sum() next to numpy on floats of the same shapes (ratio
   reported) and next to the library adding the same N rows one
   VRXaddconstr at a time from C++ (bench/handles_ref.cpp, "rows").  Target: at
   most 3x the latter.
4. (A @ x).sum(): reported (the sum works in the full state).
5. e[mask] = v and e[::2] += 1 on a full expression of N elements next to
   e += 1 on the whole of it.  Target: at most 2x.
"""
import sys

import numpy as np
import scipy.sparse as sp

import vivazade as vz
from benchutil import best, both, row
from refbuild import reference_figures

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6
side = int(round(N ** 0.5))
M = vz.MLinExpr


def rows_ref(n):
    """Seconds the library takes to add n one-term rows from C++ (the model
    made and freed included)."""
    return reference_figures(n)["rows"] * n * 1e-9


env = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=env)
x = m.addMVar(N) if hasattr(m, "addMVar") else vz.MVar.fromlist(
    [m.addVar() for _ in range(N)])
m.update()
rng = np.random.default_rng(2)
A = sp.csr_matrix((rng.uniform(-1, 1, 10 * N), rng.integers(0, N, 10 * N, dtype=np.int32),
                   np.arange(0, 10 * N + 1, 10, dtype=np.int32)), shape=(N, N))
d = rng.uniform(0.5, 2.0, N)
e = M._from_matmul_right(A, x)
print(f"{'figure':<44} {'MLinExpr':>14} {'raw':>14} {'ratio':>7}")
both("compact e * d vs diags(d) @ A", lambda: e * d, lambda: sp.diags(d) @ A, 1.5)


def imul():
    global e
    e *= d


both("compact e *= d vs diags(d) @ A", imul, lambda: sp.diags(d) @ A, 1.5)
both("compact e / 3 vs diags(d) @ A", lambda: e / 3, lambda: sp.diags(d) @ A, 1.5)
k = max(1, N // 1000)
Ms = sp.random(k, N, density=min(1.0, N / (k * N)), format="csr", random_state=3)
both(f"compact M @ e vs M @ A (M {k}x{N})", lambda: Ms @ e, lambda: Ms @ A, 1.5)
MsT = Ms.T.tocsr()
both("compact e @ M vs A.T @ M", lambda: e @ MsT, lambda: A.T @ MsT, 1.5)

ys = m.addMVar((side, side)) if hasattr(m, "addMVar") else vz.MVar.fromlist(
    [m.addVar() for _ in range(side * side)]).reshape(side, side)
m.update()
X = M._from_mvar(ys)
F = np.ones((side, side))
W = rng.uniform(-1, 1, (side, side))
lib = rows_ref(side * side)
print(f"library: {side * side} one-term rows by VRXaddconstr from C++: {lib * 1e3:.1f} ms")
full = [("2.0 * X + 1", (lambda: 2.0 * X + 1) if hasattr(M, "__add__") else None,
         lambda: 2.0 * F + 1),
        ("2.0 * X", lambda: 2.0 * X, lambda: 2.0 * F),
        ("X * W", lambda: X * W, lambda: F * W),
        ("X.sum(axis=0)", lambda: X.sum(axis=0), lambda: F.sum(axis=0)),
        ("X.sum()", lambda: X.sum(), lambda: F.sum())]
for what, fn, ref in full:
    if fn is None:
        print(f"full {what}: needs MLinExpr addition, not measured")
        continue
    t = best(fn, 3)
    row(f"full {what} vs numpy", t * 1e3, best(ref, 3) * 1e3, "ms")
    row(f"full {what} vs the library's rows", t * 1e3, lib * 1e3, "ms", 3.0)

e2 = M._from_matmul_right(A, x)
t = best(lambda: M._from_matmul_right(A, x).sum(), 3)
row("(A @ x).sum() (full state) vs A.sum(axis=0)", t * 1e3,
    best(lambda: A.sum(axis=0), 3) * 1e3, "ms")

big = M._from_mvar(x)
big._convert_to_full()
mask = np.zeros(N, dtype=bool)
mask[::3] = True
v = rng.uniform(-1, 1, int(mask.sum()))
if hasattr(M, "__iadd__"):
    def whole():
        global big
        big += 1.0

    def every_other():
        global big
        big[::2] += 1.0

    def masked():
        big[mask] = v
    tw = best(whole, 3)
    row("full e[mask] = v vs e += 1", best(masked, 3) * 1e3, tw * 1e3, "ms", 2.0)
    row("full e[::2] += 1 vs e += 1", best(every_other, 3) * 1e3, tw * 1e3, "ms", 2.0)
else:
    print("e[mask] = v, e[::2] += 1: need MLinExpr addition, not measured")
m.dispose()
env.dispose()
