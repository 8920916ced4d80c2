"""tuplelist: kind checks, the mutators and their cache effects, stale caches
through inherited list operations, neighbours, membership, printed form."""
import collections
import copy
import pickle

import pytest

from vivazade import _isstr, tuplelist

MIX = "Cannot mix scalar and tuple values in a tuplelist"
LENGTH = "All tuples in a tuplelist must be the same length"
DUPLICATE = "Duplicate values in tupledict"

Pair = collections.namedtuple("Pair", "a b")


def caches(t):
    return (t._tuplelist__index, t._tuplelist__contents, t._tuplelist__prev,
            t._tuplelist__next, t._tuplelist__prevc, t._tuplelist__nextc)


def filled(members):
    """A list with every cache built."""
    t = tuplelist(members)
    t.select(members[0][0], "*")
    assert members[0] in t
    t.next(members[0])
    t.prevc(members[0])
    return t


def assert_dropped(t):
    assert caches(t) == ({}, None, {}, {}, {}, {})


@pytest.mark.parametrize("data, text", [
    ([1, (1, 2)], MIX),
    ([(1, 2), 1], MIX),
    ([(1, 2), (1, 2, 3)], LENGTH),
    ([Pair(1, 2), (1, 2)], MIX),
])
def test_refused_construction(data, text):
    with pytest.raises(ValueError) as e:
        tuplelist(data)
    assert str(e.value) == text


@pytest.mark.parametrize("batch, text", [
    ([(1, 2), (1, 2, 3)], LENGTH),
    ([(1, 2), 5], MIX),
    ([5, (1, 2)], MIX),
])
def test_refused_batch_records_no_kind(batch, text):
    t = tuplelist()
    with pytest.raises(ValueError) as e:
        t.extend(batch)
    assert str(e.value) == text
    assert t == [] and t._tuplelist__scalar is None and t._tuplelist__tuplelen is None
    t.append((1, 2, 3))  # any kind and length is still open
    t.append((4, 5, 6))
    assert t == [(1, 2, 3), (4, 5, 6)]


def test_kind_and_length_recorded_from_first_batch():
    t = tuplelist()
    assert (t._tuplelist__scalar, t._tuplelist__tuplelen) == (None, None)
    t.append((1, 2))
    assert (t._tuplelist__scalar, t._tuplelist__tuplelen) == (False, 2)
    with pytest.raises(ValueError, match=LENGTH):
        t.insert(0, (1,))
    s = tuplelist([1])
    assert (s._tuplelist__scalar, s._tuplelist__tuplelen) == (True, None)
    with pytest.raises(ValueError, match=MIX):
        s.append((1,))
    assert s == [1]


def test_named_tuples_are_scalars():
    t = tuplelist([Pair(1, 2), Pair(3, 4)])
    assert repr(t) == "[Pair(a=1, b=2), Pair(a=3, b=4)]"
    with pytest.raises(ValueError, match=MIX):
        t.append((5, 6))


@pytest.mark.parametrize("remove", [
    lambda t: t.pop(),
    lambda t: t.pop(0),
    lambda t: t.remove((1, 2)),
    lambda t: t.__delitem__(0),
    lambda t: t.__delitem__(slice(None)),
])
def test_removing_the_last_member_resets_the_kind(remove):
    t = tuplelist([(1, 2)])
    remove(t)
    assert t == [] and t._tuplelist__scalar is None
    t.append((1, 2, 3))
    assert t._tuplelist__tuplelen == 3
    t2 = tuplelist([(1, 2)])
    remove(t2)
    t2.append("x")
    assert t2._tuplelist__scalar is True


def test_clear_keeps_the_kind():
    t = tuplelist([(1, 2)])
    t.clear()
    with pytest.raises(ValueError, match=MIX):
        t.append(1)


def test_extend_forms():
    t = tuplelist()
    t.extend(x for x in [1, 2])
    t.extend("ab")
    t += (3,)
    assert t == [1, 2, "a", "b", 3]
    t.extend(t)
    assert t == [1, 2, "a", "b", 3] * 2 and t.select(3) == [3, 3]


MUTATORS = [
    ("append", lambda t: t.append((7, 7)), [(1, 2), (1, 3), (2, 3), (7, 7)]),
    ("extend", lambda t: t.extend([(7, 7)]), [(1, 2), (1, 3), (2, 3), (7, 7)]),
    ("iadd", lambda t: t.__iadd__([(7, 7)]), [(1, 2), (1, 3), (2, 3), (7, 7)]),
    ("insert", lambda t: t.insert(0, (7, 7)), [(7, 7), (1, 2), (1, 3), (2, 3)]),
    ("pop", lambda t: t.pop(), [(1, 2), (1, 3)]),
    ("remove", lambda t: t.remove((1, 3)), [(1, 2), (2, 3)]),
    ("del", lambda t: t.__delitem__(1), [(1, 2), (2, 3)]),
    ("del slice", lambda t: t.__delitem__(slice(0, 2)), [(2, 3)]),
]


@pytest.mark.parametrize("name, op, after", MUTATORS, ids=[m[0] for m in MUTATORS])
def test_mutators_change_members_and_drop_every_cache(name, op, after):
    t = filled([(1, 2), (1, 3), (2, 3)])
    before = t.select(1, "*")
    op(t)
    assert list(t) == after
    assert_dropped(t)
    assert before == [(1, 2), (1, 3)]  # results handed out stay as they were
    assert t.select(1, "*") == [m for m in after if m[0] == 1]
    assert ((7, 7) in t) == ((7, 7) in after)


def test_operator_forms_reach_the_mutators():
    t = filled([(1, 2), (1, 3)])
    t += [(5, 5)]
    assert_dropped(t)
    t = filled([(1, 2), (1, 3)])
    del t[0]
    assert_dropped(t)
    assert t.select(1, "*") == [(1, 3)]


@pytest.mark.parametrize("op, error", [
    (lambda t: t.remove((9, 9)), ValueError),
    (lambda t: t.pop(7), IndexError),
    (lambda t: t.__delitem__(7), IndexError),
])
def test_failed_removal_keeps_the_caches(op, error):
    t = filled([(1, 2), (1, 3)])
    kept = caches(t)
    with pytest.raises(error):
        op(t)
    assert all(a is b for a, b in zip(caches(t), kept))


def test_failed_insert_has_already_dropped_the_caches():
    t = filled([(1, 2), (1, 3)])
    with pytest.raises(TypeError):
        t.insert("x", (5, 5))
    assert t == [(1, 2), (1, 3)]
    assert_dropped(t)


def test_pop_from_empty_list():
    with pytest.raises(IndexError):
        tuplelist().pop()


@pytest.mark.parametrize("change", [
    lambda t: t.__setitem__(0, (9, 9)),
    lambda t: t.__setitem__(slice(0, 1), [(9, 9)]),
    lambda t: t.reverse(),
])
def test_inherited_changes_leave_caches_stale_until_clean(change):
    t = tuplelist([(1, 2), (3, 4)])
    assert (9, 9) not in t
    assert t.select(9, 9) == [] and t.select(1, 2) == [(1, 2)]
    change(t)
    if (9, 9) in list(t):
        assert (9, 9) not in t
        assert t.select(9, 9) == []
    assert t.select(1, 2) == [(1, 2)]
    t.clean()
    assert ((9, 9) in t) == ((9, 9) in list(t))
    assert t.select(9, 9) == [m for m in t if m == (9, 9)]


def test_inherited_operations_return_plain_lists():
    t = tuplelist([(1, 2), (3, 4)], wild=None)
    for r in (t[0:2], t * 2, [(5, 6)] + t, t.copy()):
        assert type(r) is list
    both = t + [(5, 6)]
    assert type(both) is tuplelist and both == [(1, 2), (3, 4), (5, 6)]
    assert both._tuplelist__wild is None
    with pytest.raises(ValueError, match=MIX):
        t + [5]


def test_old_slice_protocol_ends_in_attribute_error():
    t = tuplelist([1, 2, 3])
    with pytest.raises(AttributeError):
        t.__getslice__(0, 1)
    with pytest.raises(AttributeError):
        t.__delslice__(0, 1)
    assert t == [1, 2, 3]


# ---- neighbours ---------------------------------------------------------------

def test_neighbours_of_distinct_members():
    t = tuplelist(["a", "b", "c"])
    assert (t.prev("b"), t.next("b"), t.prevc("a"), t.nextc("c")) == ("a", "c", "c", "a")
    for method, v in [(t.prev, "a"), (t.next, "c")]:
        with pytest.raises(KeyError) as e:
            method(v)
        assert e.value.args == (v,)


def test_neighbours_with_a_repeated_member():
    t = tuplelist(["a", "b", "a"])
    assert t.prev("a") == "b" and t.next("a") == "b"
    for method in (t.prevc, t.nextc):
        with pytest.raises(KeyError) as e:
            method("a")
        assert e.value.args == (DUPLICATE,)
    assert t._tuplelist__prevc == {}  # nothing stored


def test_neighbours_on_an_empty_list():
    t = tuplelist()
    for method in (t.prev, t.next):
        with pytest.raises(KeyError) as e:
            method("v")
        assert e.value.args == (DUPLICATE,)
    for method in (t.prevc, t.nextc):
        with pytest.raises(KeyError) as e:
            method("v")
        assert e.value.args == ("v",)


def test_neighbour_of_a_tuple_member_and_its_key_error():
    t = tuplelist([(1, 2), (3, 4)])
    assert t.next((1, 2)) == (3, 4)
    with pytest.raises(KeyError) as e:
        t.next((3, 4))
    assert e.value.args == ((3, 4),)


# ---- membership and printed form -----------------------------------------------

def test_membership():
    t = tuplelist([1, 2])
    assert t._tuplelist__contents is None
    assert 1.0 in t and True in t and 3 not in t
    assert t._tuplelist__contents == {1: True, 2: True}
    with pytest.raises(TypeError):
        [1] in t
    u = tuplelist()
    u.append((1, 2))
    assert (1, 2) in u


def test_printed_forms():
    t = tuplelist([(1, 2), (1, 3), (2, 3), (2, 4)])
    assert repr(t) == ("<velrix.tuplelist (4 tuples, 2 values each):\n"
                       " ( 1 , 2 )\n ( 1 , 3 )\n ( 2 , 3 )\n ( 2 , 4 )\n>")
    assert repr(tuplelist([(1, "a"), (10, "bb")])) == (
        "<velrix.tuplelist (2 tuples, 2 values each):\n ( 1  , a  )\n ( 10 , bb )\n>")
    assert repr(tuplelist([(), ()])) == "<velrix.tuplelist (2 tuples, 0 values each):\n ( )\n ( )\n>"
    assert repr(tuplelist()) == "[]"
    assert repr(tuplelist([1, "a"])) == "[1, 'a']"


@pytest.mark.parametrize("value, expected", [("x", True), ("", True), (b"x", False),
                                              (1, False), (None, False)])
def test_isstr(value, expected):
    assert _isstr(value) is expected
    assert _isstr(x=value) is expected


def test_isstr_counts_subclasses():
    class Text(str):
        pass
    assert _isstr(Text("a"))
    with pytest.raises(TypeError):
        _isstr()


def test_keyword_arguments():
    t = tuplelist(data=[(1, 2)], wild=None)
    t.append(x=(3, 4))
    t.insert(i=0, x=(0, 0))
    assert t == [(0, 0), (1, 2), (3, 4)] and t._tuplelist__wild is None
    assert t.pop(i=0) == (0, 0)
    with pytest.raises(TypeError):
        t.append((1, 2), (3, 4))


# ---- pickling and copying -------------------------------------------------------

@pytest.mark.parametrize("clone", [
    lambda t: pickle.loads(pickle.dumps(t)),
    lambda t: pickle.loads(pickle.dumps(t, protocol=0)),
    copy.copy,
    copy.deepcopy,
])
def test_round_trip_keeps_members_kind_and_wildcard(clone):
    t = filled([(1, 2), (1, 3)])
    t._tuplelist__wild = None
    c = clone(t)
    assert type(c) is tuplelist and c == t
    assert (c._tuplelist__wild, c._tuplelist__scalar, c._tuplelist__tuplelen) == (None, False, 2)
    assert_dropped(c)
    assert c.select(1, None) == [(1, 2), (1, 3)]
    c.append((5, 6))
    with pytest.raises(ValueError, match=LENGTH):
        c.append((1,))
    assert t == [(1, 2), (1, 3)]


def test_empty_round_trip_has_no_kind():
    c = pickle.loads(pickle.dumps(tuplelist()))
    assert c._tuplelist__scalar is None
    c.append(1)
    assert c == [1]


def test_private_checks_called_directly():
    t = tuplelist()
    t._tuplelist__scalaraddcheck([(1, 2)])
    assert t == [] and (t._tuplelist__scalar, t._tuplelist__tuplelen) == (False, 2)
    with pytest.raises(ValueError, match=MIX):
        t._tuplelist__scalaraddcheck([1])
    t._tuplelist__scalardelcheck()
    assert t._tuplelist__scalar is None and t._tuplelist__tuplelen is None
