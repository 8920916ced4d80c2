"""QuadExpr: construction, chains, term maintenance, text and arithmetic."""
import math
import sys
from fractions import Fraction

import pytest


def quad(q):
    """(constant, linear terms, quadratic terms) with variable names."""
    lin = q.getLinExpr()
    n = lin.size()
    return (lin.getConstant(), [(lin.getCoeff(i), lin.getVar(i)._name) for i in range(n)],
            [(q.getCoeff(i), q.getVar1(i)._name, q.getVar2(i)._name) for i in range(q.size())])


def chain3(vz, x, y, z):
    """A three-block chain: oldest block on x, then y, the holder on z."""
    q = vz.QuadExpr(1.0)
    for v, k in ((x, 200), (y, 200), (z, 3)):
        for _ in range(k):
            q = q + x * v
        q = q + 1
    return q


def test_constructor_forms(vz, xyz):
    x, y, _ = xyz
    for q in (vz.QuadExpr(), vz.QuadExpr(None), vz.QuadExpr(expr=None)):
        assert quad(q) == (0.0, [], [])
    assert quad(vz.QuadExpr(3.0)) == (3.0, [], [])
    assert quad(vz.QuadExpr(x)) == (0.0, [(1.0, "x")], [])
    e = x + 2
    q = vz.QuadExpr(e)
    assert q.getLinExpr() is not e
    e += y
    assert quad(q) == (2.0, [(1.0, "x")], [])
    with pytest.raises(vz.VelrixError, match="Constant is Nan"):
        vz.QuadExpr(math.nan)
    with pytest.raises(TypeError):
        vz.QuadExpr(1, 2)


def test_copy_is_independent_and_shares_the_chain(vz, xyz):
    x, y, z = xyz
    q = x * y + 3 * x
    c = q.copy()
    assert c.getLinExpr() is not q.getLinExpr()
    c.addTerms(1.0, y, y)
    c.getLinExpr().addConstant(1)
    assert quad(q) == (0.0, [(3.0, "x")], [(1.0, "x", "y")])
    ch = chain3(vz, x, y, z)
    d = vz.QuadExpr(ch)
    assert d.size() == 403
    assert quad(ch) == quad(d)
    assert type(q.copy()) is vz.QuadExpr


def test_three_block_chain_flattens_in_order(vz, xyz):
    x, y, z = xyz
    q = chain3(vz, x, y, z)
    const, lin, terms = quad(q)
    assert const == 4.0 and lin == []
    assert [t[2] for t in terms] == ["x"] * 200 + ["y"] * 200 + ["z"] * 3


def test_linear_part_stays_live(vz, xyz):
    x, y, _ = xyz
    q = x * y + 2 * x + 5
    part = q.getLinExpr()
    q.clear()
    assert q.getLinExpr() is part and part.size() == 0 and part.getConstant() == 0.0
    part.addConstant(4)
    assert str(q) == "4.0"
    r = vz.QuadExpr()
    for _ in range(250):
        r = r + x
    part = r.getLinExpr()
    r2 = r + y
    part2 = r2.getLinExpr()
    r2._flatten()
    assert r2.getLinExpr() is part2 and part2.size() == 251


@pytest.mark.parametrize("build, expect", [
    (lambda x, y, z: [(1.0, x, y), (2.0, y, x)], [(3.0, "x", "y")]),
    (lambda x, y, z: [(2.0, x, y), (-2.0, y, x)], []),
    (lambda x, y, z: [(0.0, x, y), (3.0, x, y)], [(3.0, "x", "y")]),
    (lambda x, y, z: [(1.0, x, x), (1.0, x, x)], [(2.0, "x", "x")]),
    (lambda x, y, z: [(4.0, z, x)], [(4.0, "x", "z")]),
    (lambda x, y, z: [(-0.0, x, y), (1.0, y, z)], [(1.0, "y", "z")]),
])
def test_normalize_cases(vz, xyz, build, expect):
    x, y, z = xyz
    q = vz.QuadExpr(2 * x + 3 * x)
    for c, a, b in build(x, y, z):
        q.addTerms(c, a, b)
    q._normalize()
    assert quad(q) == (0.0, [(5.0, "x")], expect)


def test_normalize_keeps_nan_and_models_apart(vz, StandInVar, FakeModel):
    m1, m2 = FakeModel(), FakeModel()
    a, b = StandInVar("a", 0, m1), StandInVar("b", 1, m1)
    a2 = StandInVar("a2", 0, m2)
    q = vz.QuadExpr()
    q += vz.LinExpr(math.nan, a) * b  # the two-argument form takes NaN
    q.addTerms([1.0, 1.0, 2.0], [a, a2, b], [b, b, a])
    q._normalize()
    assert [q.getVar1(i)._name for i in range(q.size())] == ["a", "a2"]
    assert math.isnan(q.getCoeff(0)) and q.getCoeff(1) == 1.0


@pytest.mark.parametrize("coeffs", [
    [0.1, 0.2, 0.3, 0.4],      # floats only: summed left to right as floats
    [0.1, 0.2, 1, 0.3],        # a non-float after two floats
    [1, 0.1, 0.2, 0.3],        # a non-float first
    [0.1, 2, 3],               # float, then ints
    [1, 2],                    # ints only: taken as floats
    [0.5],                     # a single coefficient
])
def test_normalize_sums_mixed_coefficients_in_order(vz, xyz, coeffs):
    # Coefficients are kept as floats: each converted once, then summed from
    # left to right.
    x, y, _ = xyz
    q = vz.QuadExpr()
    pairs = [(x, y) if k % 2 == 0 else (y, x) for k in range(len(coeffs))]
    q.__setstate__([(vz.LinExpr(), list(coeffs), [a for a, _ in pairs],
                     [b for _, b in pairs])])
    q._normalize()
    want = float(coeffs[0])
    for c in coeffs[1:]:
        want = want + float(c)
    assert q.size() == 1 and (q.getVar1(0)._name, q.getVar2(0)._name) == ("x", "y")
    got = q.getCoeff(0)
    assert got == want and type(got) is float


def test_normalize_many_pairs_in_first_order(vz, StandInVar, model):
    vs = [StandInVar("v%d" % i, i, model) for i in range(300)]
    q = vz.QuadExpr()
    n = 20000
    q.addTerms([1.0] * n, [vs[i % 300] for i in range(n)], [vs[(i * 7) % 300] for i in range(n)])
    q._normalize()
    want = {}
    for i in range(n):
        a, b = i % 300, (i * 7) % 300
        key = (min(a, b), max(a, b))
        want[key] = want.get(key, 0.0) + 1.0
    got = [(q.getVar1(i)._colno, q.getVar2(i)._colno) for i in range(q.size())]
    assert got == list(want)
    assert [q.getCoeff(i) for i in range(q.size())] == list(want.values())


def test_normalize_mixed_coefficient_kinds_over_many_pairs(vz, StandInVar, model):
    # Floats, ints, Fractions and a NaN on repeated pairs in both orders: the
    # float-only stretches and the host's own additions take turns per term.
    vs = [StandInVar("v%d" % i, i, model) for i in range(40)]
    n = 5000

    def coef(i):
        if i % 11 == 0:
            return 1
        if i % 13 == 0:
            return Fraction(1, 3)
        return math.nan if i == 4321 else (i % 7) * 0.1

    cs = [coef(i) for i in range(n)]
    v1 = [vs[i % 40] for i in range(n)]
    v2 = [vs[(i * 3) % 40] for i in range(n)]
    base = [sys.getrefcount(v) for v in vs]
    q = vz.QuadExpr()
    q.__setstate__([(vz.LinExpr(), list(cs), list(v1), list(v2))])
    q._normalize()
    merged = q.__reduce__()[2][0]
    del q
    held = [sum(o is v for o in merged[2] + merged[3]) for v in vs]
    assert [sys.getrefcount(v) for v in vs] == [b + h for b, h in zip(base, held)]
    q = vz.QuadExpr()
    q.__setstate__([merged])
    want = {}
    for c, a, b in zip(cs, v1, v2):
        key = (min(a._colno, b._colno), max(a._colno, b._colno))
        want[key] = want[key] + c if key in want else c
    want = {k: c for k, c in want.items() if c != 0}
    got = {(q.getVar1(i)._colno, q.getVar2(i)._colno): q.getCoeff(i) for i in range(q.size())}
    assert list(got) == list(want)
    for k, c in want.items():
        g = got[k]
        assert type(g) is type(c) and (g == c or (math.isnan(g) and math.isnan(c)))


@pytest.mark.parametrize("shared", [False, True])
def test_normalize_releases_the_old_terms_exactly_once(vz, xyz, shared):
    x, y, _ = xyz
    c, d = float("2.5"), float("-1.5")  # each stands in many terms
    base = [sys.getrefcount(o) for o in (c, d, x, y)]
    n = 3000
    q = vz.QuadExpr()
    q.addTerms([d if i % 5 == 0 else c for i in range(n)],
               [x if i % 3 else y for i in range(n)], [y] * n)
    q.addTerms(c, x, x)
    # The old state, held elsewhere, must come through whole.
    state = q.__reduce__()[2][0] if shared else None
    q._normalize()
    assert q.size() == 3 and q.getCoeff(2) == c
    if shared:
        _, coeffs, vars1, vars2 = state
        assert len(coeffs) == len(vars1) == len(vars2) == n + 1
        assert coeffs[:10] == [d, c, c, c, c, d, c, c, c, c] and vars1[n] is x
        del coeffs, vars1, vars2, state
    del q
    assert [sys.getrefcount(o) for o in (c, d, x, y)] == base


def test_normalize_survives_a_colno_property_that_changes_the_terms(vz, model, StandInVar):
    holder = {}

    class Sneaky(StandInVar):
        @property
        def _colno(self):
            q = holder["q"]
            if q.size() == 3:
                q.remove(2)  # shrinks the lists being merged, in place
            return 0

        @_colno.setter
        def _colno(self, v):
            pass

    s, t = Sneaky("s", 0, model), StandInVar("t", 1, model)
    q = vz.QuadExpr()
    q.addTerms([1.0, 2.0, 3.0], [t, s, t], [t, t, s])
    holder["q"] = q
    q._normalize()
    assert [(q.getCoeff(i), q.getVar1(i)._name, q.getVar2(i)._name)
            for i in range(q.size())] == [(1.0, "t", "t"), (2.0, "s", "t")]


def test_normalize_code_run_late_meets_lists_owning_their_items(vz, model, StandInVar):
    # A field read after a long stretch of repeated terms edits the lists in
    # place; every reference the merge touched must come out balanced.
    holder = {}

    class Late(StandInVar):
        @property
        def _colno(self):
            q = holder.pop("q", None)
            if q is not None:
                q.remove(0)
            return 9

        @_colno.setter
        def _colno(self, v):
            pass

    x, y = StandInVar("x", 0, model), StandInVar("y", 1, model)
    late = Late("late", 9, model)
    base = [sys.getrefcount(o) for o in (x, y, late)]
    q = vz.QuadExpr()
    q.addTerms([1.0] * 200, [x] * 200, [y] * 200)
    q.addTerms(2.0, late, x)
    holder["q"] = q
    q._normalize()
    assert [(q.getCoeff(i), q.getVar1(i)._name, q.getVar2(i)._name)
            for i in range(q.size())] == [(200.0, "x", "y"), (2.0, "x", "late")]
    del q
    assert [sys.getrefcount(o) for o in (x, y, late)] == base


def test_normalize_merges_chain_first(vz, xyz):
    x, y, z = xyz
    q = chain3(vz, x, y, z)
    q._normalize()
    assert quad(q)[2] == [(200.0, "x", "x"), (200.0, "x", "y"), (3.0, "x", "z")]


def test_addterms_forms(vz, xyz):
    x, y, z = xyz
    q = vz.QuadExpr()
    q.addTerms(1.0, x)
    q.addTerms(1.0, x, x)
    q.addTerms(2, x, y)
    q.addTerms([], [], [])
    q.addTerms(coeffs=(1, 2), vars=[y, z], vars2=[z, z])
    assert quad(q) == (0.0, [(1.0, "x")], [(1.0, "x", "x"), (2.0, "x", "y"), (1.0, "y", "z"),
                                           (2.0, "z", "z")])
    assert type(q.getCoeff(1)) is float


@pytest.mark.parametrize("args, error", [
    (lambda x, y, z: ([1.0], [x], []), "Array lengths don't match"),
    (lambda x, y, z: ([1.0, 2.0], [x, 3], [y, z]), "Second argument should be a list of Var"),
    (lambda x, y, z: ([1.0, 2.0], [x, y], [y, "z"]), "Third argument should be a list of Var"),
    (lambda x, y, z: ([1.0, math.inf], [x, y], [y, z]), "Coefficient is Nan or Inf"),
    (lambda x, y, z: (math.nan, x, y), "Coefficient is Nan or Inf"),
    (lambda x, y, z: ([1, 2], [x], None), "Array lengths don't match"),
    (lambda x, y, z: (["a", 1.0], [x, y], [y, z]), ValueError),
    (lambda x, y, z: ([1.0], x, [y]), TypeError),
])
def test_addterms_errors_add_nothing(vz, xyz, args, error):
    x, y, z = xyz
    q = x * y + z
    before = quad(q.copy())
    if isinstance(error, str):
        with pytest.raises(vz.VelrixError) as ei:
            q.addTerms(*args(x, y, z))
        assert (ei.value.errno, str(ei.value)) == (10003, error)
    else:
        with pytest.raises(error):
            q.addTerms(*args(x, y, z))
    assert quad(q) == before


def test_remove(vz, xyz):
    x, y, z = xyz
    q = vz.QuadExpr(5 * x + y)
    q.addTerms([1, 2, 3, 4], [x, y, z, x], [y, z, x, x])
    with pytest.raises(IndexError):
        vz.QuadExpr(x).remove(0)
    r = q.copy()
    r.remove(-1)
    r.remove(True)
    assert quad(r)[2] == [(1.0, "x", "y"), (3.0, "z", "x")]
    r = q.copy()
    for which in ("x", 1.0, None):
        r.remove(which)
    assert quad(r) == quad(q)
    q.remove(x)
    assert quad(q) == (0.0, [(1.0, "y")], [(2.0, "y", "z")])


def test_get_value(vz, xyz, StandInVar, model):
    a, b = StandInVar("a", 0, model, x=3.0), StandInVar("b", 1, model, x=4.0)
    q = vz.QuadExpr(1.0)
    q.addTerms([2.0, 1.0], [a, a], [b, a])
    assert q.getValue() == 34.0
    assert vz.QuadExpr(2 * a + 1).getValue() == 7.0


@pytest.mark.parametrize("build, text", [
    (lambda vz, x, y, z: vz.QuadExpr(), "0.0"),
    (lambda vz, x, y, z: x * y, "0.0 + [ x * y ]"),
    (lambda vz, x, y, z: 2 * x * x, "0.0 + [ 2.0 x ^ 2 ]"),
    (lambda vz, x, y, z: 3 + x + 2 * x * y - y * y, "3.0 + x + [ 2.0 x * y + -1.0 y ^ 2 ]"),
    (lambda vz, x, y, z: 2 * z + 0.5 * y * x, "2.0 z + [ 0.5 y * x ]"),
    (lambda vz, x, y, z: 1.0000001 * x * y + 0 * x * z,
     "0.0 + [ 1.0000001 x * y + 0.0 x * z ]"),
])
def test_text(vz, xyz, build, text):
    x, y, z = xyz
    q = build(vz, x, y, z)
    assert str(q) == text and q._asprettystring() == text
    assert repr(q) == q.__repr__() == "<velrix.QuadExpr: %s>" % text


def test_text_of_squares_removed_terms_and_pending(vz, xyz, StandInVar, model):
    x, y, _ = xyz
    twin = StandInVar("x2", 0, model)
    assert str(x * twin) == "0.0 + [ x ^ 2 ]"
    q = x * y + 1
    q.remove(0)
    assert str(q) == "1.0"
    p = StandInVar("p", -1, model, state="pending")
    assert str(p * x) == "0.0 + [ <velrix.Var p> * x ]"
    q = x * y + y * x
    assert str(q) == "0.0 + [ x * y + y * x ]"
    q._normalize()
    assert str(q) == "0.0 + [ 2.0 x * y ]"
