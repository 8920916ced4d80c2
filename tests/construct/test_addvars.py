import math

import pytest
import vivazade as vz
from vivazade import VRX


def listify(*idx, **kw):
    return vz.Model._Model__listify(*idx, **kw)


@pytest.mark.parametrize("args, keys", [
    ((3,), [0, 1, 2]),
    ((2, ["a", "b"]), [(0, "a"), (0, "b"), (1, "a"), (1, "b")]),
    (([(1, 2), (3, 4)], "xy"), [(1, 2, "x"), (1, 2, "y"), (3, 4, "x"), (3, 4, "y")]),
    (([(1, 2), (3, 4)],), [(1, 2), (3, 4)]),
    ((0,), []), (([],), []), ((-2,), []), (([1, 1],), [1, 1]),
])
def test_index_sets(args, keys):
    ls = listify(*args)
    assert ls.index == keys and ls.len == len(keys)


@pytest.mark.parametrize("args, exc", [((True,), TypeError), ((2.0,), TypeError), ((), IndexError)])
def test_index_set_errors(args, exc):
    with pytest.raises(exc):
        listify(*args)


@pytest.mark.parametrize("option, value, default, out", [
    ("lb", {0: -1.0}, 0.0, [-1.0, 0.0]),
    ("lb", [[1, 2], [3, 4]], 0.0, [1, 2, 3, 4]),
    ("lb", [[1, 2], 3], 0.0, [[1, 2], 3]),
    ("lb", 5, 0.0, [5, 5]),
    ("name", [["a", "b"], ["c"]], "", ["a", "b", "c"]),
    ("vtype", "B", "C", ["B", "B"]),
])
def test_listify(option, value, default, out):
    assert listify(2, **{option: value}).listify(option, default) == out
    assert listify(2).listify(option, default) == [default, default]


@pytest.mark.parametrize("prefix, key, name", [
    ("x", (1, 2), "x[1,2]"), ("x", 3, "x[3]"), ("x", "ab", "x[ab]"), ("x", (1, "a b"), "x[1,a b]"),
    ("x", (), "x[]"), ("x", (1, (2, 3)), "x[1,(2, 3)]"), ("x", 1.5, "x[1.5]"), (5, 0, "5[0]"),
    ("", 1, ""), (None, (1, 2), ""),
])
def test_indexname(prefix, key, name):
    assert vz.Model._Model__indexname(prefix, key) == name


def varnames(m, td):
    m.update()
    return [v.VarName for v in td.values()]


def test_defaults_and_order(m):
    x = m.addVars(3)
    assert list(x.keys()) == [0, 1, 2] and [v._colno for v in x.values()] == [0, 1, 2]
    m.update()
    assert [(v.LB, v.UB, v.Obj, v.VType, v.VarName) for v in x.values()] == [
        (0.0, math.inf, 0.0, "C", "")] * 3
    assert m.getVars() == list(x.values())


@pytest.mark.parametrize("idx, name, out", [
    ((2, 3), "x", ["x[0,0]", "x[0,1]", "x[0,2]", "x[1,0]", "x[1,1]", "x[1,2]"]),
    ((["a", "b"],), "y", ["y[a]", "y[b]"]),
    ((2,), ["p", "q"], ["p", "q"]),
    ((2,), ["p", "p"], ["p[0]", "p[1]"]),
    ((3,), ["p", "q", "p"], ["p[0]", "p[1]", "p[2]"]),
    ((2,), {0: "a"}, ["a", ""]),
    ((2,), ["", ""], ["", ""]),
    ((2,), None, ["", ""]),
    ((2,), 5, ["5[0]", "5[1]"]),
])
def test_names(m, idx, name, out):
    assert varnames(m, m.addVars(*idx, name=name)) == out


def test_options(m):
    x = m.addVars(2, lb={0: -1.0}, ub=math.inf, obj=[1, 2], vtype=["B", "I"])
    y = m.addVars(2, lb=1)
    m.update()
    assert [(v.LB, v.UB, v.Obj, v.VType) for v in x.values()] == [
        (-1.0, math.inf, 1.0, "B"), (0.0, math.inf, 2.0, "I")]
    assert [v.LB for v in y.values()] == [1.0, 1.0]


@pytest.mark.parametrize("idx, kw, exc", [
    ((2,), {"lb": None}, TypeError),
    ((2,), {"lb": "1"}, TypeError),
    ((2,), {"vtype": ""}, ValueError),
    ((2,), {"vtype": "BI"}, ValueError),
    ((2,), {"vtype": ["B", "BI"]}, ValueError),
    ((2,), {"name": "é"}, OverflowError),
    ((2,), {"lb": [1.0]}, AssertionError),
    ((3, 1.0), {}, TypeError),
    (([1, 1],), {}, KeyError),
    (([[1], [2]],), {}, TypeError),
])
def test_errors_add_nothing(m, idx, kw, exc):
    with pytest.raises(exc) as info:
        m.addVars(*idx, **kw)
    if exc is KeyError:
        assert info.value.args == ("Duplicate keys in Model.addVars()",)
    if exc is OverflowError:
        assert info.value.args == (("Cannot convert ", "é[0]", "to ASCII characters"),)
    m.update()
    assert m.NumVars == 0 and m.getVars() == []


def test_unknown_keyword_and_disposed(m):
    with pytest.raises(TypeError, match=r"addVars\(\) got unexpected keyword argument\(s\) \['lbs'\]"):
        m.addVars(2, lbs=1)
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        m.addVars(2, lbs=1)


def test_empty_index_set_builds_nothing(m):
    assert m.addVars(0) == {} and m.addVars([]) == {}


def test_positions_follow_registry(m, m0):
    m.addVars(5)
    m.update()
    assert [v._colno for v in m.addVars(2).values()] == [5, 6]
    assert [v._colno for v in m0.addVars(2).values()] == [-1, -1]


def test_result_key_order(m):
    x = m.addVars([3, 1, 2])
    assert list(x.keys()) == [3, 1, 2]
    assert x.select("*") == [x[3], x[1], x[2]]
