"""Conic programs for the library's interior-point method: built from
scipy.sparse data and solved through vrx_conic_solve_test
(testing/velrix_test.h), for the conic tests and bench/conic_kernel_bench.py.

    minimize 0.5 x'Px + q'x  s.t.  Ax + s = b,  s in K

K is a list of (kind, dim) in row order: ZERO, NONNEG or SOC (t first)."""
import ctypes

import numpy as np
import scipy.sparse as sp

ZERO, NONNEG, SOC = 0, 1, 2
STATUS = ("SOLVED", "PRIMAL_INFEASIBLE", "DUAL_INFEASIBLE", "ITERATION_LIMIT", "TIME_LIMIT", "STOPPED",
          "NUMERICAL")

_D = ctypes.POINTER(ctypes.c_double)
_I = ctypes.POINTER(ctypes.c_int)
_L = ctypes.POINTER(ctypes.c_longlong)


class Outcome:
    """What a solve returned: status (a name of STATUS), x, s, z, and the
    iterations, objectives, relative residuals and gap."""

    def __init__(self, status, x, s, z, info):
        self.status = STATUS[status] if 0 <= status < len(STATUS) else status
        self.x, self.s, self.z = x, s, z
        self.iterations = int(info[0])
        self.pobj, self.dobj, self.pres, self.dres, self.gap = (float(v) for v in info[1:6])


def _csc(m, rows, cols):
    m = sp.csc_matrix(m, shape=(rows, cols), dtype=float)
    m.sum_duplicates()
    m.sort_indices()
    return (np.ascontiguousarray(m.indptr, dtype=np.int64), np.ascontiguousarray(m.indices, dtype=np.int32),
            np.ascontiguousarray(m.data, dtype=float))


def _ptr(a, t):
    return a.ctypes.data_as(t) if a is not None else None


def conic_solve(lib, P, q, A, b, cones, tol=0.0, max_iter=-1, time_limit=0.0, stop_at=0, stop_after=0.0):
    """Solves the program; P is None (a linear objective) or any symmetric
    matrix (its upper triangle is passed).  stop_at > 0: the polled stop
    request answers true from that iteration on; stop_after > 0: once that
    many seconds have passed."""
    q = np.ascontiguousarray(q, dtype=float)
    b = np.ascontiguousarray(b, dtype=float)
    n, m = len(q), len(b)
    fn = lib.vrx_conic_solve_test
    fn.restype = ctypes.c_int
    fn.argtypes = [ctypes.c_int, ctypes.c_int, _L, _I, _D, _D, _L, _I, _D, _D, ctypes.c_int, _I, _I,
                   ctypes.c_double, ctypes.c_int, _D, _D, _D, _D]
    Pp = Pi = Pv = None
    if P is not None:
        Pp, Pi, Pv = _csc(sp.triu(sp.csc_matrix(P, shape=(n, n))), n, n)
    Ap, Ai, Av = _csc(A if A is not None else sp.csc_matrix((m, n)), m, n)
    kinds = np.array([k for k, _ in cones], dtype=np.int32)
    dims = np.array([d for _, d in cones], dtype=np.int32)
    x, s, z = np.zeros(n), np.zeros(m), np.zeros(m)
    info = np.zeros(8)
    info[0], info[1], info[2] = time_limit, stop_at, stop_after
    st = fn(n, m, _ptr(Pp, _L), _ptr(Pi, _I), _ptr(Pv, _D), _ptr(q, _D), _ptr(Ap, _L), _ptr(Ai, _I), _ptr(Av, _D),
            _ptr(b, _D), len(cones), _ptr(kinds, _I), _ptr(dims, _I), tol, max_iter, _ptr(x, _D), _ptr(s, _D),
            _ptr(z, _D), _ptr(info, _D))
    return Outcome(st, x, s, z, info)


def ball(c, a, r):
    """min c'x s.t. ||x - a|| <= r: the cone row (r, x - a), as (P, q, A, b,
    cones) with its optimum c'a - r||c||."""
    n = len(c)
    A = sp.vstack([sp.csc_matrix((1, n)), -sp.identity(n, format="csc")]).tocsc()
    b = np.concatenate([[r], -np.asarray(a, dtype=float)])
    return None, np.asarray(c, dtype=float), A, b, [(SOC, n + 1)], float(c @ a - r * np.linalg.norm(c))


def rotated_rows(iy, iz, ix, n):
    """The rows of the second-order cone that 2 y z >= ||x||^2, y, z >= 0
    is, for columns iy, iz and the list ix of n columns: s = (y + z, y - z,
    sqrt(2) x) = -G v, as the matrix G (s = 0 - G v: b = 0)."""
    k = len(ix)
    rows = [0, 0, 1, 1] + list(range(2, 2 + k))
    cols = [iy, iz, iy, iz] + list(ix)
    vals = [-1.0, -1.0, -1.0, 1.0] + [-np.sqrt(2.0)] * k
    return sp.csc_matrix((vals, (rows, cols)), shape=(2 + k, n))
