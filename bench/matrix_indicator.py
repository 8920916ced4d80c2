"""Matrix indicator constraints next to the scalar form and the library:
N indicators of 10 terms, made from an MVar b of N binaries and A x <= c
(A sparse with 10 entries per row, x of 1000 variables).

1. addGenConstrIndicator(b, 1, A x <= c) next to the same constraints through
   the scalar addGenConstrIndicator in a Python loop over prebuilt rows.
   Target: at most 0.5x.
2. The same next to the library adding them from prebuilt arrays in a C++
   loop (bench/genconstr_add.cpp, compiled here when g++ is there; it adds
   10^5 indicators of 10 terms).  Target: at most 3x.
3. Peak traced memory of the matrix call for N/2 and N (linear in N).

    python bench/matrix_indicator.py [N]
"""
import sys
import time
import tracemalloc

import numpy as np
import scipy.sparse as sp

import vivazade as vz
from genconstr_module import library_figures

N = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
COLS = 1000
M = vz.MLinExpr


def setup(n):
    m = vz.Model(env=vz.Env(params={"OutputFlag": 0}))
    bs = [m.addVar(vtype="B") for _ in range(n)]
    xs = [m.addVar(lb=-10, ub=10) for _ in range(COLS)]
    m.update()
    rng = np.random.default_rng(5)
    A = sp.csr_matrix((np.full(10 * n, 1.5), rng.integers(0, COLS, 10 * n, dtype=np.int32),
                       np.arange(0, 10 * n + 1, 10, dtype=np.int32)), shape=(n, COLS))
    return m, bs, xs, A, np.full(n, 4.0)


def matrix_call(n):
    m, bs, xs, A, c = setup(n)
    b, x = vz.MVar.fromlist(bs), vz.MVar.fromlist(xs)
    t = time.perf_counter()
    m.addGenConstrIndicator(b, 1, M._from_matmul_right(A, x) <= c)
    return time.perf_counter() - t


def scalar_loop(n):
    m, bs, xs, A, c = setup(n)
    rows = [vz.LinExpr(A.data[A.indptr[k]:A.indptr[k + 1]].tolist(),
                       [xs[j] for j in A.indices[A.indptr[k]:A.indptr[k + 1]]]) for k in range(n)]
    t = time.perf_counter()
    for k in range(n):
        m.addGenConstrIndicator(bs[k], 1, rows[k], "<", 4.0)
    return time.perf_counter() - t


def peak(n):
    tracemalloc.start()
    matrix_call(n)
    top = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    return top


if __name__ == "__main__":
    t_mat = min(matrix_call(N) for _ in range(3))
    t_sca = min(scalar_loop(N) for _ in range(3))
    print(f"N = {N}")
    print(f"matrix addGenConstrIndicator  {t_mat:7.3f} s  {t_mat / t_sca:5.2f}x the scalar loop "
          f"({t_sca:.3f} s), target 0.5")
    figures = library_figures()
    if figures is None:
        print("library loop: not built (no g++)")
    else:
        t_lib = figures[2]
        print(f"library loop (10^5)            {t_lib:7.3f} s  matrix call {t_mat / t_lib:5.2f}x "
              f"(N = {N} here), target 3")
    for n in (N // 2, N):
        print(f"peak traced memory, {n} indicators: {peak(n) / n:.0f} B each")
