"""Pickling and deep chains: no recursion along the chain anywhere."""
import pickle

import pytest


def test_round_trip_flat_and_chained(vz, pvar):
    a, b = pvar(0), pvar(1)
    e = vz.LinExpr([1, 2], [a, b]) + 4
    r = pickle.loads(pickle.dumps(e))
    assert type(r) is vz.LinExpr and r.getConstant() == 4.0
    assert [r.getCoeff(i) for i in range(2)] == [1.0, 2.0]
    assert r.getVar(0) is r.getVar(0) and r.getVar(0)._colno == 0
    c = vz.LinExpr(1.5)
    for i in range(450):
        c = c + pvar(i)
    r = pickle.loads(pickle.dumps(c))
    assert r._is_nested()
    assert r.size() == 450 and r.getConstant() == 1.5
    assert [r.getVar(i)._colno for i in range(450)] == list(range(450))


def test_deep_chain_of_a_million_terms(vz, pvar):
    x = pvar(0)
    e = vz.LinExpr()
    for _ in range(10**6):
        e = e + x
    r = pickle.loads(pickle.dumps(e, protocol=pickle.HIGHEST_PROTOCOL))
    assert r._is_nested()
    c2 = r.copy()
    del e
    assert r.size() == 10**6
    assert c2._is_nested()
    del c2, r


def test_very_deep_chains_flatten_pickle_and_free(vz, pvar):
    x = pvar(0)
    depth = 60_000  # far beyond any recursion limit
    e = vz.LinExpr()
    e.__setstate__([(1.0, [2.0], [x])] * depth)  # one block per state, newest first
    assert e._is_nested()
    f = e.copy()
    s = pickle.dumps(e)
    del e  # the chain stays alive through the copy
    r = pickle.loads(s)
    del s
    assert r.size() == depth and r.getConstant() == float(depth)
    assert f._is_nested()
    del f  # 60,000 blocks released without recursion
    g = vz.LinExpr()
    g.__setstate__([(0.0, [], [])] * depth)
    g.clear()
    assert not g._is_nested()


def test_state_is_validated(vz, pvar):
    e = vz.LinExpr()
    for bad in ([], [(1.0, [1.0], [])], [(1.0, (1.0,), [pvar(0)])], "abc", [1]):
        with pytest.raises(TypeError):
            e.__setstate__(bad)
    assert e.size() == 0
