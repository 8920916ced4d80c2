"""Stand-ins for the expression side of the tuple containers.

tupledict.sum and tupledict.prod add through the module's `quicksum`, looked
up when they run.  The tests bind the stand-in below into the module
namespace so that the terms and their order can be read back exactly."""
import types

import pytest

import vivazade


class Var:
    """A variable stand-in: `c * v` makes the one-term expression (c, v)."""

    def __init__(self, name):
        self.name = name

    def __rmul__(self, coefficient):
        if not isinstance(coefficient, (int, float)):
            return NotImplemented
        return Expr([(float(coefficient), self)])

    def __repr__(self):
        return self.name


class Expr:
    """An expression stand-in: a list of (coefficient, variable) terms."""

    def __init__(self, terms=()):
        self.terms = list(terms)
        self.constant = 0.0

    def __iadd__(self, other):
        if isinstance(other, Expr):
            self.terms += other.terms
            self.constant += other.constant
        elif isinstance(other, Var):
            self.terms.append((1.0, other))
        else:
            self.constant += float(other)
        return self

    def readable(self):
        return [(c, v.name) for c, v in self.terms], self.constant


def quicksum(list):
    result = Expr()
    for item in list:
        result += item
    return result


@pytest.fixture
def summing(monkeypatch):
    """The stand-in quicksum bound in the module namespace, and the
    stand-in classes."""
    monkeypatch.setattr(vivazade, "quicksum", quicksum, raising=False)
    return types.SimpleNamespace(Var=Var, Expr=Expr, quicksum=quicksum)


@pytest.fixture
def legacy(monkeypatch):
    """The deprecated legacy switch turned on for the test."""
    monkeypatch.setattr(vivazade.tupledict, "_legacy_tupledict_behavior", True)
