"""Help texts: the tuplelist class and its clean, select and __contains__,
and multidict carry them; the other container methods carry none."""
import pytest

import vivazade
from vivazade import tupledict, tuplelist

SECTIONS = ["ROUTINE:", "PURPOSE:", "ARGUMENTS:", "RETURN VALUE:", "EXAMPLE:"]


@pytest.mark.parametrize("fn, routine", [
    (tuplelist.clean, "clean()"),
    (tuplelist.select, "select(pattern)"),
    (tuplelist.__contains__, "__contains__(val)"),
    (vivazade.multidict, "multidict(data)"),
])
def test_routine_layout(fn, routine):
    lines = [line.strip() for line in fn.__doc__.splitlines()]
    assert lines[1] == "ROUTINE:" and lines[2] == routine
    assert [line for line in lines if line in SECTIONS] == SECTIONS


def test_class_text_explains_select():
    doc = tuplelist.__doc__
    assert "select(1, '*')" in doc and "scalar values" in doc


@pytest.mark.parametrize("name", ["append", "extend", "prev", "__repr__"])
def test_other_tuplelist_methods_have_none(name):
    assert getattr(tuplelist, name).__doc__ is None


@pytest.mark.parametrize("name", ["select", "sum", "prod", "subset", "setord", "keys",
                                  "__setitem__", "iteritems"])
def test_tupledict_methods_have_none(name):
    assert getattr(tupledict, name).__doc__ is None
