"""A x + b compared with c, written with the MLinExpr operators, handed to a
model (rows from _extract_Axb or the full elements, lazily through cbLazy,
an affine objective) and solved: the optimum is the one found by
enumerating the integer points."""
import itertools

import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

M = vz.MLinExpr
CB = vz.VRX.Callback

A = np.array([[1.0, 2.0, 0.0], [3.0, 0.0, 1.0], [0.0, 1.0, 1.0]])
b = np.array([0.0, 1.0, -1.0])
c = np.array([5.0, 8.0, 3.0])
obj = np.array([2.0, 3.0, 1.0])


def enumerated(extra=0.0):
    """max obj·x + extra over integers 0 <= x <= 3 with A x + b <= c."""
    best = None
    for x in itertools.product(range(4), repeat=3):
        x = np.array(x, dtype=float)
        if np.all(A @ x + b <= c + 1e-9):
            v = float(obj @ x) + extra
            best = v if best is None else max(best, v)
    return best


def int_model(model):
    m = model()
    vs = [m.addVar(ub=3, vtype=vz.VRX.INTEGER) for _ in range(3)]
    m.update()
    return m, vs, vz.MVar.fromlist(vs)


def add_rows(m, tc):
    """Adds the rows of a matrix TempConstr (left side minus right side
    against 0) one by one with addLConstr."""
    e = tc._lhs
    assert isinstance(e, M) and tc._rhs == 0.0
    if e._is_compact:
        Am, xm, const = e._extract_Axb()
        Am, xs = sp.csr_matrix(Am), list(xm._vararr)
        rows = []
        for i in range(Am.shape[0]):
            lo, hi = Am.indptr[i], Am.indptr[i + 1]
            rows.append((vz.LinExpr(Am.data[lo:hi].tolist(), [xs[j] for j in Am.indices[lo:hi]]),
                         float(const.flat[i])))
    else:
        rows = [(le, le.getConstant()) for le in e._learr.ravel()]
        rows = [(le - k, k) for le, k in rows]
    for row, k in rows:
        m.addLConstr(row, tc._sense, -k)


FORMS = {
    "Ax+b<=c": lambda Ax, x: Ax + b <= c,
    "c>=Ax+b": lambda Ax, x: c >= Ax + b,
    "Ax<=c-b": lambda Ax, x: Ax <= c - b,
    "b+Ax-c<=0": lambda Ax, x: b + Ax - c <= 0.0,
    "-(Ax)>=b-c": lambda Ax, x: -Ax >= b - c,
    "Ax-x+x+b<=c": lambda Ax, x: Ax - x + x + b <= c,
    "Ax+=b": lambda Ax, x: iadd(Ax, b) <= c,
}


def iadd(e, v):
    e += v
    return e


@pytest.mark.parametrize("keep", [1, 0])
@pytest.mark.parametrize("sparse_a", [False, True])
@pytest.mark.parametrize("form", list(FORMS))
def test_rows_of_a_matrix_comparison_solve_to_the_optimum(model, monkeypatch, form, sparse_a,
                                                         keep):
    monkeypatch.setattr(M, "_keep_compact", keep)
    m, vs, x = int_model(model)
    Ax = M._from_matmul_right(sp.csr_matrix(A) if sparse_a else A, x)
    tc = FORMS[form](Ax, x)
    assert tc._lhs._is_compact == (keep == 1)
    add_rows(m, tc)
    m.setObjective(vz.quicksum(float(obj[j]) * vs[j] for j in range(3)), vz.VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL and m.ObjVal == pytest.approx(enumerated())
    x_opt = np.array([v.X for v in vs])
    assert np.all(A @ x_opt + b <= c + 1e-6)


def test_lazy_matrix_rows_and_affine_objective(model, monkeypatch):
    """Only bounds in the model; A x + b <= c arrives through cbLazy each
    time an incumbent violates it; the objective obj·x + 5 is a 0-d full
    expression (setObjective takes the full state)."""
    m, vs, x = int_model(model)
    with monkeypatch.context() as patch:
        patch.setattr(M, "_keep_compact", 0)
        goal = M._from_matmul_right(obj, x) + 5.0
    assert goal.shape == () and not goal._is_compact
    m.setObjective(goal, vz.VRX.MAXIMIZE)
    sent = []

    def cb(model, where):
        if where != CB.MIPSOL:
            return
        val = np.array(model.cbGetSolution(vs))
        if np.any(A @ val + b > c + 1e-6):
            model.cbLazy(M._from_matmul_right(A, x) + b <= c)
            sent.append(val)

    m.optimize(cb)
    assert sent  # the unconstrained optimum (3, 3, 3) violates the rows
    assert m.ObjVal == pytest.approx(enumerated(5.0))
    assert np.all(A @ np.array([v.X for v in vs]) + b <= c + 1e-6)
