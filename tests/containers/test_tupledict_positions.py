"""tupledict's position map: item assignment only logs the store, and the
map is built when something needs it.  Whatever the order of stores,
changes and reads, key order and `_tupledict__pos` must be what a map kept
current at every store gives, and a map once handed out stays current."""
import copy
import pickle
import random

import pytest

from vivazade import tupledict


class Reference:
    """Key order and positions as defined, from a map kept at every store."""

    def __init__(self, items=()):
        self.d = dict(items)
        self.pos = {}

    def store(self, k, v):
        self.d[k] = v
        self.pos[k] = len(self.pos)

    def setdefault(self, k, v):
        if k not in self.d:
            self.store(k, v)

    def setord(self, ord):
        self.pos = {m: i for i, m in enumerate(ord)}

    def order(self):
        unplaced = len(self.pos) + 1
        return sorted(self.d, key=lambda k: self.pos.get(k, unplaced))


# Each step changes both sides the same way; `dict.` calls go past the
# tupledict's own methods (no position, no dropped key list, as specified).
STEPS = [
    (8, "store", lambda td, ref, k: (td.__setitem__(k, k), ref.store(k, k))),
    (1, "delete", lambda td, ref, k: k in td and (td.__delitem__(k), ref.d.pop(k))),
    (1, "pop", lambda td, ref, k: (td.pop(k, None), ref.d.pop(k, None))),
    (1, "update", lambda td, ref, k: (td.update({k: 0}), ref.d.update({k: 0}))),
    (1, "setdefault", lambda td, ref, k: (td.setdefault(k, 1), ref.setdefault(k, 1))),
    (1, "host store", lambda td, ref, k: (dict.__setitem__(td, k, 2), ref.d.__setitem__(k, 2),
                                          td.clean())),
    (1, "host delete", lambda td, ref, k: (dict.pop(td, k, None), ref.d.pop(k, None),
                                           td.clean())),
    (1, "clear", lambda td, ref, k: (td.clear(), ref.d.clear()) if k == 0 else None),
    (1, "setord", lambda td, ref, k: (td.setord([k, 5, k + 1]), ref.setord([k, 5, k + 1]))
     if k < 2 else None),
]


def random_steps(td, ref, rng):
    """40 random steps on both sides, key order or map compared now and then
    and at the end."""
    weights = [w for w, _, _ in STEPS]
    for _ in range(40):
        _, name, step = rng.choices(STEPS, weights)[0]
        step(td, ref, rng.randrange(8))
        look = rng.random()
        if look < 0.25:  # the key list alone, the map never read
            assert list(td._keys_internal()) == ref.order(), name
        elif look < 0.3:
            assert td._tupledict__pos == ref.pos, name
    assert list(td._keys_internal()) == ref.order()
    assert td._tupledict__pos == ref.pos


@pytest.mark.parametrize("seed", range(40))
@pytest.mark.parametrize("start", [(), [(9, 0), (3, 1)]])
def test_key_order_and_map_match_a_map_kept_at_every_store(seed, start):
    rng = random.Random(seed)
    random_steps(tupledict(start), Reference(start), rng)


# setord with the dictionary's own keys in its own order is kept in a
# cheaper form than a map; orders that are not that take the map.
BIG = [10 ** 20 + i for i in range(5)]
ORDERS = {
    "the keys themselves": list,
    "as a tuple": tuple,
    "equal keys, other objects": lambda td: [int(str(k)) for k in td],
    "a key twice": lambda td: list(td) + [BIG[0]],
    "reversed": lambda td: list(td)[::-1],
}


@pytest.mark.parametrize("seed", range(20))
@pytest.mark.parametrize("order", ORDERS)
def test_setord_then_any_steps_match_a_map_kept_at_every_store(seed, order):
    start = [(k, 0) for k in BIG] + [(3, 1)]
    td, ref = tupledict(start), Reference(start)
    ord_ = ORDERS[order](td)
    td.setord(ord_)
    ref.setord(ord_)
    assert list(td._keys_internal()) == ref.order()  # the map itself not read yet
    random_steps(td, ref, random.Random(seed))


def test_keys_stored_once_each_give_the_dictionary_order():
    td = tupledict()
    for k in [(2, 1), (0, 5), (1, 1)]:
        td[k] = k
    assert list(td._keys_internal()) == [(2, 1), (0, 5), (1, 1)]
    assert td.select(0, "*") == [(0, 5)]
    assert td._tupledict__pos == {(2, 1): 0, (0, 5): 1, (1, 1): 2}


@pytest.mark.parametrize("read", [
    lambda td: td._tupledict__pos,
    lambda td: vars(td)["_tupledict__pos"],
    lambda td: td.__dict__["_tupledict__pos"],
    lambda td: object.__getattribute__(td, "_tupledict__pos"),
    lambda td: td.__getstate__()["_tupledict__pos"],
])
def test_a_map_handed_out_is_the_map_and_stays_current(read):
    td = tupledict()
    td["a"], td["b"] = 1, 2
    pos = read(td)
    assert type(pos) is dict and pos == {"a": 0, "b": 1}
    td["c"] = 3
    td["a"] = 4  # re-store
    del td["b"]
    td.setdefault("d", 5)
    assert pos == {"a": 3, "b": 1, "c": 2, "d": 3}
    assert td._tupledict__pos is pos and vars(td)["_tupledict__pos"] is pos
    assert list(td._keys_internal()) == ["c", "a", "d"]


def test_many_stores_into_one_key():
    td = tupledict()
    td["a"] = 0
    for i in range(500):
        td["b"] = i
    td["c"] = 0
    assert td._tupledict__pos == {"a": 0, "b": 2, "c": 2}
    assert list(td._keys_internal()) == ["a", "b", "c"]


def test_setord_replaces_logged_stores():
    td = tupledict()
    for k in "abc":
        td[k] = k
    td.setord(["c", "a"])
    td["d"] = 0
    assert list(td._keys_internal()) == ["c", "a", "d", "b"]
    assert td._tupledict__pos == {"c": 0, "a": 1, "d": 2}


@pytest.mark.parametrize("clone", [
    lambda t: pickle.loads(pickle.dumps(t)),
    copy.copy,
    copy.deepcopy,
])
def test_copies_of_logged_stores_are_independent(clone):
    td = tupledict({"x": 0})
    td["b"], td["a"] = 1, 2
    c = clone(td)
    assert type(c._tupledict__pos) is dict and c._tupledict__pos == {"b": 0, "a": 1}
    td["b"] = 3
    c["z"] = 4
    assert list(td._keys_internal()) == ["a", "b", "x"]
    assert list(c._keys_internal()) == ["b", "a", "z", "x"]
    assert c._tupledict__pos == {"b": 0, "a": 1, "z": 2}


def test_subclasses_see_the_map():
    class Fallback(tupledict):
        def __getattr__(self, name):
            return "fallback"

    class Routed(tupledict):
        def __getattribute__(self, name):
            return super().__getattribute__(name)

        def __setitem__(self, key, value):
            super().__setitem__(key, value)

    for cls in (Fallback, Routed):
        td = cls()
        td[1], td[2] = 1, 2
        assert td._tupledict__pos == {1: 0, 2: 1}
        assert vars(td)["_tupledict__pos"] == {1: 0, 2: 1}
    assert Fallback().anything == "fallback"


def test_replacing_or_removing_the_map():
    td = tupledict()
    td["a"] = 1
    td._tupledict__pos = {"b": 7}
    td["c"] = 2
    assert vars(td)["_tupledict__pos"] == {"b": 7, "c": 1}
    del td._tupledict__pos
    with pytest.raises(AttributeError):
        del td._tupledict__pos
    with pytest.raises(AttributeError, match="_tupledict__pos"):
        td["d"] = 3
    with pytest.raises(AttributeError, match="_tupledict__pos"):
        td._tupledict__pos
    td.__dict__ = {"wild": "*", "_tupledict__pos": {}, "_tupledict__keys": None}
    td["e"] = 4
    assert td._tupledict__pos == {"e": 0}
    with pytest.raises(TypeError, match="must be set to a dictionary"):
        td.__dict__ = 5
    del td.__dict__
    assert vars(td) == {}
