"""MLinExpr handed to the model: the rows _extract_Axb gives for A x + b <= c
solve to the true optimum (by enumeration) as the scalar statement does, and
a 0-d expression is taken as an objective."""
import itertools

import numpy as np
import pytest
import vivazade as vz

M = vz.MLinExpr

A = np.array([[2.0, 1.0, 0.0], [0.0, 1.0, 3.0], [1.0, 0.0, 1.0]])
b = np.array([1.0, -1.0, 0.5])
c = np.array([6.0, 7.0, 4.0])
obj = np.array([3.0, 2.0, 4.0])


def true_optimum():
    """max obj·x over integers 0 <= x <= 3 with A x + b <= c, by enumeration."""
    best = None
    for x in itertools.product(range(4), repeat=3):
        x = np.array(x, dtype=float)
        if np.all(A @ x + b <= c + 1e-9):
            v = float(obj @ x)
            best = v if best is None else max(best, v)
    return best


def int_vars(m):
    vs = [m.addVar(ub=3, vtype=vz.VRX.INTEGER) for _ in range(3)]
    m.update()
    return vs


def solve(m, vs, objective=None):
    m.setObjective(objective if objective is not None else vz.quicksum(
        float(obj[j]) * vs[j] for j in range(3)), vz.VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    return m.ObjVal


@pytest.mark.parametrize("sparse_input", [False, True])
def test_extracted_rows_solve_to_the_true_optimum(model, sparse_input):
    import scipy.sparse as sp
    m = model()
    vs = int_vars(m)
    x = vz.MVar.fromlist(vs)
    left = M._from_compact_affine_expr(A=sp.coo_matrix(A) if sparse_input else A, x_right=x,
                                       b=b - c)
    Am, xm, const = left._extract_Axb()
    Am = Am.tocsr()
    xs = list(xm._vararr)
    for i in range(Am.shape[0]):
        lo, hi = Am.indptr[i], Am.indptr[i + 1]
        row = vz.LinExpr(Am.data[lo:hi].tolist(), [xs[j] for j in Am.indices[lo:hi]])
        m.addLConstr(row, vz.VRX.LESS_EQUAL, float(-const[i]))
    m2 = model()
    ws = int_vars(m2)
    for i in range(3):
        m2.addLConstr(vz.quicksum(float(A[i, j]) * ws[j] for j in range(3)) + float(b[i]),
                      vz.VRX.LESS_EQUAL, float(c[i]))
    want = true_optimum()
    assert solve(m, vs) == pytest.approx(want) and solve(m2, ws) == pytest.approx(want)


def test_zero_d_full_expression_as_objective(model, monkeypatch):
    m = model()
    vs = int_vars(m)
    for i in range(3):
        m.addLConstr(vz.quicksum(float(A[i, j]) * vs[j] for j in range(3)) + float(b[i]),
                     vz.VRX.LESS_EQUAL, float(c[i]))
    monkeypatch.setattr(M, "_keep_compact", 0)
    e = M._from_matmul_right(obj, vz.MVar.fromlist(vs))
    assert e.shape == () and not e._is_compact
    assert solve(m, vs, e) == pytest.approx(true_optimum())
