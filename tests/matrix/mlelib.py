"""Helpers of the matrix linear expression tests: reading elements back
through the public LinExpr methods, and the value an expression stands for,
worked out independently of the class (from its CSR parts by dense algebra)."""
import numpy as np
import scipy.sparse as sp
import vivazade as vz


def terms(le):
    """(constant, [(coef, var), ...]) of a LinExpr, in stored order."""
    return le.getConstant(), [(le.getCoeff(i), le.getVar(i)) for i in range(le.size())]


def summed(le):
    """{id(var): total coefficient} and the constant of a LinExpr."""
    const, ts = terms(le)
    out = {}
    for c, v in ts:
        out[id(v)] = out.get(id(v), 0.0) + c
    return const, {k: c for k, c in out.items() if c != 0.0}


def full_elements(e):
    """The LinExpr elements of a full-state expression in C order."""
    return list(np.asarray(e._learr, dtype=object).ravel())


def compact_value(e):
    """Per element of a compact expression, in C order: (constant,
    {id(var): coef}) from the dense product of its parts."""
    const = np.asarray(e._const, dtype=float).ravel()
    out = [(float(c), {}) for c in const]
    for A, x in e._matmulparts:
        dense = sp.csr_matrix(A).toarray()
        vs = list(x._vararr.ravel())
        for i in range(dense.shape[0]):
            for j, v in enumerate(vs):
                if dense[i, j] != 0.0:
                    d = out[i][1]
                    d[id(v)] = d.get(id(v), 0.0) + dense[i, j]
    return [(c, {k: v for k, v in d.items() if v != 0.0}) for c, d in out]


def value(e):
    """The value of an expression in either state, as compact_value gives it."""
    if e._is_compact:
        return compact_value(e)
    return [summed(le) for le in full_elements(e)]


def mvar(m, shape):
    """A new MVar of `shape` over fresh variables of model m, and its Vars."""
    n = int(np.prod(shape, dtype=int))
    vs = [m.addVar(name=f"x{i}") for i in range(n)]
    m.update()
    return vz.MVar.fromlist(vs).reshape(shape) if shape != () else vz.MVar.fromvar(vs[0]), vs
