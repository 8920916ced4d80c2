"""MQuadExpr times and divided by constants (*, *=, /, /=, reflected *),
negation, and the refusals: other operand kinds, zero divisors, non-finite
multipliers on every path (nothing changes), shapes that would grow."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from test_mquadexpr_arith import broadcasts, check_value, pool, selves  # noqa: F401 (the shared fixture)

MQ = vz.MQuadExpr


CONSTANTS = {
    "float": (2.5, 2.5),
    "int": (-3, -3.0),
    "numeric text": ("2", 2.0),
    "numpy scalar": (np.float64(0.5), 0.5),
    "0-d array": (np.array(4.0), np.array(4.0)),
    "array (1,)": (np.array([-2.0]), np.array([-2.0])),
    "array (3,)": (np.array([1.0, -2.0, 0.5]), np.array([1.0, -2.0, 0.5])),
    "array (2, 3)": (np.arange(1.0, 7.0).reshape(2, 3), np.arange(1.0, 7.0).reshape(2, 3)),
    "array (2, 1, 3)": (np.arange(1.0, 7.0).reshape(2, 1, 3),
                        np.arange(1.0, 7.0).reshape(2, 1, 3)),
    "int array (3,)": (np.array([1, 2, 3]), np.array([1.0, 2.0, 3.0])),
    "sparse (1, 1)": (sp.csr_matrix(np.array([[3.0]])), np.array([[3.0]])),
    "sparse array (2, 3)": (sp.csr_array(np.arange(1.0, 7.0).reshape(2, 3)),
                            np.arange(1.0, 7.0).reshape(2, 3)),
}


@pytest.mark.parametrize("keep", [1, 0])
@pytest.mark.parametrize("op", ["*", "r*", "/"])
@pytest.mark.parametrize("clabel", list(CONSTANTS))
@pytest.mark.parametrize("slabel", ["compact (1,)", "compact ()", "full (2, 3)"])
def test_products_table(pool, monkeypatch, keep, op, clabel, slabel):
    build, sval = selves(pool)[slabel]
    c, cval = CONSTANTS[clabel]
    e = build()
    monkeypatch.setattr(MQ, "_keep_compact", keep)
    if op == "r*" and isinstance(c, str):
        return  # a text on the left is the text's own product
    run = {"*": lambda: e * c, "r*": lambda: c * e, "/": lambda: e / c}[op]
    shape = broadcasts(np.shape(sval), np.shape(cval))
    if shape is None:
        with pytest.raises(ValueError):
            run()
        check_value(e, sval)
        return
    r = run()
    assert type(r) is MQ and r.shape == shape and r is not e
    want = np.asarray(sval) / cval if op == "/" else np.asarray(sval) * cval
    check_value(r, want)
    check_value(e, sval)
    compact = e._is_compact
    assert r._is_compact is (compact and keep == 1 and len(shape) < 3
                             and all(d <= 1 for d in shape))
    if not r._is_compact and not e._is_compact:
        assert not {id(q) for q in e._qearr.ravel()} & {id(q) for q in r._qearr.ravel()}


@pytest.mark.parametrize("op", ["*=", "/="])
@pytest.mark.parametrize("clabel", [k for k in CONSTANTS if k != "numeric text"])
@pytest.mark.parametrize("slabel", ["compact (1,)", "compact ()", "full (2, 3)"])
def test_in_place_products_table(pool, op, clabel, slabel):
    build, sval = selves(pool)[slabel]
    c, cval = CONSTANTS[clabel]
    e = build()
    alias, compact = e, e._is_compact
    shape = broadcasts(np.shape(sval), np.shape(cval))
    if shape != np.shape(sval):
        with pytest.raises(ValueError):
            if op == "*=":
                e *= c
            else:
                e /= c
        check_value(alias, sval)
        return
    if op == "*=":
        e *= c
    else:
        e /= c
    assert e is alias and e.shape == np.shape(sval) and e._is_compact is compact
    check_value(e, np.asarray(sval) * cval if op == "*=" else np.asarray(sval) / cval)


def test_numeric_text_in_place(pool):
    e = selves(pool)["full (2, 3)"][0]()
    before = e.getValue()
    with pytest.raises(TypeError):
        e *= "2"
    check_value(e, before)
    check_value(e * "2", 2 * before)


def test_scaling_merges_quad_parts(pool):
    x1, y1 = pool.mv["x1"], pool.mv["y1"]
    e = x1 * y1
    e._add_quadpart(*(x1 * x1)._quadparts[0])
    before = e.getValue()
    e *= 1.0
    assert len(e._quadparts) == 1
    check_value(e, before)
    e *= 2.0
    check_value(e, 2 * before)
    assert (e * 1.0) is not e


def test_compact_array_product_states(pool):
    x1, y1, x0, y0 = (pool.mv[k] for k in ("x1", "y1", "x0", "y0"))
    e = x1 * y1
    with pytest.raises(ValueError):
        e *= np.ones(2)
    assert e._is_compact
    r = e * np.array([1.0, 2.0])
    assert r._is_compact is False and r.shape == (2,) and e._is_compact is False
    z = x0 * y0
    assert (z * np.array([2.0]))._is_compact is True and z._is_compact is True
    r3 = z * np.array([1.0, 2.0, 3.0])
    assert r3._is_compact is False and z._is_compact is False
    check_value(r3, float(pool.val(x0) * pool.val(y0)) * np.array([1.0, 2.0, 3.0]))


def test_empty_array_products(pool):
    e = MQ.zeros(0)
    r = e * np.zeros(0)
    assert r._is_compact is True and r._quadparts == [] and r.shape == (0,)
    e *= np.zeros(0)
    assert e._is_compact is True and e.shape == (0,)
    f = pool.mv["x1"] * pool.mv["y1"]
    g = f * np.zeros(0)
    assert g._is_compact is True and g._quadparts == [] and g.shape == (0,)


@pytest.mark.parametrize("other", [
    lambda p: p.v.item(), lambda p: p.mv["x3"], lambda p: p.v.item() * 2 + 1,
    lambda p: p.v.item() * p.w.item(), lambda p: 2 * p.mv["x3"],
    lambda p: p.mv["x1"] * p.mv["x1"], lambda p: None, lambda p: [1.0]])
def test_other_kinds_are_refused(pool, other):
    e = selves(pool)["compact (1,)"][0]()
    o = other(pool)
    for method in ("__mul__", "__rmul__", "__truediv__", "__itruediv__", "__imul__"):
        assert getattr(e, method)(o) is NotImplemented
    with pytest.raises(TypeError):
        e / o
    with pytest.raises(TypeError):
        np.ones(1) / e


def test_zero_divisor(pool):
    e = selves(pool)["full (2, 3)"][0]()
    before = e.getValue()
    for run in (lambda: e / 0, lambda: e.__itruediv__(0.0)):
        with pytest.raises(ZeroDivisionError, match="float division by zero"):
            run()
    check_value(e, before)
    check_value(e / 4, before * 0.25)


@pytest.mark.parametrize("slabel, text", [("compact (1,)", "Multiplier is infinite or NaN"),
                                          ("full (2, 3)", "Multiplier is Nan or Inf")])
@pytest.mark.parametrize("bad", [
    lambda e: e.__imul__(float("nan")), lambda e: e.__imul__(float("inf")),
    lambda e: e * float("nan"), lambda e: e.__imul__(np.full(e.shape, np.inf)),
    lambda e: e * np.array([np.nan]), lambda e: e / np.array([0.0]),
    lambda e: e.__itruediv__(np.zeros(e.shape)),
    lambda e: e.__itruediv__(sp.csr_matrix(np.eye(max(e.shape[0], 2))[:e.shape[0], :1]
                                            if e.ndim == 2 else np.ones((1, 1))))])
def test_non_finite_multipliers_change_nothing(pool, slabel, text, bad):
    e = selves(pool)[slabel][0]()
    before = e.getValue()
    parts = None if e._quadparts is None else [p[1].data.copy() for p in e._quadparts]
    with np.errstate(divide="ignore"):
        try:
            bad(e)
        except vz.VelrixError as err:
            assert err.errno == vz.VRX.ERROR_INVALID_ARGUMENT and str(err) == text
        except ValueError:
            pass  # the multiplier's shape was refused first
        else:
            pytest.fail("a non-finite multiplier was accepted")
    check_value(e, before)
    if parts is not None:
        assert [p[1].data.tolist() for p in e._quadparts] == [p.tolist() for p in parts]


def test_negation_and_plus(pool):
    for build, val in selves(pool).values():
        e = build()
        n, p = -e, +e
        check_value(n, -np.asarray(val))
        check_value(p, val)
        assert p is not e and p._is_compact is e._is_compact
        p *= 3.0
        check_value(e, val)
