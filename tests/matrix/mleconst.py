"""Helpers of the tests of MLinExpr with constants: expressions of every
compact shape over two variable vectors, and the dense form (matrix over a
list of variables plus constants) that the expected values are worked out
in, independently of the class."""
import numpy as np
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar, value

M = vz.MLinExpr


def dense(e, vs):
    """(D, c): element i of e in C order is D[i] @ vs + c[i]."""
    pos = {id(v): j for j, v in enumerate(vs)}
    rows = value(e)
    D = np.zeros((len(rows), len(vs)))
    c = np.zeros(len(rows))
    for i, (k, d) in enumerate(rows):
        c[i] = k
        for vid, coef in d.items():
            D[i, pos[vid]] += coef
    return D, c


def two_part(m, shape, seed=0):
    """A compact expression of `shape` with two matmul parts (over x of 3
    and y of 2 variables) and constants; returns (e, vars, D, c) where D, c
    are the dense form it was built from."""
    rng = np.random.default_rng(seed)
    n = int(np.prod(shape, dtype=int))
    x, xv = mvar(m, (3,))
    y, yv = mvar(m, (2,))
    A = rng.integers(-3, 4, size=(n, 3)).astype(float)
    B = rng.integers(-3, 4, size=(n, 2)).astype(float)
    c = rng.integers(-5, 6, size=n).astype(float)
    e = M(matmulparts=[(sp.csr_matrix(A), x), (sp.csr_matrix(B), y)], b=c.copy().reshape(shape))
    return e, xv + yv, np.hstack([A, B]), c


def full_of(e):
    """A full-state copy of e with the same value."""
    f = e.copy()
    f._convert_to_full()
    return f
