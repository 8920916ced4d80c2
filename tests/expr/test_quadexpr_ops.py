"""QuadExpr arithmetic and the products of linear expressions."""
import math

import pytest


def quad(q):
    lin = q.getLinExpr()
    return (lin.getConstant(), [(lin.getCoeff(i), lin.getVar(i)._name) for i in range(lin.size())],
            [(q.getCoeff(i), q.getVar1(i)._name, q.getVar2(i)._name) for i in range(q.size())])


def own_quadratic_terms(vz, q):
    """Own terms of the holder: a copy's lists before flattening equal the
    holder's own block; read through pickling's block states."""
    return len(q.__reduce__()[2][0][1])


@pytest.fixture
def q(vz, xyz):
    x, y, _ = xyz
    r = 2 * x * y + 3 * x + 1
    return r


@pytest.mark.parametrize("build, expect", [
    (lambda x, y, z: x * y, (0.0, [], [(1.0, "x", "y")])),
    (lambda x, y, z: y * x, (0.0, [], [(1.0, "y", "x")])),
    (lambda x, y, z: x ** 2, (0.0, [], [(1.0, "x", "x")])),
    (lambda x, y, z: (x + 2) * y, (0.0, [(2.0, "y")], [(1.0, "x", "y")])),
    (lambda x, y, z: (2 * x + 3) * (4 * y + 5),
     (15.0, [(10.0, "x"), (12.0, "y")], [(8.0, "x", "y")])),
    (lambda x, y, z: (x + y) * (x + y),
     (0.0, [], [(1.0, "x", "x"), (1.0, "x", "y"), (1.0, "y", "x"), (1.0, "y", "y")])),
    (lambda x, y, z: (x + 0 * y) * z, (0.0, [], [(1.0, "x", "z"), (0.0, "y", "z")])),
    (lambda x, y, z: (x + y) ** 2,
     (0.0, [], [(1.0, "x", "x"), (1.0, "x", "y"), (1.0, "y", "x"), (1.0, "y", "y")])),
    (lambda x, y, z: x * (y + 1), (0.0, [(1.0, "x")], [(1.0, "x", "y")])),
])
def test_products_in_order(vz, xyz, build, expect):
    x, y, z = xyz
    r = build(x, y, z)
    assert type(r) is vz.QuadExpr
    assert quad(r) == expect


SIGNED = [1.0, -0.0, 0.0, -1.0, 3.0, 1.0]


def signed(values):
    return [(v, math.copysign(1.0, v)) for v in values]


@pytest.mark.parametrize("how", ["operator", "_mul"])
@pytest.mark.parametrize("c, d", [(0.0, 0.0), (1.0, -1.0), (-2.0, 1.0), (0.0, 0.5)])
def test_products_keep_exact_values_and_signs(vz, xyz, how, c, d):
    """Every product, constant times coefficient included, is the float
    product of its two factors: signs of zero and factors of 1 included."""
    x, y, z = xyz
    a, b = SIGNED[:3], SIGNED[3:]
    e, f = vz.LinExpr(c), vz.LinExpr(d)
    e.addTerms(a, [x, y, z])
    f.addTerms(b, [z, y, x])
    assert signed([e.getConstant(), f.getConstant()]) == signed([c, d])
    if how == "operator":
        r = e * f
    else:
        r = vz.QuadExpr(e)
        r._mul(f)
    const, lin, terms = quad(r)
    want = [ai * bj for ai in a for bj in b]
    assert signed([t[0] for t in terms]) == signed(want)
    want_lin = ([d * ai for ai in a] if d != 0.0 else []) + ([c * bj for bj in b] if c != 0.0 else [])
    assert signed([t[0] for t in lin]) == signed(want_lin)
    assert signed([const]) == signed([c * d])
    s = r * -1.0
    assert signed([s.getCoeff(i) for i in range(s.size())]) == signed([-1.0 * w for w in want])
    assert quad(e * f) == quad(r)  # the factors are left as they were


def test_mul_special_receivers(vz, xyz):
    x, y, z = xyz
    r = vz.QuadExpr(5)
    r._mul(x)
    assert quad(r) == (0.0, [(5.0, "x")], [])
    r = vz.QuadExpr()
    r._mul(expr=x)
    assert quad(r) == (0.0, [], [])
    f = vz.LinExpr()
    for _ in range(250):
        f = f + y
    p = vz.QuadExpr(2 * x)
    p._mul(f)  # a chained factor is copied before it is flattened
    assert f._is_nested() and quad(p)[2] == [(2.0, "x", "y")] * 250
    lin_only = vz.QuadExpr(x + 1)
    p = (2 * z) * lin_only
    assert quad(p) == (0.0, [(2.0, "z")], [(2.0, "x", "z")])


def test_scaling_and_refusals_keep_value(vz, xyz, q):
    x, y, _ = xyz
    before = quad(q)
    for factor, text in ((math.nan, "Constant is Nan"), (math.inf, "Multiplier is Nan or Inf"),
                         (x, "Invalid argument to QuadExpr multiplication"),
                         (x + 1, "Invalid argument to QuadExpr multiplication"),
                         (q, "Invalid argument to QuadExpr multiplication"),
                         ("abc", "Invalid argument to QuadExpr multiplication")):
        with pytest.raises(vz.VelrixError) as ei:
            q._mul(factor)
        assert (ei.value.errno, str(ei.value)) == (10003, text)
        assert quad(q) == before
    with pytest.raises(vz.VelrixError, match="Invalid argument to QuadExpr multiplication"):
        vz.QuadExpr(x)._mul(vz.QuadExpr(y))
    q._mul("2")  # text is converted once: both parts scale by 2
    assert quad(q) == (2.0, [(6.0, "x")], [(4.0, "x", "y")])
    q._mul(1.0)
    assert quad(q) == (2.0, [(6.0, "x")], [(4.0, "x", "y")])
    q._mul(0)
    assert quad(q) == (0.0, [(0.0, "x")], [(0.0, "x", "y")])


def test_sums_and_differences(vz, xyz, q):
    x, y, z = xyz
    assert quad(q + 5) == (6.0, [(3.0, "x")], [(2.0, "x", "y")])
    assert quad(q) == (1.0, [(3.0, "x")], [(2.0, "x", "y")])
    assert quad(0 + q) == quad(q) == quad(sum([q]))
    assert quad(5 - q) == (4.0, [(-3.0, "x")], [(-2.0, "x", "y")])
    assert (q - q).size() == 2
    assert quad(z + q) == (1.0, [(3.0, "x"), (1.0, "z")], [(2.0, "x", "y")])
    assert quad(z - q) == (-1.0, [(-3.0, "x"), (1.0, "z")], [(-2.0, "x", "y")])
    assert quad((z + 1) + q) == (2.0, [(3.0, "x"), (1.0, "z")], [(2.0, "x", "y")])
    assert quad(q + q) == (2.0, [(3.0, "x"), (3.0, "x")], [(2.0, "x", "y")] * 2)
    assert quad(-q) == (-1.0, [(-3.0, "x")], [(-2.0, "x", "y")])
    assert quad(q * 0) == (0.0, [(0.0, "x")], [(0.0, "x", "y")])
    assert quad(q.__radd__(2))[0] == 3.0 and quad(q.__rsub__(2))[0] == 1.0
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        q + math.nan
    assert quad(q + math.inf)[0] == math.inf


def test_products_with_quadratic_operands(vz, xyz, q):
    x, y, z = xyz
    with pytest.raises(vz.VelrixError, match="Invalid argument to QuadExpr multiplication"):
        q * q
    e = vz.QuadExpr(x + 1)
    with pytest.raises(vz.VelrixError, match="Invalid argument to QuadExpr multiplication"):
        e * e
    with pytest.raises(vz.VelrixError, match="Invalid argument to QuadExpr multiplication"):
        q * x
    assert quad(e * y) == (0.0, [(1.0, "y")], [(1.0, "x", "y")])
    # e * q: q's linear terms are the first factors
    assert quad((2 * z) * e) == (0.0, [(2.0, "z")], [(2.0, "x", "z")])
    assert quad(3 * q) == quad(q * 3) == (3.0, [(9.0, "x")], [(6.0, "x", "y")])


@pytest.mark.parametrize("divisor, context", [(0, ZeroDivisionError), ("a", ValueError),
                                              (None, TypeError)])
def test_division_errors(vz, xyz, q, divisor, context):
    with pytest.raises(vz.VelrixError) as ei:
        q / divisor
    assert (ei.value.errno, str(ei.value)) == (10003, "Divisor must be a constant")
    assert isinstance(ei.value.__context__, context)


def test_division(vz, xyz, q):
    x, _, _ = xyz
    assert quad(q / 4) == (0.25, [(0.75, "x")], [(0.5, "x", "y")])
    assert quad(q / "2") == (0.5, [(1.5, "x")], [(1.0, "x", "y")])
    assert quad(q / math.inf) == (0.0, [(0.0, "x")], [(0.0, "x", "y")])
    with pytest.raises(vz.VelrixError, match="Divisor must be a constant"):
        q / x
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        q / math.nan
    for op in (lambda: 2 / q, lambda: q ** 2, lambda: +q, lambda: abs(q), lambda: q // 2,
               lambda: float(q), lambda: q @ q):
        with pytest.raises(TypeError):
            op()
    r = q
    r /= 2
    assert r is not q and quad(q)[0] == 1.0


def test_in_place(vz, xyz, q):
    x, y, z = xyz
    ident = q
    q += x * y
    q -= 2
    q += z
    assert q is ident and quad(q) == (-1.0, [(3.0, "x"), (1.0, "z")],
                                      [(2.0, "x", "y"), (1.0, "x", "y")])
    for _ in range(250):
        q += x * x
    assert own_quadratic_terms(vz, q) == 252
    q *= 3
    assert q is ident and quad(q)[0] == -3.0
    before = quad(q)
    with pytest.raises(vz.VelrixError, match="Invalid argument to QuadExpr multiplication"):
        q *= q
    assert quad(q) == before
    with pytest.raises(TypeError):
        q += None
    assert quad(q) == before
    assert q.__iadd__(None) is NotImplemented


def test_add_and_add_constant(vz, xyz, q):
    x, y, z = xyz
    r = vz.QuadExpr()
    for _ in range(300):
        r = r + x * z
    p = vz.QuadExpr()
    p.add(r, 2)
    assert p.size() == 300 and p.getCoeff(0) == 2.0
    assert quad(r)[2][0] == (1.0, "x", "z")
    q.add(q)
    assert quad(q) == (2.0, [(3.0, "x"), (3.0, "x")], [(2.0, "x", "y")] * 2)
    q.add(y, 2)
    q.add(vz.LinExpr(4), mult=0.5)
    for bad in (None, "abc", x <= 1):
        with pytest.raises(vz.VelrixError) as ei:
            q.add(bad)
        assert str(ei.value) == "Invalid argument to QuadExpr addition"
    q.addConstant(3.5)
    assert quad(q)[0] == 7.5
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        q.addConstant(math.nan)
    assert quad(q)[0] == 7.5


def test_chain_wraps_at_200(vz, xyz):
    x, y, z = xyz
    q = vz.QuadExpr()
    for _ in range(198):
        q = q + x * y
    assert own_quadratic_terms(vz, q + x * y) == 199
    q = q + x * y
    w = q + x * y
    assert own_quadratic_terms(vz, w) == 0 and w.size() == 200
    lin = vz.QuadExpr()
    for _ in range(199):
        lin = lin + x
    w = lin + y
    assert own_quadratic_terms(vz, w) == 0 and len(w.__reduce__()[2]) == 2
    assert w.getLinExpr().size() == 200
    big = vz.QuadExpr()
    big.addTerms([1.0] * 250, [x] * 250, [y] * 250)
    small = x * z
    w = small + big
    assert len(w.__reduce__()[2]) == 2 and w.size() == 251 and big.size() == 250


def test_comparisons(vz, xyz, q):
    x, _, _ = xyz
    tc = q <= 3
    assert tc._lhs is q and tc._sense == "<" and tc._rhs == 3
    assert (3 <= q)._sense == ">"
    assert (q == None) is False  # noqa: E711
    with pytest.raises(vz.VelrixError, match="Inequality constraints not supported"):
        q != None  # noqa: E711
    with pytest.raises(NotImplementedError):
        q < 1
    with pytest.raises(TypeError):
        hash(q)
    tc = x * x <= x + 1
    assert type(tc._lhs) is vz.QuadExpr


def test_linexpr_refuses_quadratic_addition(vz, xyz):
    x, y, _ = xyz
    with pytest.raises(vz.VelrixError) as ei:
        vz.LinExpr().add(x * y)
    assert str(ei.value) == ("Unsupported type (<class 'vivazade.QuadExpr'>) for LinExpr "
                             "addition argument")
    e = vz.LinExpr(x)
    old = e
    e += x * y
    assert type(e) is vz.QuadExpr and old.size() == 1


def test_quicksum_and_simpleexpr_with_quadratic_items(vz, xyz):
    x, y, _ = xyz
    item = x * y
    r = vz.quicksum([x, item, 2, x * x])
    assert quad(r) == (2.0, [(1.0, "x")], [(1.0, "x", "y"), (1.0, "x", "x")])
    assert item.size() == 1
    s = vz._simpleexpr(x * y + y * x + 2 * x)
    assert type(s) is vz.QuadExpr and quad(s) == (0.0, [(2.0, "x")], [(2.0, "x", "y")])
    q = x * y + 3 * x
    q.remove(0)
    s = vz._simpleexpr(q)
    assert type(s) is vz.LinExpr and s.size() == 1


def test_pickle_and_type(vz, xyz):
    import pickle
    x, y, _ = xyz
    with pytest.raises(AttributeError):
        (x * y).anything = 1
    u = vz.QuadExpr.__new__(vz.QuadExpr)
    for op in (lambda: u.size(), lambda: str(u), lambda: u + 1, lambda: u._mul(2)):
        with pytest.raises(TypeError):
            op()


def test_simpleexpr_of_a_matrix_quadratic_element(vz, xyz, monkeypatch):
    import vivazade
    x, y, _ = xyz

    class MQ:
        _is_compact = False

        def __init__(self, q):
            self.q = q

        def item(self):
            return vz.QuadExpr(self.q)

    monkeypatch.setattr(vivazade, "MQuadExpr", MQ, raising=False)
    r = vz._simpleexpr(MQ(x * y + y * x + x))
    assert type(r) is vz.QuadExpr and quad(r) == (0.0, [(1.0, "x")], [(2.0, "x", "y")])
    r = vz._simpleexpr(MQ(vz.QuadExpr(2 * x + 3 * x)))
    assert type(r) is vz.LinExpr and [(r.getCoeff(0), r.getVar(0))] == [(5.0, x)]
