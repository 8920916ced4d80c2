"""tupledict.select, subset, sum and prod over patterns, with the stand-in
quicksum of conftest so that terms and their order can be checked."""
import warnings

import pytest

import vivazade
from vivazade import tupledict

pytestmark = pytest.mark.usefixtures("summing")

TOO_MANY_2 = "Too many indices for tuplelist with 2-tuple keys"


@pytest.fixture
def x(summing):
    """Variables on the keys (1, 1), (1, 2), (2, 1), stored in that order."""
    td = tupledict()
    for k in [(1, 1), (1, 2), (2, 1)]:
        td[k] = summing.Var("x%d%d" % k)
    return td


@pytest.fixture
def v(summing):
    """Variables on the integer keys 0, 1, 2."""
    td = tupledict()
    for k in range(3):
        td[k] = summing.Var("v%d" % k)
    return td


def names(values):
    return [value.name for value in values]


@pytest.mark.parametrize("pattern, expected", [
    ((), ["x11", "x12", "x21"]),
    (("*", "*"), ["x11", "x12", "x21"]),
    ((1, "*"), ["x11", "x12"]),
    (("*", 1), ["x11", "x21"]),
    ((2, 1), ["x21"]),
    (([2, 1], 1), ["x21", "x11"]),
    ((3, "*"), []),
])
def test_select_and_sum(x, pattern, expected):
    selected = x.select(*pattern)
    assert type(selected) is list and names(selected) == expected
    assert x.sum(*pattern).readable() == ([(1.0, n) for n in expected], 0.0)


def test_select_follows_key_order_not_dictionary_order(x, summing):
    x[1, 1] = summing.Var("x11b")  # re-stored: now last in key order
    assert names(x.select(1, "*")) == ["x12", "x11b"]
    assert names(x.select()) == ["x12", "x21", "x11b"]


def test_sum_of_numbers_and_of_nothing(summing):
    assert tupledict({1: 2.0, 2: 3.5}).sum().readable() == ([], 5.5)
    empty = tupledict().sum()
    assert type(empty) is summing.Expr and empty.readable() == ([], 0.0)


@pytest.mark.parametrize("method", ["select", "sum", "subset"])
def test_over_long_patterns(x, method):
    with pytest.raises(IndexError) as e:
        getattr(x, method)(1, 2, 3)
    assert str(e.value) == TOO_MANY_2


def test_sum_reaches_quicksum_at_call_time(x, monkeypatch):
    seen = []
    monkeypatch.setattr(vivazade, "quicksum", lambda items: seen.append(list(items)) or "sum")
    assert x.sum(2, "*") == "sum"
    assert names(seen[0]) == ["x21"]


def test_subset(x):
    x[1, 1] = x[1, 1]  # (1, 1) now last in key order
    sub = x.subset(1, "*")
    assert type(sub) is tupledict
    assert list(sub.keys()) == [(1, 2), (1, 1)] == list(sub._keys_internal())
    assert sub[1, 1] is x[1, 1]
    assert sub._tupledict__pos == {(1, 2): 0, (1, 1): 1}
    assert list(x.subset().keys()) == [(1, 2), (2, 1), (1, 1)]
    assert x.subset(5, 5) == {}


def test_subset_of_a_subclass_is_a_plain_tupledict():
    class Sub(tupledict):
        pass
    s = Sub({(1, 1): 1, (2, 2): 2})
    sub = s.subset(1, "*")
    assert type(sub) is tupledict and sub == {(1, 1): 1}


def test_subset_carries_the_wildcard():
    td = tupledict({(1, 1): 1, (1, 2): 2})
    td.wild = None
    sub = td.subset(1, None)
    assert sub == td and sub.wild is None
    assert sub.select(None, 2) == [2]


# ---- prod ---------------------------------------------------------------------

def terms(expr):
    return expr.readable()[0]


def test_prod_case_1_follows_the_coefficients(x):
    coefficients = {(2, 1): 3.0, (9, 9): 5.0}
    assert terms(x.prod(coefficients)) == [(3.0, "x21")]
    assert terms(x.prod({(1, 1): 2.0})) == [(2.0, "x11")]


def test_prod_case_2_follows_the_selection(x):
    assert terms(x.prod({(1, 1): 2.0}, 1, "*")) == [(2.0, "x11")]
    assert terms(x.prod({(1, 2): 3.0, (2, 1): 4.0}, "*", "*")) == [(3.0, "x12"), (4.0, "x21")]
    assert terms(x.prod(d={(2, 1): 4.0})) == [(4.0, "x21")]


def test_prod_order_depends_on_the_size_of_the_coefficients(x):
    fewer = {(2, 1): 1.0, (1, 1): 2.0}
    as_many = {(2, 1): 1.0, (1, 1): 2.0, (7, 7): 0.0}
    assert terms(x.prod(fewer)) == [(1.0, "x21"), (2.0, "x11")]  # case 1: d's order
    assert terms(x.prod(as_many)) == [(2.0, "x11"), (1.0, "x21")]  # case 2: key order


def test_prod_case_1_with_a_legacy_tupledict_as_coefficients(x, legacy):
    coefficients = tupledict()
    coefficients[2, 1] = 1.0
    with warnings.catch_warnings(record=True) as w:
        warnings.simplefilter("always")
        assert terms(x.prod(coefficients)) == [(1.0, "x21")]
    assert [str(m.message) for m in w] == ["Python2 legacy behaviour for tupledict is deprecated."]


@pytest.mark.parametrize("coefficients, expected", [
    ([5, 6], [(5.0, "v0"), (6.0, "v1")]),
    ([5, 6, 7, 8], [(5.0, "v0"), (6.0, "v1"), (7.0, "v2")]),
    (vivazade.tuplelist([1, 2]), [(1.0, "v0"), (2.0, "v1")]),
    ([], []),
])
def test_prod_case_3_by_list_index(v, coefficients, expected):
    assert terms(v.prod(coefficients)) == expected


def test_prod_case_3_on_tuple_keys_is_empty(x):
    assert terms(x.prod([5, 6])) == []


@pytest.mark.parametrize("args", [([5, 6], "*"), ((5, 6),), (None,), (3,)])
def test_prod_case_4(v, args):
    with pytest.raises(TypeError) as e:
        v.prod(*args)
    assert str(e.value) == "tupledict.prod requires a dictionary"


def test_prod_case_3_failures_become_one_type_error(v, monkeypatch):
    with pytest.raises(TypeError) as e:
        v.prod([None])
    assert str(e.value) == "Invalid tupledict.prod argument"

    def broken(items):
        raise ValueError("inside the sum")
    monkeypatch.setattr(vivazade, "quicksum", broken)
    with pytest.raises(TypeError) as e:
        v.prod([1])
    assert str(e.value) == "Invalid tupledict.prod argument"


class Raises:
    def __init__(self, error):
        self.error = error

    def __mul__(self, other):
        raise self.error


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit, MemoryError])
def test_prod_case_3_lets_interrupts_and_memory_errors_through(v, error):
    with pytest.raises(error):
        v.prod([Raises(error())])


def test_prod_cases_1_and_2_let_errors_through(x):
    with pytest.raises(ZeroDivisionError):
        x.prod({(1, 1): Raises(ZeroDivisionError())})
    with pytest.raises(ZeroDivisionError):
        x.prod({(1, 1): Raises(ZeroDivisionError())}, "*", "*")


def test_prod_arguments(x):
    with pytest.raises(TypeError):
        x.prod()
    with pytest.raises(TypeError):
        x.prod({}, d={})
    with pytest.raises(TypeError):
        x.prod({}, e=1)


def test_prod_does_not_build_the_key_list_in_case_1(x):
    x.clean()
    x.prod({(1, 1): 1.0})
    assert x._tupledict__keys is None


def test_pattern_methods_take_no_keywords(x):
    for method in (x.select, x.sum, x.subset):
        with pytest.raises(TypeError):
            method(a=1)


@pytest.mark.skipif(not hasattr(vivazade, "LinExpr"), reason="expressions not built")
def test_sum_with_the_module_quicksum(monkeypatch):
    monkeypatch.undo()
    empty = tupledict().sum()
    assert type(empty) is vivazade.LinExpr and empty.size() == 0


# ---- values of repeated selections --------------------------------------------

def test_repeated_selections_see_every_change_of_a_value(x, summing):
    first = x.select(1, "*")
    first.append("not a value")  # a result is the caller's own list
    new = summing.Var("new")
    dict.__setitem__(x, (1, 2), new)  # past the redefined mutators
    assert x.select(1, "*")[1] is new
    assert terms(x.sum(1, "*")) == [(1.0, "x11"), (1.0, "new")]
    dict.__setitem__(x, (1, 2), 5.0)
    assert x.sum(1, "*").readable() == ([(1.0, "x11")], 5.0)


def test_values_stay_fresh_for_tupledicts_made_where_freed_ones_were():
    # Each new tupledict may take a freed one's address: what its selections
    # keep must still follow its own changes.
    for i in range(300):
        td = tupledict({(1, 1): 1.0, (1, 2): 2.0})
        assert td.select(1, "*") == [1.0, 2.0]
        dict.__setitem__(td, (1, 2), float(i))
        assert td.select(1, "*") == [1.0, float(i)]
        del td


def test_values_of_a_derived_class_are_read_through_its_lookup():
    class Doubling(tupledict):
        def __getitem__(self, key):
            return 2 * dict.__getitem__(self, key)
    td = Doubling({(1, 1): 1.0, (1, 2): 2.0})
    assert td.select(1, "*") == [2.0, 4.0] == td.select(1, "*")
    assert td.sum(1, "*").readable() == ([], 6.0)
    assert list(td._iteritems_internal(1, 2)) == [((1, 2), 4.0)]


def test_prod_asks_a_derived_coefficient_dictionary(x):
    class Some(dict):
        def __contains__(self, key):
            return key == (1, 2)
    c = Some({(1, 1): 2.0, (1, 2): 3.0, (2, 1): 4.0})
    assert terms(x.prod(c)) == [(3.0, "x12")]
    assert terms(x.prod(c, 1, "*")) == [(3.0, "x12")]
