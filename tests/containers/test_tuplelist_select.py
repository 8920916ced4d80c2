"""tuplelist.select: wildcards, expansion of iterable values, over-long
patterns, identity of cached results, the key function's semantics."""
import operator

import pytest

from vivazade import tuplelist

PAIRS = [(1, 2), (1, 3), (2, 3), (2, 4)]
TOO_MANY_2 = "Too many indices for tuplelist with 2-tuple keys"
TOO_MANY_SCALAR = "Too many indices for tuplelist with scalar keys"


@pytest.fixture
def t():
    return tuplelist(PAIRS)


@pytest.mark.parametrize("pattern, expected", [
    (("*", 3), [(1, 3), (2, 3)]),
    ((1, "*"), [(1, 2), (1, 3)]),
    ((1,), [(1, 2), (1, 3)]),
    ((1, 3), [(1, 3)]),
    ((1.0, "*"), [(1, 2), (1, 3)]),
    ((True, 2), [(1, 2)]),
    (([2, 1], "*"), [(2, 3), (2, 4), (1, 2), (1, 3)]),
    (((2, 1), "*"), [(2, 3), (2, 4), (1, 2), (1, 3)]),
    (([1, 1], 2), [(1, 2), (1, 2)]),
    (({2}, 4), [(2, 4)]),
    ((range(2, 3), "*"), [(2, 3), (2, 4)]),
    (((x for x in [2, 1]), 3), [(2, 3), (1, 3)]),
    (([1, 2], [3, 4]), [(1, 3), (2, 3), (2, 4)]),
    (("*", [4, "*"]), [(2, 4), (1, 2), (1, 3), (2, 3), (2, 4)]),
    ((5, "*"), []),
    (([], "*"), []),
])
def test_select(t, pattern, expected):
    r = t.select(*pattern)
    assert type(r) is tuplelist and r == expected


@pytest.mark.parametrize("pattern", [(), ("*",), ("*", "*")])
def test_free_pattern_returns_the_list_itself(t, pattern):
    assert t.select(*pattern) is t


@pytest.mark.parametrize("pattern", [(1, 2, 3), ("*", "*", "*"), ([1], 2, 3)])
def test_over_long_pattern(t, pattern):
    with pytest.raises(IndexError) as e:
        t.select(*pattern)
    assert str(e.value) == TOO_MANY_2
    assert t._tuplelist__index == {}


def test_misses_are_new_empty_lists(t):
    a, b = t.select(5, "*"), t.select(5, "*")
    assert a == [] and a is not b and a._tuplelist__wild == "*"


def test_repeated_select_is_the_cached_list_until_a_change(t):
    first = t.select(1, "*")
    assert t.select(1, "*") is first
    assert t.select(1) is first  # same fixed positions, same key
    assert t.select(1.0, "*") is first
    t.append((1, 5))
    again = t.select(1, "*")
    assert again is not first and again == [(1, 2), (1, 3), (1, 5)]
    assert first == [(1, 2), (1, 3)]


def test_single_member_result_is_cached_too(t):
    one = t.select(2, 4)
    assert one == [(2, 4)] and type(one) is tuplelist
    assert t.select(2, 4) is one


def test_changing_a_handed_out_list_changes_later_results(t):
    shared = t.select(2, "*")
    shared.append((2, 9))
    assert t.select(2, "*") == [(2, 3), (2, 4), (2, 9)]


def test_one_index_per_set_of_fixed_positions(t):
    t.select(1, "*")
    t.select(2, "*")
    t.select("*", 3)
    t.select(1, 3)
    assert sorted(t._tuplelist__index) == [(0,), (0, 1), (1,)]


@pytest.mark.parametrize("wild, pattern, expected", [
    (None, (None, 3), [(1, 3), (2, 3)]),
    (None, ("*", 3), []),
    (None, (1, None), [(1, 2), (1, 3)]),
    (0, (1, 0), [(1, 2), (1, 3)]),
])
def test_other_wildcards(wild, pattern, expected):
    t = tuplelist(PAIRS, wild)
    assert t.select(*pattern) == expected
    assert t.select(wild, wild) is t


def test_text_values_match_whole_and_bytes_expand():
    t = tuplelist([("ab", 97), ("a", 98), ("b", 97)])
    assert t.select("ab") == [("ab", 97)]
    assert t.select("*", b"ab") == [("ab", 97), ("b", 97), ("a", 98)]


def test_scalar_list():
    s = tuplelist([1, 2, 2, 3])
    assert s.select(2) == [2, 2]
    assert s.select([3, 1]) == [3, 1]
    assert s.select("*") is s and s.select() is s
    assert s.select(["*", 1]) == [1, 2, 2, 3, 1]
    for pattern in [(1, 2), ("*", "*")]:
        with pytest.raises(IndexError) as e:
            s.select(*pattern)
        assert str(e.value) == TOO_MANY_SCALAR


def test_scalar_list_of_texts():
    s = tuplelist(["ab", "c"])
    assert s.select("ab") == ["ab"]
    assert s.select(["ab", "c"]) == ["ab", "c"]


def test_empty_list():
    e = tuplelist()
    for pattern in [(1,), (1, 2, 3)]:
        r = e.select(*pattern)
        assert r == [] and r is not e
    assert e.select("*") is e


def test_errors_of_expansion():
    t = tuplelist(PAIRS)

    def fails(error):
        yield 1
        raise error

    # A TypeError or IndexError of the expansion is absorbed: the value is
    # then looked up whole.
    assert t.select(fails(TypeError("x")), "*") == []
    assert t.select(fails(IndexError("x")), "*") == []
    with pytest.raises(ValueError):
        t.select(fails(ValueError("x")), "*")
    with pytest.raises(TypeError):  # neither iterable nor hashable
        t.select(1, bytearray(b"")[:0] or UNHASHABLE)


class Unhashable:
    __hash__ = None


UNHASHABLE = Unhashable()


def test_members_bypassing_the_checks_are_left_out_when_too_short():
    t = tuplelist(PAIRS)
    list.append(t, (1,))
    t.clean()
    assert t.select("*", 3) == [(1, 3), (2, 3)]
    assert t.select(2, 4) == [(2, 4)]


def test_private_index_builder_and_pattern_function(t):
    index = t._tuplelist__makeindex(operator.itemgetter(0))
    assert index == {1: [(1, 2), (1, 3)], 2: [(2, 3), (2, 4)]}
    assert all(type(v) is tuplelist for v in index.values())
    assert t._tuplelist__index == {}  # not stored
    assert tuplelist._tuplelist__repl((1, 2, 3), 1, "x") == [1, "x", 3]
    assert t._tuplelist__repl([1, 2], -1, 9) == [1, 9]


def test_select_takes_no_keywords(t):
    with pytest.raises(TypeError):
        t.select(a=1)
