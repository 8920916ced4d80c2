"""LinExpr construction, the term-block chain, the readers and the type."""
import math
import pickle

import numpy as np
import pytest



def err(vz, excinfo):
    return excinfo.value.errno, str(excinfo.value)


@pytest.mark.parametrize("arg", [None, 0, 0.0, -0.0, np.float64(0.0)])
def test_empty_forms(vz, arg, terms):
    e = vz.LinExpr(arg) if arg is not None else vz.LinExpr()
    assert terms(e) == (0.0, [])
    assert vz.LinExpr(None).size() == 0


def test_one_argument_forms(vz, xyz, terms):
    x, y, _ = xyz
    assert terms(vz.LinExpr(3)) == (3.0, [])
    assert vz.LinExpr(math.inf).getConstant() == math.inf
    assert terms(vz.LinExpr(x)) == (0.0, [(1.0, x)])
    e = vz.LinExpr([(1, x), (2, y)])
    assert terms(e) == (0.0, [(1.0, x), (2.0, y)])
    assert all(type(e.getCoeff(i)) is float for i in range(2))
    assert terms(vz.LinExpr([])) == (0.0, [])
    assert terms(vz.LinExpr(arg1=2, arg2=x)) == (0.0, [(2.0, x)])


def test_two_argument_forms(vz, xyz, terms):
    x, y, _ = xyz
    assert terms(vz.LinExpr(2, x)) == (0.0, [(2.0, x)])
    e = vz.LinExpr(math.nan, x)
    assert math.isnan(e.getCoeff(0))
    assert terms(vz.LinExpr(arg2=x)) == (0.0, [(0.0, x)])
    assert terms(vz.LinExpr([1, 2], [x, y])) == (0.0, [(1.0, x), (2.0, y)])


@pytest.mark.parametrize("args, text", [
    (lambda x, y: ([(1, 2)],), "Second tuple member should be a Var"),
    (lambda x, y: ([(math.inf, x)],), "Coefficient is Nan or Inf"),
    (lambda x, y: ([(1, x), (math.nan, y)],), "Coefficient is Nan or Inf"),
    (lambda x, y: (math.nan,), "Constant is Nan"),
    (lambda x, y: ([1, 2, 3], [x, y]), "Linear expression arguments of different length"),
    (lambda x, y: ([1, 2], [x, 5]), "Second argument should be a list of Var"),
    (lambda x, y: ([math.nan, 2], [3, 5]), "Coefficient is Nan or Inf"),
])
def test_constructor_errors(vz, xyz, args, text):
    x, y, _ = xyz
    with pytest.raises(vz.VelrixError) as ei:
        vz.LinExpr(*args(x, y))
    assert err(vz, ei) == (10003, text)


def test_constructor_error_order_and_host_errors(vz, xyz):
    x, y, _ = xyz

    class Counting:
        converted = 0

        def __float__(self):
            Counting.converted += 1
            return 1.0

    # the length test comes before any coefficient conversion
    with pytest.raises(vz.VelrixError):
        vz.LinExpr([Counting(), Counting(), Counting()], [x, y])
    assert Counting.converted == 0
    with pytest.raises(TypeError):
        vz.LinExpr(1, 2, 3)
    with pytest.raises(TypeError):
        vz.LinExpr(other=1)
    with pytest.raises(ValueError):
        vz.LinExpr("abc", x)
    with pytest.raises(TypeError):
        vz.LinExpr(3, [x])  # len() of an int
    with pytest.raises(TypeError):
        vz.LinExpr(object())  # the NaN test refuses it


def chain_of(vz, x, n):
    e = vz.LinExpr()
    for _ in range(n):
        e = e + x
    return e


def own_terms(e):
    """The number of the holder's own terms, from the chain dump."""
    import io
    import contextlib
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        e._dbgprint()
    first = out.getvalue().splitlines()[0]
    return int(first.split("len=")[1].split()[0])


def test_chain_wraps_at_200_own_terms(vz, xyz, terms):
    x, y, _ = xyz
    e198 = chain_of(vz, x, 198)
    assert not e198._is_nested()
    e199 = e198 + y
    assert not e199._is_nested() and e199.size() == 199
    e199 = chain_of(vz, x, 199)
    e200 = e199 + y
    assert e200._is_nested() and own_terms(e200) == 0
    assert terms(e200) == (0.0, [(1.0, x)] * 199 + [(1.0, y)])
    assert not e199._is_nested() and e199.size() == 199


def test_sum_with_250_term_operand_wraps_at_once(vz, xyz, terms):
    x, y, _ = xyz
    f = vz.LinExpr([1.0] * 250, [y] * 250)
    e = vz.LinExpr(x) + 3
    r = e + f
    assert r._is_nested() and own_terms(r) == 0
    assert terms(r) == (3.0, [(1.0, x)] + [(1.0, y)] * 250)
    assert terms(e) == (3.0, [(1.0, x)])


def test_copy_shares_chain_and_flattening_is_independent(vz, xyz, terms):
    x, y, z = xyz
    e = chain_of(vz, x, 450) + y
    c = e.copy()
    d = vz.LinExpr(e)
    assert c._is_nested() and d._is_nested()
    assert c.size() == 451
    assert e._is_nested() and d._is_nested()
    c += z
    assert e.size() == 451 and d.size() == 451
    assert terms(c)[1][-2:] == [(1.0, y), (1.0, z)]


def test_chain_order_and_constants(vz, xyz, terms):
    x, y, z = xyz
    e = vz.LinExpr(1.5)
    for i in range(300):
        e = e + (x if i < 150 else y)
    e = e + 2
    e = e + z
    assert e._is_nested()
    const, ts = terms(e)
    assert const == 3.5
    assert [v for _, v in ts] == [x] * 150 + [y] * 150 + [z]
    assert not e._is_nested()


def test_readers(vz, xyz):
    x, y, _ = xyz
    e = vz.LinExpr([1, 2], [x, y])
    assert e.getCoeff(-1) == 2.0
    assert e.getVar(0) is x
    assert e.getCoeff(slice(0, 2)) == [1.0, 2.0]
    assert e.getVar(i=1) is y
    with pytest.raises(IndexError):
        e.getCoeff(e.size())
    with pytest.raises(TypeError):
        e.getVar("a")


def test_clear_drops_chain_only_for_self(vz, xyz, terms):
    x, _, _ = xyz
    e = chain_of(vz, x, 300)
    other = e.copy()
    e.clear()
    assert terms(e) == (0.0, []) and not e._is_nested()
    assert other.size() == 300


_SUB = []


def make_sub(vz):
    if not _SUB:
        global Sub

        class Sub(vz.LinExpr):
            pass

        _SUB.append(Sub)
    return _SUB[0]


def test_copy_of_subclass_is_plain(vz, xyz):
    x, _, _ = xyz

    Sub = make_sub(vz)
    s = Sub(x)
    assert type(s.copy()) is vz.LinExpr
    assert type(s + 1) is vz.LinExpr
    assert type(pickle.loads(pickle.dumps(s, 4))) is Sub


def test_type_properties(vz, xyz):
    x, _, _ = xyz
    e = vz.LinExpr(x)
    with pytest.raises(TypeError):
        hash(e)
    with pytest.raises(AttributeError):
        e.anything = 1
    with pytest.raises(TypeError):
        import weakref
        weakref.ref(e)
    assert vz.LinExpr.__name__ == "LinExpr"
    assert vz.LinExpr.__module__ == "vivazade"


@pytest.mark.parametrize("call", [
    lambda e, x: e.size(), lambda e, x: e.getConstant(), lambda e, x: e.getCoeff(0),
    lambda e, x: str(e), lambda e, x: e + 1, lambda e, x: e * 2, lambda e, x: e.add(x),
    lambda e, x: e.addTerms(1, x), lambda e, x: e._normalize(), lambda e, x: e.copy(),
    lambda e, x: pickle.dumps(e), lambda e, x: e._dbgprint(), lambda e, x: e.getValue(),
    lambda e, x: e.remove(0), lambda e, x: x + e, lambda e, x: e._flatten(),
])
def test_uninitialised_instance_raises(vz, xyz, call):
    e = vz.LinExpr.__new__(vz.LinExpr)
    with pytest.raises(TypeError):
        call(e, xyz[0])


def test_gc_collects_cycles(vz, xyz):
    import gc
    import weakref
    x, _, _ = xyz

    e = vz.LinExpr(x)
    e.addTerms(1, vz.Var("c", 9))
    e.getVar(1).back = e  # a cycle through the term list
    r = weakref.ref(e.getVar(1))
    del e
    gc.collect()
    assert r() is None
