"""quicksum and _simpleexpr."""
import math
import warnings

import numpy as np
import pytest

import vivazade


def names(terms, e):
    c, ts = terms(e)
    return c, [(k, v._name) for k, v in ts]


@pytest.mark.parametrize("make", [list, tuple, iter, lambda items: (i for i in items),
                                  lambda items: np.array(items, dtype=object)])
def test_sums_of_linear_items(vz, xyz, terms, make):
    x, y, _ = xyz
    items = [x, 2 * y, 1, x, vz.LinExpr(3) + y, 2.5]
    r = vz.quicksum(make(items))
    assert type(r) is vz.LinExpr and not r._is_nested()
    assert names(terms, r) == (6.5, [(1.0, "x"), (2.0, "y"), (1.0, "x"), (1.0, "y")])
    assert items[1].size() == 1  # the items are not changed


def test_empty_and_generators(vz, xyz, terms):
    x, _, _ = xyz
    assert terms(vz.quicksum([])) == (0.0, [])
    g = (v for v in [x, x])
    assert vz.quicksum(g).size() == 2
    assert terms(vz.quicksum(g)) == (0.0, [])
    assert terms(vz.quicksum(list=[x]))[1] == [(1.0, x)]
    with pytest.raises(TypeError):
        vz.quicksum(5)
    with pytest.raises(TypeError):
        vz.quicksum()
    d = {x: 1}
    assert vz.quicksum(d).getVar(0) is x  # a dict is iterated over its keys


def test_nan_and_refused_items(vz, xyz):
    x, _, _ = xyz
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        vz.quicksum([x, math.nan])
    with pytest.raises(TypeError):
        vz.quicksum([x, None])
    with pytest.raises(TypeError):
        vz.quicksum([x, "abc"])


def test_list_read_by_index_sees_growth(vz, xyz):
    x, y, _ = xyz

    class Grower:
        def __radd__(self, other):
            items.append(y)
            return other

    items = [x, Grower()]
    r = vz.quicksum(items)
    assert [r.getVar(i) for i in range(r.size())] == [x, y]


def test_first_quadratic_item_switches_accumulator(vz, xyz, StandInQuad):
    x, _, _ = xyz
    q = StandInQuad()
    r = vz.quicksum([x, q, 2, x])
    assert isinstance(r, StandInQuad) and r is not q
    assert r.added.getVar(0) is x
    assert r.items == [2, x]
    assert not hasattr(q, "items")


def test_tupledict_and_matrix_arguments(vz, xyz, monkeypatch):
    x, y, _ = xyz

    class TD(dict):
        pass

    class M:
        def sum(self, axis=None):
            return ("sum", axis)

    monkeypatch.setattr(vivazade, "tupledict", TD, raising=False)
    monkeypatch.setattr(vivazade, "MLinExpr", M, raising=False)
    with pytest.warns(DeprecationWarning,
                      match=r"^Calling quicksum on a tupledict is deprecated, use \.sum\(\) "
                            r"instead\.$"):
        r = vz.quicksum(TD(a=x, b=y))
    assert [r.getVar(i) for i in range(2)] == [x, y]
    assert vz.quicksum(M()) == ("sum", 0)
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning):
            vz.quicksum(TD(a=x))


def test_simpleexpr_rows(vz, xyz, terms, monkeypatch):
    x, y, _ = xyz
    assert names(terms, vz._simpleexpr(5)) == (5.0, [])
    with pytest.raises(IndexError):  # text is iterable: the constructor's pair form
        vz._simpleexpr("2")
    assert names(terms, vz._simpleexpr(x)) == (0.0, [(1.0, "x")])
    e = 2 * x + 3 * x + 0 * y
    r = vz._simpleexpr(arg=e)
    assert r is not e and names(terms, r) == (0.0, [(5.0, "x")])
    assert e.size() == 3

    class ML:
        def item(self):
            return x + x

    monkeypatch.setattr(vivazade, "MLinExpr", ML, raising=False)
    r = vz._simpleexpr(ML())
    assert names(terms, r) == (0.0, [(1.0, "x"), (1.0, "x")])  # not merged
    for bad in (None, "abc", object(), x <= 1):
        with pytest.raises(vz.VelrixError) as ei:
            vz._simpleexpr(bad)
        assert (ei.value.errno, str(ei.value)) == (-1, "Unable to convert argument to an "
                                                       "expression")


def test_simpleexpr_compact_matrix_quadratic_always_asserts(vz, monkeypatch):
    class MQ:
        _is_compact = True

        def item(self):
            raise AssertionError("not reached")

    monkeypatch.setattr(vivazade, "MQuadExpr", MQ, raising=False)
    with pytest.raises(AssertionError) as ei:
        vz._simpleexpr(MQ())
    assert str(ei.value) == ""
