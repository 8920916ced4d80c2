"""tupledict: key order from recorded positions, the cached key list and
what drops it, the legacy views, lazy deprecated iterators, pickling."""
import copy
import pickle
import warnings

import pytest

from vivazade import tupledict, tuplelist

MIX = "Cannot mix scalar and tuple values in a tuplelist"
LEGACY = "Python2 legacy behaviour for tupledict is deprecated."


def stored(*keys):
    """A tupledict filled key by key through item assignment."""
    td = tupledict()
    for k in keys:
        td[k] = k.upper() if isinstance(k, str) else k
    return td


def order(td):
    return list(td._keys_internal())


def test_construction_records_no_positions():
    td = tupledict([((1, 2), 5), ((0, 7), 6)])
    assert order(td) == [(1, 2), (0, 7)]
    assert td._tupledict__pos == {} and td.wild == "*"
    assert type(td._keys_internal()) is tuplelist
    assert tupledict(a=1, b=2) == {"a": 1, "b": 2}
    assert isinstance(td, dict) and td.copy() == td and type(td.copy()) is dict


@pytest.mark.parametrize("steps, key_order, dict_order", [
    ("abcad", "bcad", "abcd"),  # re-store moves a key behind; the next new key ties
    ("abc", "abc", "abc"),
    ("aaa", "a", "a"),
    ("abcba", "cab", "abc"),  # b and a both re-stored at 3: dictionary order
])
def test_key_order_of_item_assignment(steps, key_order, dict_order):
    td = stored(*steps)
    assert order(td) == list(key_order)
    assert list(td.keys()) == list(dict_order)


def test_deleted_key_brought_back_by_update_sorts_at_its_old_position():
    td = stored("a", "b")
    del td["a"]
    td.update({"a": 3})
    assert list(td.keys()) == ["b", "a"]
    assert order(td) == ["a", "b"]


def test_deleted_key_stored_again_takes_a_new_position():
    td = stored("a", "b", "c")
    del td["a"]
    td["a"] = 1
    assert order(td) == ["b", "c", "a"]


def test_keys_without_position_sort_last_in_dictionary_order():
    td = tupledict({"x": 1, "y": 2})
    td["b"] = 3
    td.update({"a": 4})
    assert order(td) == ["b", "x", "y", "a"]


def test_setord_keeps_the_last_index_of_repeated_members():
    td = tupledict({3: "x", 4: "y"})
    td.setord([3, 4, 3])
    assert td._tupledict__pos == {3: 2, 4: 1}
    assert order(td) == [4, 3]


@pytest.mark.parametrize("ord", [range(3), (2, 1, 0), tuplelist([2, 1, 0])])
def test_setord_takes_sequences(ord):
    td = tupledict({0: "a", 1: "b", 2: "c"})
    td.setord(ord)
    assert order(td) == list(ord)


def test_setord_failure_keeps_the_old_map():
    td = stored("a", "b")
    for bad in (5, [["unhashable"]]):
        with pytest.raises(TypeError):
            td.setord(bad)
        assert td._tupledict__pos == {"a": 0, "b": 1}


def test_clear_keeps_positions_and_ties_fall_back_to_dictionary_order():
    td = stored("a", "b", "c")
    td.clear()
    td["b"] = 1
    td["a"] = 2
    assert td._tupledict__pos == {"a": 3, "b": 3, "c": 2}
    assert order(td) == ["b", "a"]


# ---- the key list and what drops it -----------------------------------------------

def test_key_list_is_cached_until_a_change():
    td = stored("a", "b")
    keys = td._keys_internal()
    assert td._keys_internal() is keys and td._tupledict__keys is keys
    td.clean()
    assert td._tupledict__keys is None and td._keys_internal() is not keys
    assert tupledict()._keys_internal() is not tupledict()._keys_internal()


@pytest.mark.parametrize("change, added", [
    (lambda td: td.__setitem__("c", 3), ["c"]),
    (lambda td: td.__delitem__("a"), []),
    (lambda td: td.pop("a"), []),
    (lambda td: td.pop("zz", 0), []),
    (lambda td: td.popitem(), []),
    (lambda td: td.update({"c": 3}), ["c"]),
    (lambda td: td.update([("c", 3)]), ["c"]),
    (lambda td: td.__ior__({"c": 3}), ["c"]),
    (lambda td: td.setdefault("c", 3), ["c"]),
    (lambda td: td.setord(["b", "a"]), []),
    (lambda td: td.clear(), []),
])
def test_changes_drop_the_key_list(change, added):
    td = stored("a", "b")
    td._keys_internal()
    change(td)
    assert td._tupledict__keys is None
    assert sorted(order(td)) == sorted(td)
    assert set(added) <= set(order(td))


def test_setord_on_a_built_key_list_takes_effect_at_once():
    td = stored("a", "b", "c")
    assert td.select() == ["A", "B", "C"]
    td.setord(["c", "b", "a"])
    assert td.select() == ["C", "B", "A"]


def test_setdefault_records_a_position_when_it_adds():
    td = stored("a", "b")
    td.update({"x": 0})
    assert td.select() == ["A", "B", 0]
    assert td.setdefault("c", 3) == 3
    assert td._tupledict__pos == {"a": 0, "b": 1, "c": 2}
    assert td.select() == ["A", "B", 3, 0]
    keys = td._keys_internal()
    assert td.setdefault("a", 9) == "A"  # present: nothing changes
    assert td._keys_internal() is keys and td._tupledict__pos["a"] == 0


def test_in_place_union_is_the_same_object_and_seen_by_select():
    td = stored("a")
    td.select()
    same = td
    td |= {"b": 2}
    assert td is same and td.select() == ["A", 2]


@pytest.mark.parametrize("call, error", [
    (lambda td: td.update(c=3), TypeError),
    (lambda td: td.pop(key="a"), TypeError),
    (lambda td: td.popitem(last=True), TypeError),
    (lambda td: td.pop("zz"), KeyError),
    (lambda td: td.__setitem__(["unhashable"], 1), TypeError),
    (lambda td: td.__delitem__("zz"), KeyError),
    (lambda td: td.clear(1), TypeError),
])
def test_refused_changes_keep_key_list_and_positions(call, error):
    td = stored("a", "b")
    keys = td._keys_internal()
    with pytest.raises(error):
        call(td)
    assert td._tupledict__keys is keys
    assert td._tupledict__pos == {"a": 0, "b": 1} and td == {"a": "A", "b": "B"}


def test_popitem_on_empty():
    with pytest.raises(KeyError):
        tupledict().popitem()


def test_setitem_passes_extra_arguments_on():
    td = tupledict()
    with pytest.raises(TypeError):
        td.__setitem__("a", 1, 2)
    with pytest.raises(TypeError):
        td.__setitem__("a", value=1)
    assert td._tupledict__pos == {}


def test_refused_keys_fail_the_key_list_only():
    td = tupledict({1: "a", (1, 2): "b"})
    assert td[1] == "a" and len(td) == 2 and list(td.keys()) == [1, (1, 2)]
    assert list(td) == [1, (1, 2)]
    for call in (td.select, td._keys_internal):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == MIX
    assert td._tupledict__keys is None


def test_wildcard_is_read_when_the_key_list_is_built():
    td = tupledict({(1, 1): "a", (1, 2): "b"})
    td.wild = None
    assert td.select(1, None) == ["a", "b"]
    td.wild = "*"
    assert td.select(1, None) == ["a", "b"]  # key list still built with None
    td["x", "y"] = "c"  # a change drops it
    assert td.select("x", "*") == ["c"]


# ---- views, legacy mode, iterators -------------------------------------------

def test_default_views_are_live_host_views():
    td = stored("b", "a")
    keys, values, items = td.keys(), td.values(), td.items()
    td["c"] = 1
    assert list(keys) == ["b", "a", "c"] and list(values) == ["B", "A", 1]
    assert ("c", 1) in items


def test_legacy_views_follow_key_order_and_warn(legacy):
    td = stored("a", "b", "c", "a")
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        keys = td.keys()
        assert keys == ["b", "c", "a"] and td.keys() is keys
        assert td.values() == ["B", "C", "A"]
        assert td.items() == [("b", "B"), ("c", "C"), ("a", "A")]
        assert list(td) == ["b", "c", "a"]
    assert [str(x.message) for x in w] == [LEGACY] * 5
    assert all(x.category is DeprecationWarning for x in w)


def test_legacy_switch_is_read_from_the_class_itself():
    class Sub(tupledict):
        _legacy_tupledict_behavior = True
    td = Sub({"a": 1})
    td._legacy_tupledict_behavior = True
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert type(td.keys()) is type({}.keys())


def count_warnings(action):
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        result = action()
    return result, [str(x.message) for x in w]


@pytest.mark.parametrize("method, args, expected, text", [
    ("iteritems", (), [("a", "A"), ("b", "B")], "tupledict.iteritems() is deprecated, use .items() instead"),
    ("iteritems", ("b",), [("b", "B")], "tupledict.iteritems() is deprecated, use .items() instead"),
    ("iterkeys", (), ["a", "b"], "tupledict.iterkeys() is deprecated, use .keys() instead"),
    ("itervalues", (), ["A", "B"], "tupledict.itervalues() is deprecated, use .values() instead"),
])
def test_deprecated_iterators_warn_at_first_next(method, args, expected, text):
    td = stored("a", "b")
    it, before = count_warnings(lambda: getattr(td, method)(*args))
    assert before == []
    items, during = count_warnings(lambda: list(it))
    assert items == expected and during == [text]


def test_legacy_iterkeys_warns_twice(legacy):
    td = stored("b", "a")
    keys, w = count_warnings(lambda: list(td.iterkeys()))
    assert keys == ["b", "a"]
    assert w == ["tupledict.iterkeys() is deprecated, use .keys() instead", LEGACY]


def test_iteration_is_lazy():
    td = stored("a", "b")
    it = td._iteritems_internal()
    del td["a"]
    assert list(it) == [("b", "B")]
    it = td.__iter__()
    td["c"] = 1
    assert list(it) == ["b", "c"]


def test_iterator_started_before_a_deletion_raises_key_error():
    td = stored("a", "b")
    it = td._iteritems_internal()
    assert next(it) == ("a", "A")
    del td["b"]
    with pytest.raises(KeyError):
        next(it)


def test_warning_made_an_error_stops_the_iterator():
    td = stored("a")
    it = td.iteritems()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(DeprecationWarning):
            next(it)
    assert list(it) == []


def test_legacy_warning_made_an_error_propagates(legacy):
    td = stored("a")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for call in (td.keys, td.values, td.items, lambda: list(td)):
            with pytest.raises(DeprecationWarning):
                call()


# ---- pickling and copying -------------------------------------------------------

@pytest.mark.parametrize("clone", [
    lambda t: pickle.loads(pickle.dumps(t)),
    lambda t: pickle.loads(pickle.dumps(t, protocol=0)),
    copy.copy,
    copy.deepcopy,
])
def test_round_trip_keeps_contents_positions_and_wildcard(clone):
    td = stored("a", "b", "c", "a")
    td.wild = None
    td.select()
    c = clone(td)
    assert set(vars(c)) == {"wild", "_tupledict__pos", "_tupledict__keys"}
    assert type(c) is tupledict and c == td
    assert order(c) == ["b", "c", "a"] and c.wild is None
    c["b"] = 0  # the copy's positions are its own
    assert order(c) == ["c", "a", "b"] and order(td) == ["b", "c", "a"]


def test_copy_of_a_subclass():
    class Sub(tupledict):
        pass
    td = Sub({(1, 2): 3})
    c = copy.copy(td)
    assert type(c) is Sub and c.select(1, "*") == [3]


def test_item_assignment_and_deletion_through_the_class_and_a_subclass():
    class Logged(tupledict):
        seen = []

        def __setitem__(self, key, value):
            Logged.seen.append(key)
            super().__setitem__(key, value)

    for cls in (tupledict, Logged):
        td = cls()
        td["a"], td["b"] = 1, 2
        keys = td._keys_internal()
        td["a"] = 3  # re-store: moves behind b
        assert td._keys_internal() is not keys
        assert list(td._keys_internal()) == ["b", "a"]
        assert td._tupledict__pos == {"a": 2, "b": 1}
        keys = td._keys_internal()
        del td["b"]
        assert td._tupledict__keys is None and list(td._keys_internal()) == ["a"]
        with pytest.raises(KeyError):
            del td["b"]
        with pytest.raises(TypeError):
            td[[1]] = 0  # unhashable: nothing stored
        assert td == {"a": 3} and td._tupledict__pos == {"a": 2, "b": 1}
    assert Logged.seen == ["a", "b", "a", [1]]
