"""General expressions: what max_, min_, and_, or_, abs_ and norm record,
how _special_gcargs_concat splices its arguments, and how addConstr turns
`z == max_(...)` into a general constraint."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from gclib import vars_of

ASSIGN = "General expressions can only be the right hand side part of an assignment to a single variable"


def test_concat_splicing(m):
    x, y, z = vars_of(m)[:3]
    td = vz.tupledict({1: y, 2: z})
    assert vz.max_(x, [y, z], td).argvars == [x, y, z, y, z]
    assert vz._special_gcargs_concat("ab", {1: 2}, (3,), 4, None) == ["a", "b", 1, 3, 4, None]
    nested = vz.max_([[x, y], z]).argvars
    assert nested[0] == [x, y] and nested[1] is z
    e = x + 1
    assert vz.max_(e).argvars[0] is e


def test_concat_keeps_what_a_failing_generator_gave():
    def gen():
        yield 1
        yield 2
        raise RuntimeError("boom")
    g = gen()
    out = vz._special_gcargs_concat(g)
    assert out[:2] == [1, 2] and out[2] is g


def test_concat_lets_interrupts_through():
    def gen():
        yield 1
        raise KeyboardInterrupt
    with pytest.raises(KeyboardInterrupt):
        vz._special_gcargs_concat(gen())

    class NoMemory:
        def __iter__(self):
            raise MemoryError
    with pytest.raises(MemoryError):
        vz._special_gcargs_concat(NoMemory())


def test_numpy_array_is_spliced_by_items():
    e = vz.max_(2.0, np.array([[3.0, 5.0], [1.0, 0.0]]))
    assert [float(v) for v in e.argvars] == [2.0, 3.0, 5.0, 1.0, 0.0]


def test_fields_and_ownership(m):
    x, y, z = vars_of(m)[:3]
    v = [x, y]
    assert vz.norm(v, 2).argvars is v
    assert vz.max_(v).argvars is not v
    assert vz.max_(x, constant=5).constant == 5 and vz.min_(x).constant is None
    assert vz.abs_(x).argvar is x
    assert vz.all_ is vz.and_ and vz.any_ is vz.or_
    assert vz.and_().argvars == [] and vz.max_().argvars == []


@pytest.mark.parametrize("call, text", [
    (lambda: vz.max_(1, bogus=2), "max_() got an unexpected keyword argument 'bogus'"),
    (lambda: vz.and_(constant=2), "and_() got an unexpected keyword argument 'constant'"),
    (lambda: vz.all_(x=1), "and_() got an unexpected keyword argument 'x'"),
    (lambda: vz.or_(x=1), "or_() got an unexpected keyword argument 'x'"),
])
def test_keyword_refusals(call, text):
    with pytest.raises(TypeError) as e:
        call()
    assert str(e.value) == text


def test_printed_forms(m):
    x = vars_of(m)[0]
    assert repr(vz.max_(1, 2)) == "<velrix.GenExprMax: ([1, 2]), constant=None>"
    assert repr(vz.min_(1, constant=3)) == "<velrix.GenExprMin: ([1]), constant=3>"
    assert repr(vz.norm([1], 2)) == "<velrix.GenExprNorm-2: ([1])>"
    assert repr(vz.abs_(x)) == "<velrix.GenExprAbs: (<velrix.Var x>)>"
    assert repr(vz.or_(x)) == "<velrix.GenExprOr: ([<velrix.Var x>])>"
    assert vz.GenExpr.__doc__ == "\n  General expression class.  Used by General constraints.\n  "


def test_comparisons_and_hash(m):
    x, y, z = vars_of(m)[:3]
    for fn in (lambda: vz.max_(x, y) == z, lambda: 3 == vz.max_(x, y), lambda: vz.max_(x) != z,
               lambda: 3 != vz.max_(x)):
        with pytest.raises(vz.VelrixError) as e:
            fn()
        assert (e.value.errno, str(e.value)) == (VRX.ERROR_INVALID_ARGUMENT, ASSIGN)
    with pytest.raises(TypeError):
        hash(vz.max_(x))
    assert issubclass(vz.GenExprNorm, vz.GenExpr) and vz.GenExprNorm.__bases__ == (vz.GenExpr,)


def test_add_constr_of_each_kind(m):
    x, y, z, b, c = vars_of(m)
    gs = [m.addConstr(z == vz.max_(x, y, 3, constant=1), name="mx"), m.addConstr(z == vz.min_(x, [y])),
          m.addConstr(z == vz.abs_(x)), m.addConstr(b == vz.and_(c, c)), m.addConstr(b == vz.or_(c)),
          m.addConstr(z == vz.norm([x, y], VRX.INFINITY))]
    m.update()
    assert m.getGenConstrMax(gs[0]) == (z, [x, y], 3.0) and gs[0].GenConstrName == "mx"
    assert m.getGenConstrMin(gs[1]) == (z, [x, y], 1e100)
    assert m.getGenConstrAbs(gs[2]) == (z, x)
    assert m.getGenConstrAnd(gs[3]) == (b, [c, c])
    assert m.getGenConstrOr(gs[4]) == (b, [c])
    assert m.getGenConstrNorm(gs[5])[2] == float("inf")


def test_the_same_expression_twice_gives_two_constraints(m):
    x, y, z = vars_of(m)[:3]
    e = vz.max_(x, y)
    m.addConstr(z == e)
    m.addConstr(y == e)
    m.update()
    assert m.NumGenConstrs == 2


def test_add_constr_refusals(m):
    x, y, z = vars_of(m)[:3]
    for fn in (lambda: m.addConstr(z >= vz.max_(x, y)), lambda: m.addConstr(2 * z == vz.max_(x, y)),
               lambda: m.addConstr(z + y == vz.max_(x))):
        with pytest.raises(vz.VelrixError) as e:
            fn()
        assert str(e.value) == "General expressions can only be equal to a single var"
    with pytest.raises(vz.VelrixError) as e:
        m.addConstr(z == vz.max_([[x, y]]))  # the inner list is no operand
    assert str(e.value) == "Invalid data in vars array"
    with pytest.raises(AttributeError):
        m.addConstr(z == vz.GenExpr())
    m.update()
    assert m.NumGenConstrs == 0
