"""LinExpr term maintenance: _normalize, addTerms, remove, getValue."""
import math

import pytest



def test_normalize_merges_in_first_place_and_drops_zeros(vz, xyz, terms):
    x, y, z = xyz
    e = vz.LinExpr([2, 3, 4, 0, 5, -5], [x, y, x, z, z, z])
    e.addConstant(7)
    e._normalize()
    assert terms(e) == (7.0, [(6.0, x), (3.0, y)])


@pytest.mark.parametrize("coeffs, kept", [
    ([1.0, -1.0], []),         # x - x
    ([-0.0], []),              # a negative zero drops
    ([math.nan], [0]),         # NaN stays
    ([1.0, math.nan], [0]),    # NaN merged in stays
])
def test_normalize_zero_and_nan_cases(vz, xyz, coeffs, kept):
    x = xyz[0]
    e = vz.LinExpr()
    for c in coeffs:
        e += vz.LinExpr(c, x)  # the two-argument form takes any coefficient
    e._normalize()
    assert e.size() == len(kept)
    if kept:
        assert math.isnan(e.getCoeff(0))


def test_normalize_merges_across_chain_blocks(vz, xyz, terms):
    x, y, _ = xyz
    e = vz.LinExpr()
    for _ in range(250):
        e = e + x
    e = e + 2 * y
    assert e._is_nested()
    e._normalize()
    assert terms(e) == (0.0, [(250.0, x), (2.0, y)])


def test_normalize_keys_by_model_and_index_state(vz, model, StandInVar, FakeModel):
    a = StandInVar("a", -1, model)
    b = StandInVar("b", -1, model)  # another variable, same index state
    other = StandInVar("o", -1, FakeModel())  # same state in another model
    e = vz.LinExpr([1, 2, 4], [a, b, other])
    e._normalize()
    assert e.size() == 2
    assert (e.getCoeff(0), e.getVar(0)) == (3.0, a)
    assert (e.getCoeff(1), e.getVar(1)) == (4.0, other)


def test_normalize_never_hashes_or_compares_handles(vz, model, StandInVar):
    class Touchy(StandInVar):
        def __hash__(self):
            raise AssertionError("hashed")

        def __eq__(self, other):
            raise AssertionError("compared")

    vs = [Touchy("t", j % 3, model) for j in range(9)]
    e = vz.LinExpr([1.0] * 9, vs)
    e._normalize()
    assert [e.getCoeff(i) for i in range(3)] == [3.0, 3.0, 3.0]


def test_normalize_survives_a_colno_property_that_changes_the_expression(vz, model, StandInVar):
    holder = {}

    class Sneaky(StandInVar):
        @property
        def _colno(self):
            e = holder["e"]
            e.clear()
            e.addConstant(1)
            return 0

        @_colno.setter
        def _colno(self, v):
            pass

    s = Sneaky("s", 0, model)
    e = vz.LinExpr([1, 2], [s, s])
    holder["e"] = e
    e._normalize()
    assert e.getConstant() == 1.0  # what the property did to the constant stays
    assert e.size() == 1 and e.getCoeff(0) == 3.0


def test_normalize_keys_a_handle_dropped_and_replaced_by_a_colno_property(vz, model, StandInVar):
    holder = {"done": False}

    class Sneaky(StandInVar):
        @property
        def _colno(self):
            if not holder["done"]:
                holder["done"] = True
                e = holder["e"]
                e.remove(1)  # the only reference to the duplicate handle
                e.addTerms(1.0, StandInVar("n", 7, model))  # may take its address
            return 2

        @_colno.setter
        def _colno(self, v):
            pass

    pads = [StandInVar("p%d" % j, 3 + j, model) for j in range(2)]
    e = vz.LinExpr([1.0] * 5, [StandInVar("a", 0, model), StandInVar("a2", 0, model),
                               Sneaky("s", 2, model)] + pads)
    holder["e"] = e
    e._normalize()
    # the merge is that of the terms it began with; the handle the property
    # dropped from the expression is still the one merged under its key
    cols = {e.getVar(i)._colno: e.getCoeff(i) for i in range(e.size())}
    assert cols == {0: 2.0, 2: 1.0, 3: 1.0, 4: 1.0}


def test_addterms_forms(vz, xyz, terms):
    x, y, z = xyz
    e = vz.LinExpr(z)
    e.addTerms(2, x)
    e.addTerms([1, 2], [x, y])
    e.addTerms([], [])
    e.addTerms(newcoeffs=(3,), newvars=(z,))
    assert terms(e) == (0.0, [(1.0, z), (2.0, x), (1.0, x), (2.0, y), (3.0, z)])


@pytest.mark.parametrize("args, text", [
    (lambda x, y: (math.inf, x), "Coefficient is Nan or Inf"),
    (lambda x, y: ([1], [x, y]), "Array lengths don't match"),
    (lambda x, y: ([1, 2], [x, 3]), "Second argument should be a list of Var"),
    (lambda x, y: (["a", 2], [x, y]), "First argument should be a list of floats"),
    (lambda x, y: ([1, math.inf], [x, y]), "Coefficient is Nan or Inf"),
    (lambda x, y: (1, [x]), "Unrecognized arguments"),
    (lambda x, y: (None, None), "Unrecognized arguments"),
])
def test_addterms_errors_leave_expression_unchanged(vz, xyz, args, text, terms):
    x, y, _ = xyz
    e = vz.LinExpr([5], [y])
    with pytest.raises(vz.VelrixError) as ei:
        e.addTerms(*args(x, y))
    assert (ei.value.errno, str(ei.value)) == (10003, text)
    assert terms(e) == (0.0, [(5.0, y)])


def test_addterms_list_then_number_takes_one_term_path(vz, xyz):
    x, _, _ = xyz
    with pytest.raises(TypeError):
        vz.LinExpr().addTerms([1, 2], x)


def test_addterms_keeps_chain(vz, xyz, terms):
    x, y, _ = xyz
    e = vz.LinExpr()
    for _ in range(200):
        e = e + x
    e.addTerms(4, y)
    assert e._is_nested()
    assert terms(e)[1][-1] == (4.0, y)


def test_remove(vz, xyz, terms):
    x, y, z = xyz
    e = vz.LinExpr([1, 2, 3, 4, 5], [x, y, x, z, y])
    e.remove(0)
    assert [c for c, _ in terms(e)[1]] == [2.0, 3.0, 4.0, 5.0]
    e.remove(-1)
    e.remove(True)
    assert terms(e)[1] == [(2.0, y), (4.0, z)]
    e = vz.LinExpr([1, 2, 3], [x, y, x])
    e.addConstant(9)
    e.remove(x)
    assert terms(e) == (9.0, [(2.0, y)])
    for which in (1.0, "x", None):
        e.remove(which)
    assert terms(e) == (9.0, [(2.0, y)])
    with pytest.raises(IndexError):
        e.remove(5)
    assert e.size() == 1


def test_remove_uses_sameas(vz, model, StandInVar):
    a = StandInVar("a", 4, model)
    twin = StandInVar("a2", 4, model)  # another handle of the same variable
    e = vz.LinExpr([1, 2], [a, twin])
    e.remove(a)
    assert e.size() == 0


def test_get_value(vz, xyz, StandInVar):
    x, y, z = xyz  # values 2, 3, 5
    e = vz.LinExpr([1, 2, -1], [x, y, z])
    e.addConstant(0.5)
    assert e.getValue() == 0.5 + 2 + 6 - 5
    assert vz.LinExpr(4).getValue() == 4.0
    # a constant-only expression reads nothing; with terms the value is needed
    nosol = StandInVar("n", 3)
    with pytest.raises(AttributeError):
        vz.LinExpr(nosol).getValue()
