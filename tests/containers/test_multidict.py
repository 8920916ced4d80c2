"""multidict: keys and one tupledict per value position, or one tupledict of
the values as given when a value does not iterate."""
import pytest

from vivazade import multidict, tupledict, tuplelist


@pytest.mark.parametrize("data, expected", [
    ({"a": [1, 2], "b": [3, 4]}, [["a", "b"], {"a": 1, "b": 3}, {"a": 2, "b": 4}]),
    ({"a": 1, "b": 2}, [["a", "b"], {"a": 1, "b": 2}]),
    ({"a": [1, 2], "b": 5}, [["a", "b"], {"a": [1, 2], "b": 5}]),
    ({"a": [1, 2, 3], "b": [4, 5]}, [["a", "b"], {"a": 1, "b": 4}, {"a": 2, "b": 5}]),
    ({}, [[]]),
    ({"a": [], "b": []}, [["a", "b"]]),
    ({(1, 2): [7], (3, 4): [8]}, [[(1, 2), (3, 4)], {(1, 2): 7, (3, 4): 8}]),
    ({"a": "xy"}, [["a"], {"a": "x"}, {"a": "y"}]),
    ({"a": None}, [["a"], {"a": None}]),
    ({"z": [1], "a": [2]}, [["z", "a"], {"z": 1, "a": 2}]),
    ([("a", [1, 2]), ("a", [3, 4])], [["a"], {"a": 3}, {"a": 4}]),
])
def test_multidict(data, expected):
    result = multidict(data)
    assert type(result) is list and result == expected
    assert type(result[0]) is tuplelist
    assert all(type(d) is tupledict for d in result[1:])
    assert [list(d) for d in result[1:]] == [list(d) for d in expected[1:]]


def test_items_are_shared_not_copied():
    item = object()
    row = [item]
    keys, column = multidict({"a": row})
    assert column["a"] is item
    keys, values = multidict({"a": row, "b": 1})
    assert values["a"] is row


def test_refusals():
    with pytest.raises(ValueError, match="Cannot mix scalar and tuple values"):
        multidict({1: [1], (1, 2): [2]})
    with pytest.raises(TypeError):
        multidict(5)
    with pytest.raises(TypeError):
        multidict()
    assert multidict(data={"a": [1]}) == [["a"], {"a": 1}]


def test_only_type_errors_fall_back():
    class Broken:
        def __iter__(self):
            raise ValueError("broken")
    with pytest.raises(ValueError):
        multidict({"a": Broken()})
