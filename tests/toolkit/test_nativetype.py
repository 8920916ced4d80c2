"""Native types made with the toolkit's helper (the probe's Pair)."""
import copy
import gc
import pickle
import weakref

import pytest


def test_fields_are_typed_attributes(probe):
    p = probe.Pair(1, 2, weight=0.5)
    assert (p._first, p._second, p._weight, p._count) == (1, 2, 0.5, 1)
    assert p.total() == 1.5
    p._weight = 3
    assert p._weight == 3.0 and type(p._weight) is float
    with pytest.raises(TypeError):
        p._weight = "heavy"
    with pytest.raises(AttributeError):
        p._count = 5  # read-only field


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda P: P.__new__(P)._first, AttributeError),
        (lambda P: P.__new__(P).total(), AttributeError),
        (lambda P: P.__new__(P).swap(), AttributeError),
        (lambda P: pickle.dumps(P.__new__(P)), AttributeError),
    ],
)
def test_uninitialised_instance_fails_cleanly(probe, call, error):
    with pytest.raises(error):
        call(probe.Pair)
    # numbers start at zero and are readable
    assert probe.Pair.__new__(probe.Pair)._weight == 0.0


def test_methods_bind_arguments_like_functions(probe):
    p = probe.Pair(1, 2, 2.0)
    assert p.scaled(3) == 6.0 and p.scaled(factor=3) == 6.0
    assert p.other(p._first) == 2 and p.other(x=p._second) == 1
    with pytest.raises(TypeError, match=r"scaled\(\) takes exactly 1 positional argument \(0 given\)"):
        p.scaled()
    with pytest.raises(TypeError, match="unexpected keyword argument 'x'"):
        p.scaled(x=1)
    with pytest.raises(TypeError):
        p.total(1)


def test_python_subclass(probe):
    class Tagged(probe.Pair):
        def __init__(self, a, b, tag):
            super().__init__(a, b)
            self.tag = tag

        def total(self):
            return ("sub", super().total())

    t = Tagged(1, 2, "x")
    assert isinstance(t, probe.Pair)
    assert t.total() == ("sub", 3.0) and t.tag == "x"
    t.swap()
    assert (t._first, t._second) == (2, 1)
    w = weakref.ref(t)
    del t
    gc.collect()
    assert w() is None


def test_cycles_through_fields_are_collected(probe):
    class Sub(probe.Pair):
        pass

    class Marker:
        pass

    for cls in (probe.Pair, Sub):
        m = Marker()
        p = cls(m, None)
        m.back = p           # cycle: p -> m -> p, only reachable through the field
        q = cls(None, None)
        q._first = [q]       # a field reaching its own instance
        refs = [weakref.ref(m), weakref.ref(q._first[0])] if cls is Sub else [weakref.ref(m)]
        del m, p, q
        gc.collect()
        assert all(r() is None for r in refs)


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickling_round_trip(probe, protocol):
    p = probe.Pair([1, 2], "b", 2.5)
    q = pickle.loads(pickle.dumps(p, protocol))
    assert type(q) is probe.Pair
    assert (q._first, q._second, q._weight, q._count) == ([1, 2], "b", 2.5, 1)
    assert q._first is not p._first


class PickledSub:
    pass


def test_pickling_subclass_keeps_instance_dict(probe):
    global PickledSub

    class PickledSub(probe.Pair):  # module-level name, so pickle finds it
        pass

    PickledSub.__qualname__ = "PickledSub"
    s = PickledSub(1, 2)
    s.extra = {"k": 1}
    for r in (pickle.loads(pickle.dumps(s)), copy.deepcopy(s), copy.copy(s)):
        assert type(r) is PickledSub
        assert (r._first, r._second, r.extra) == (1, 2, {"k": 1})


def test_setstate_refuses_bad_state(probe):
    p = probe.Pair(1, 2)
    with pytest.raises(TypeError):
        p.__setstate__((1, 2))
    with pytest.raises(TypeError):
        p.__setstate__((1, 2, "not a number", 0, None))


@pytest.mark.parametrize("subclass", [False, True])
def test_long_chain_through_fields_is_freed_without_deep_recursion(probe, subclass):
    cls = type("Link", (probe.Pair,), {}) if subclass else probe.Pair
    head = None
    for i in range(300_000):
        head = cls(head, i)
    assert head._second == 299_999
    del head  # a recursive free of 300000 levels would overflow the C stack
