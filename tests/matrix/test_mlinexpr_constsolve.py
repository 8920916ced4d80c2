"""Expressions built with scaling, products with constants, sums and item
assignment, handed to the model as rows: the solve reaches the optimum found
by enumerating every integer point."""
import itertools

import numpy as np
import scipy.sparse as sp
import vivazade as vz

from mlelib import full_elements

A = np.array([[2.0, 1.0, 0.0], [0.0, 1.0, 3.0], [1.0, 0.0, 1.0]])
B = np.array([[3.0, 0.0, 3.0], [0.0, 6.0, 0.0], [3.0, 3.0, 0.0]])
c = np.array([9.0, 11.0, 7.0])
obj = np.array([3.0, 2.0, 4.0])


def enumerate_best(rows, rhs, total):
    """max obj·x over integers 0 <= x <= 4 with rows x <= rhs and
    sum(rows x) <= total."""
    best = None
    for x in itertools.product(range(5), repeat=3):
        x = np.array(x, dtype=float)
        r = rows @ x
        if np.all(r <= rhs + 1e-9) and r.sum() <= total + 1e-9:
            v = float(obj @ x)
            best = v if best is None else max(best, v)
    return best


def test_built_rows_solve_to_the_enumerated_optimum(model):
    m = model()
    vs = [m.addVar(ub=4, vtype=vz.VRX.INTEGER) for _ in range(3)]
    m.update()
    x = vz.MVar.fromlist(vs)
    d = np.array([1.0, 0.5, 2.0])
    Ax = vz.MLinExpr._from_matmul_right(A, x)
    e = 2 * Ax - vz.MLinExpr._from_matmul_right(B, x) / 3
    e = e * d
    e[1] = vz.MLinExpr._from_matmul_right(sp.csr_matrix(A[1:2]), x).item() * 0.5
    total = e.sum()
    assert not e._is_compact
    for le, rhs in zip(full_elements(e), c):
        m.addLConstr(le <= rhs)
    m.addLConstr(total.item() <= 20.0)
    m.setObjective(vz.quicksum(float(obj[j]) * vs[j] for j in range(3)), vz.VRX.MAXIMIZE)
    m.optimize()
    rows = (2 * A - B / 3) * d[:, None]
    rows[1] = 0.5 * A[1]
    assert m.Status == vz.VRX.OPTIMAL
    assert abs(m.ObjVal - enumerate_best(rows, c, 20.0)) < 1e-6
