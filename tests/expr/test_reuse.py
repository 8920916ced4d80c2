"""Expressions released and made again in quick succession (the native types
keep released objects of their exact type for reuse): subclass instances,
uninitialised objects and collector tracking stay as for fresh objects."""
import gc
import pickle
import weakref

import pytest


def churn(vz, x, y):
    """Makes and drops many small expressions of the exact types."""
    for _ in range(600):
        x * y
        2.0 * x
        x + y
        vz.QuadExpr()
        vz.LinExpr()


@pytest.mark.parametrize("base", ["LinExpr", "QuadExpr"])
def test_subclass_instances_around_reused_objects(vz, xyz, base):
    x, y, _ = xyz
    cls = getattr(vz, base)
    Sub = type("Sub" + base, (cls,), {"__slots__": ("tag", "__dict__", "__weakref__")})
    subs = []
    for k in range(300):
        s = Sub(x)
        s.tag, s.extra = k, [k]
        subs.append(s)
    churn(vz, x, y)
    del subs[::2]  # released subclass instances are never handed out as exact ones
    gc.collect()
    churn(vz, x, y)
    for k, s in zip(range(1, 300, 2), subs):
        assert (s.tag, s.extra, type(s)) == (k, [k], Sub)
        assert str(s).endswith("x")
    fresh = [Sub(y) for _ in range(50)]
    assert all(type(f) is Sub and not f.__dict__ for f in fresh)
    made = [x * y for _ in range(50)] + [2.0 * x for _ in range(50)]
    assert {type(m).__name__ for m in made} == {"QuadExpr", "LinExpr"}
    assert [str(m) for m in made[:1] + made[50:51]] == ["0.0 + [ x * y ]", "2.0 x"]


@pytest.mark.parametrize("base", ["LinExpr", "QuadExpr"])
def test_reused_objects_start_uninitialised_and_tracked(vz, xyz, base):
    x, y, _ = xyz
    cls = getattr(vz, base)
    churn(vz, x, y)
    e = cls.__new__(cls)
    with pytest.raises(TypeError):
        e.size()
    assert gc.is_tracked(e) and gc.is_tracked(x * y) and gc.is_tracked(2.0 * x)
    q = x * y
    back = vz.Var("c", 9)
    back.expr = q  # a cycle through the term list of a reused object
    q.addTerms(1.0, back, back)
    r = weakref.ref(back)
    del q, back
    gc.collect()
    assert r() is None


def test_reused_objects_pickle_and_copy_independently(vz, xyz):
    x, y, _ = xyz
    churn(vz, x, y)
    q = x * y + 2 * x
    c = q.copy()
    churn(vz, x, y)
    q.addTerms(3.0, y, y)
    assert (q.size(), c.size()) == (2, 1)
    assert str(pickle.loads(pickle.dumps(c, 4))) == str(c)


def _explicit(vz, x, y, coef=1.0):
    q = vz.QuadExpr()
    q.addTerms(coef, x, y)
    return q


# Products without linear terms (most made with their linear part left for
# first use).
BARE_PRODUCTS = [
    (lambda vz, x, y: x * y, 1.0),
    (lambda vz, x, y: (2 * x) * y, 2.0),
    (lambda vz, x, y: vz.LinExpr(x) * y, 1.0),
    (lambda vz, x, y: (0.5 * x) * (2 * y), 1.0),
]


@pytest.mark.parametrize("op", [
    lambda q, x, y: q.getLinExpr(),
    lambda q, x, y: q.copy(),
    lambda q, x, y: pickle.loads(pickle.dumps(q, 4)),
    lambda q, x, y: q + x,
    lambda q, x, y: x + q,
    lambda q, x, y: q + q,
    lambda q, x, y: q - 2 * x,
    lambda q, x, y: q * 3,
    lambda q, x, y: -q,
    lambda q, x, y: q / 2,
    lambda q, x, y: (q.addConstant(4), q)[1],
    lambda q, x, y: (q.add(x, 2.0), q)[1],
    lambda q, x, y: (q._mul(2.0), q)[1],
    lambda q, x, y: (q.addTerms(1.0, y), q)[1],
    lambda q, x, y: (q._normalize(), q)[1],
    lambda q, x, y: (q.remove(x), q)[1],
    lambda q, x, y: (q.clear(), q)[1],
    lambda q, x, y: q.size(),
    lambda q, x, y: (q._flatten(), q)[1],
    lambda q, x, y: type(q)(q),
    lambda q, x, y: sum([q, x, q], 0),
    lambda q, x, y: (q <= 1)._lhs,
    lambda q, x, y: q._dbgprint() if hasattr(q, "_dbgprint") else repr(q),
])
@pytest.mark.parametrize("make, coef", BARE_PRODUCTS)
def test_product_of_two_variables_reads_like_an_explicit_one(vz, xyz, op, make, coef):
    x, y, _ = xyz
    got, want = op(make(vz, x, y), x, y), op(_explicit(vz, x, y, coef), x, y)
    assert type(got) is type(want) and str(got) == str(want)


@pytest.mark.parametrize("make, coef", BARE_PRODUCTS)
def test_product_linear_part_is_live(vz, xyz, make, coef):
    x, y, _ = xyz
    c = f"{coef} " if coef != 1.0 else ""
    q = make(vz, x, y)
    part = q.getLinExpr()
    assert q.getLinExpr() is part and part.size() == 0 and part.getConstant() == 0.0
    part.addConstant(3)
    part.addTerms(2.0, x)
    assert str(q) == f"3.0 + 2.0 x + [ {c}x * y ]"
    r = make(vz, x, y)
    r += q
    assert str(r) == f"3.0 + 2.0 x + [ {c}x * y + {c}x * y ]"
    assert str(q) == f"3.0 + 2.0 x + [ {c}x * y ]"


@pytest.mark.parametrize("make, coef", BARE_PRODUCTS)
def test_product_added_into_sums_stays_its_own(vz, xyz, make, coef):
    x, y, _ = xyz
    c = f"{coef} " if coef != 1.0 else ""
    p = make(vz, x, y)
    s = vz.QuadExpr(x + 1)
    s += p
    s.add(p)
    total = vz.quicksum(iter([p, x, p]))
    p.getLinExpr().addConstant(7)
    p.addTerms(5.0, x, x)
    assert str(s) == f"1.0 + x + [ {c}x * y + {c}x * y ]"
    assert str(total) == f"x + [ {c}x * y + {c}x * y ]"
    assert str(p) == f"7.0 + [ {c}x * y + 5.0 x ^ 2 ]"
