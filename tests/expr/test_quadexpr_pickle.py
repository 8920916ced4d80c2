"""QuadExpr pickling and deep chains."""
import pickle

import pytest


def state(q):
    lin = q.getLinExpr()
    return (lin.getConstant(), [lin.getCoeff(i) for i in range(lin.size())],
            [(q.getCoeff(i), q.getVar1(i)._colno, q.getVar2(i)._colno) for i in range(q.size())])


def test_round_trip_with_chain(vz, pvar):
    a, b = pvar(0), pvar(1)
    q = vz.QuadExpr(2.5)
    for i in range(450):
        q = q + (i + 1) * a * b
    q = q + 3 * a
    r = pickle.loads(pickle.dumps(q))
    assert type(r) is vz.QuadExpr
    assert state(r) == state(q)
    assert r.getVar1(0) is r.getVar1(1)  # one handle object, as in the original


def test_deep_chain_flattens_pickles_and_frees(vz, pvar):
    a = pvar(0)
    block = (vz.LinExpr(1.0), [2.0], [a], [a])
    depth = 60_000
    q = vz.QuadExpr()
    q.__setstate__([block] * depth)
    c = q.copy()
    s = pickle.dumps(q)
    del q
    r = pickle.loads(s)
    assert r.size() == depth and r.getLinExpr().getConstant() == float(depth)
    del c, r


def test_state_is_validated(vz, pvar):
    q = vz.QuadExpr()
    for bad in ([], [(1.0, [], [], [])], [(vz.LinExpr(), [1.0], [], [])], "x"):
        with pytest.raises(TypeError):
            q.__setstate__(bad)
    assert q.size() == 0
