"""Expected values of matrix expression arithmetic, worked out apart from the
class: every element as a constant plus {id(var): coefficient}, held in a
numpy object array so that numpy's own broadcasting gives the expected shape
and pairing of a sum."""
import numpy as np
import scipy.sparse as sp
import vivazade as vz

from mlelib import summed, value


class Val:
    """One element's value: a constant and {id(var): coef} without zeros."""

    def __init__(self, const=0.0, terms=None):
        self.const = float(const)
        self.terms = {k: c for k, c in (terms or {}).items() if c != 0.0}

    def __add__(self, other):
        if not isinstance(other, Val):
            other = Val(other)
        t = dict(self.terms)
        for k, c in other.terms.items():
            t[k] = t.get(k, 0.0) + c
        return Val(self.const + other.const, t)

    __radd__ = __add__

    def __mul__(self, f):
        return Val(self.const * f, {k: c * f for k, c in self.terms.items()})

    __rmul__ = __mul__

    def __neg__(self):
        return self * -1.0

    def close(self, other, tol=1e-12):
        keys = set(self.terms) | set(other.terms)
        return abs(self.const - other.const) <= tol and all(
            abs(self.terms.get(k, 0.0) - other.terms.get(k, 0.0)) <= tol for k in keys)

    def __repr__(self):
        return f"Val({self.const}, {self.terms})"


def obj_array(items, shape):
    out = np.empty(len(items), dtype=object)
    for i, v in enumerate(items):
        out[i] = v
    return out.reshape(shape)


def vals(x):
    """The value of any operand the operators take, as an object array of Val
    (0-d for a Var, LinExpr or number)."""
    if isinstance(x, vz.MLinExpr):
        return obj_array([Val(c, t) for c, t in value(x)], x.shape)
    if isinstance(x, vz.MVar):
        vs = list(x._vararr.ravel())
        return obj_array([Val(0.0, {id(v): 1.0}) for v in vs], x.shape)
    if isinstance(x, vz.Var):
        return obj_array([Val(0.0, {id(x): 1.0})], ())
    if isinstance(x, vz.LinExpr):
        c, t = summed(x)
        return obj_array([Val(c, t)], ())
    if sp.issparse(x):
        x = x.toarray()
    arr = np.asarray(x, dtype=float)
    return obj_array([Val(v) for v in arr.ravel()], arr.shape)


def same(e, want):
    """e (an MLinExpr) has the shape and element values of `want` (an object
    array of Val)."""
    if not isinstance(want, np.ndarray):  # numpy unwraps 0-d object results
        want = obj_array([want], ())
    got = vals(e)
    assert got.shape == want.shape, (got.shape, want.shape)
    bad = [(g, w) for g, w in zip(got.ravel(), want.ravel()) if not g.close(w)]
    assert not bad, bad[:3]
