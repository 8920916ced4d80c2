"""The scalar test and the solver index extractors."""
import decimal
import re
import fractions

import numpy as np
import pytest
import vivazade as vz


@pytest.mark.parametrize("value, expected", [
    (3, True), (True, True), (2.5, True), (float("nan"), True), (np.float64(1), True),
    ("-inf", True), (" 1e3 ", True), ("1_000", True), (b"2.5", True),
    (decimal.Decimal("1.5"), True), (fractions.Fraction(1, 3), True), (np.array(4.0), True),
    (None, False), ("", False), ("abc", False), (1j, False), ([1.0], False),
    (10 ** 400, False), (vz.Var(None, 0), False),
])
def test_isscalar(value, expected):
    assert vz._isscalar(value) is expected
    assert vz._isscalar(value=value) is expected


def test_isscalar_catches_every_exception():
    class Odd:
        def __float__(self):
            raise KeyError("x")

    assert vz._isscalar(Odd()) is False
    with pytest.raises(TypeError):
        vz._isscalar()


class Owner:
    """What the extractors need of a model: _owns by capsule identity."""

    def __init__(self, cmodel):
        self._cmodel = cmodel

    def _owns(self, obj):
        return obj._cmodel == self._cmodel


CAP, OTHER = object(), object()


@pytest.mark.parametrize("source, model, result", [
    (vz.Var(CAP, 4), None, 4),
    (vz.Var(CAP, 4), Owner(CAP), 4),
    (vz.Var(CAP, -5), Owner(CAP), 2),   # removal pending: its position
    (vz.Var(OTHER, 4), None, 4),
    (vz.Var(OTHER, 4), Owner(CAP), "refused"),
    (vz.Var(CAP, -1), None, "refused"),
    (vz.Var(CAP, -2), Owner(CAP), "refused"),
])
def test_extract_varlike(source, model, result):
    if result == "refused":
        with pytest.raises(vz.VelrixError, match="^Variable not in model$") as e:
            vz._extract_varlike_cindex(source, model)
        assert e.value.errno == 20001
    else:
        assert vz._extract_varlike_cindex(source, model=model) == result


@pytest.mark.parametrize("source, model, result", [
    (vz.Constr(CAP, 1), Owner(CAP), 1),
    (vz.QConstr(CAP, 3), Owner(CAP), 3),
    (vz.Constr(OTHER, 1), Owner(CAP), "refused"),
    (vz.QConstr(CAP, -1), None, "refused"),
])
def test_extract_constrlike(source, model, result):
    if result == "refused":
        with pytest.raises(vz.VelrixError, match="^Constraint not in model$") as e:
            vz._extract_constrlike_cindex(source, model)
        assert e.value.errno == 20001
    else:
        assert vz._extract_constrlike_cindex(source, model) == result


def test_negative_constraint_index_is_refused_without_asking_the_model():
    class Exploding:
        def _owns(self, obj):
            raise AssertionError("asked")

    with pytest.raises(vz.VelrixError):
        vz._extract_constrlike_cindex(vz.Constr(CAP, -2), Exploding())


@pytest.mark.parametrize("fn, source, text", [
    (vz._extract_varlike_cindex, 3, "3 is not a variable"),
    (vz._extract_varlike_cindex, "abc", "abc is not a variable"),
    (vz._extract_varlike_cindex, vz.Constr(None, -2), "<velrix.Constr *Removed*> is not a variable"),
    (vz._extract_constrlike_cindex, vz.SOS(None, 2), "<velrix.SOS 2> is not a constraint"),
    (vz._extract_constrlike_cindex, vz.GenConstr(None, 2), "<velrix.GenConstr 2> is not a constraint"),
    (vz._extract_constrlike_cindex, vz.Var(None, -2), "<velrix.Var *Removed*> is not a constraint"),
    (vz._extract_constrlike_cindex, "abc", "abc is not a constraint"),
])
def test_extractors_refuse_other_kinds(fn, source, text):
    with pytest.raises(TypeError, match=f"^{re.escape(text)}$"):
        fn(source)


def test_matrix_handles_yield_their_single_element(monkeypatch):
    class MVar:
        def __init__(self, items):
            self.items = items

        def item(self):
            if len(self.items) != 1:
                raise ValueError("can only convert an array of size 1 to a Python scalar")
            return self.items[0]

    monkeypatch.setattr(vz, "MVar", MVar, raising=False)
    assert vz._extract_varlike_cindex(MVar([vz.Var(CAP, 6)]), Owner(CAP)) == 6
    with pytest.raises(ValueError):
        vz._extract_varlike_cindex(MVar([]))
    with pytest.raises(ValueError):
        vz._extract_varlike_cindex(MVar([vz.Var(CAP, 1), vz.Var(CAP, 2)]))
