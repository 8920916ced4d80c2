"""Helpers of the matrix quadratic expression tests: reading QuadExpr terms
back through the public methods, and the value an expression stands for
under given variable values, worked out from its raw fields (quad parts by
dense algebra, cells term by term) independently of the class's own
conversions."""
import numpy as np
import scipy.sparse as sp

from mlelib import mvar
from mlelib import value as linear_value


def qterms(q):
    """[(coef, var1, var2), ...] of a QuadExpr, in stored order."""
    return [(q.getCoeff(i), q.getVar1(i), q.getVar2(i)) for i in range(q.size())]


def lin_eval(const_terms, vals):
    const, coefs = const_terms
    return const + sum(c * vals[k] for k, c in coefs.items())


def quad_eval(q, vals):
    """The value of a QuadExpr (quadratic terms and linear part)."""
    lin = q.getLinExpr()
    out = lin.getConstant() + sum(lin.getCoeff(i) * vals[id(lin.getVar(i))]
                                  for i in range(lin.size()))
    return out + sum(c * vals[id(a)] * vals[id(b)] for c, a, b in qterms(q))


def evaluate(e, vals):
    """The element values of an MQuadExpr as a float array of its shape;
    `vals` maps id(Var) to a number."""
    shape = e._ndle.shape
    lin = np.array([lin_eval(t, vals) for t in linear_value(e._ndle)], dtype=float)
    if e._quadparts is not None:
        quad = 0.0
        for x, Q, y in e._quadparts:
            xv = np.array([vals[id(v)] for v in x._vararr.ravel()])
            yv = np.array([vals[id(v)] for v in y._vararr.ravel()])
            quad += xv @ sp.coo_matrix(Q).toarray() @ yv
        return (lin + quad).reshape(shape)
    cells = [quad_eval(q, vals) for q in np.asarray(e._qearr, dtype=object).ravel()]
    return (lin + np.array(cells, dtype=float)).reshape(shape)


def values_for(vs, start=1.0):
    """Distinct values 1.5, 2.5, ... for the Vars vs, keyed by id, and the
    same values as a float array in the order of vs."""
    nums = [start + 0.5 + i for i in range(len(vs))]
    return {id(v): n for v, n in zip(vs, nums)}, np.array(nums)


def grid_pair(m, shape=(2, 3)):
    """Two MVars x and y of `shape` over fresh variables of model m, the
    values of all their variables (by id) and x's and y's value arrays."""
    x, xs = mvar(m, shape)
    y, ys = mvar(m, shape)
    vals, _ = values_for(xs + ys)
    xv = np.array([vals[id(v)] for v in xs]).reshape(shape)
    yv = np.array([vals[id(v)] for v in ys]).reshape(shape)
    return x, y, vals, xv, yv
