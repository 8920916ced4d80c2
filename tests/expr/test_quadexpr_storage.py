"""QuadExpr term storage: many terms through every way of building them,
handles whose finalizers reach the expression while its terms are released,
and the pickled form of a chain."""
import pickle
import random

import pytest

N = 100_000


@pytest.fixture
def many(vz, StandInVar, model):
    """300 variables and N random terms (coefficient, index1, index2)."""
    vs = [StandInVar("v%d" % i, i, model) for i in range(300)]
    rng = random.Random(7)
    terms = [(rng.choice([1.0, -2.5, 0.1, 3.0, rng.uniform(-9, 9)]),
              rng.randrange(300), rng.randrange(300)) for _ in range(N)]
    return vs, terms


def read(q):
    return [(q.getCoeff(i), q.getVar1(i), q.getVar2(i)) for i in range(q.size())]


def merged(triples):
    """The coefficient sum per unordered pair, in first-occurrence order."""
    out = {}
    for c, a, b in triples:
        key = (min(a._colno, b._colno), max(a._colno, b._colno))
        out[key] = out[key] + c if key in out else c
    return {k: c for k, c in out.items() if c != 0}


def build_iadd(vz, vs, terms):
    q = vz.QuadExpr()
    for c, a, b in terms:
        q += c * vs[a] * vs[b]
    return q


def build_sum(vz, vs, terms):
    q = vz.QuadExpr()
    for c, a, b in terms:
        q = q + c * vs[a] * vs[b]  # a chain of blocks
    return q


def build_quicksum(vz, vs, terms):
    return vz.quicksum(c * vs[a] * vs[b] for c, a, b in terms)


def build_add_terms(vz, vs, terms):
    q = vz.QuadExpr()
    q.addTerms([c for c, _, _ in terms], [vs[a] for _, a, _ in terms],
               [vs[b] for _, _, b in terms])
    return q


@pytest.mark.parametrize("build", [build_iadd, build_sum, build_quicksum, build_add_terms])
def test_many_terms_term_by_term(vz, many, build):
    vs, terms = many
    q = build(vz, vs, terms)
    want = [(c, vs[a], vs[b]) for c, a, b in terms]
    got = read(q)
    assert len(got) == N
    assert all(g[0] == w[0] and type(g[0]) is float and g[1] is w[1] and g[2] is w[2]
               for g, w in zip(got, want))
    scaled = read(q * -2.0)
    assert [t[0] for t in scaled] == [-2.0 * c for c, _, _ in terms]
    q._normalize()
    got = {(a._colno, b._colno): c for c, a, b in read(q)}
    assert list(got.items()) == list(merged(want).items())


def test_product_of_linear_expressions_term_by_term(vz, many):
    vs, _ = many
    rng = random.Random(3)
    a = [(rng.uniform(-5, 5), vs[rng.randrange(300)]) for _ in range(400)]
    b = [(rng.uniform(-5, 5), vs[rng.randrange(300)]) for _ in range(250)]
    e = vz.LinExpr([c for c, _ in a], [v for _, v in a])
    e.addConstant(1.5)
    f = vz.LinExpr([c for c, _ in b], [v for _, v in b])
    f.addConstant(-2.0)
    q = e * f
    want = [(ca * cb, va, vb) for ca, va in a for cb, vb in b]
    got = read(q)
    assert len(got) == len(want) == 100_000
    assert all(g[0] == w[0] and g[1] is w[1] and g[2] is w[2] for g, w in zip(got, want))
    lin = q.getLinExpr()
    assert lin.getConstant() == 1.5 * -2.0
    assert [(lin.getCoeff(i), lin.getVar(i)) for i in range(lin.size())] == (
        [(-2.0 * c, v) for c, v in a] + [(1.5 * c, v) for c, v in b])


def test_indexing_as_a_list(vz, many):
    vs, terms = many
    q = build_add_terms(vz, vs, terms[:50])
    coeffs = [c for c, _, _ in terms[:50]]
    vars1 = [vs[a] for _, a, _ in terms[:50]]
    for key in [0, 49, -1, -50, slice(None), slice(3, 40, 7), slice(None, None, -3),
                slice(-5, None), slice(60, 70)]:
        assert q.getCoeff(key) == coeffs[key]
        got = q.getVar1(key)
        assert got == vars1[key] if isinstance(key, slice) else got is vars1[key]
    for key, exc in [(50, IndexError), (-51, IndexError), (10**30, IndexError), ("0", TypeError),
                     (1.0, TypeError)]:
        with pytest.raises(exc) as err:
            q.getVar2(key)
        with pytest.raises(exc) as want:
            vars1[key]
        assert str(err.value) == str(want.value)


class TestFinalizers:
    """A handle whose last reference is one the expression held: its
    finalizer runs while the terms are released and reads and extends the
    same expression."""

    @pytest.fixture
    def setup(self, vz, StandInVar, model):
        holder = {}
        keep = StandInVar("k", 999, model)

        class Dying(StandInVar):
            def __del__(self):
                q = holder.get("q")
                if q is not None:
                    holder.setdefault("seen", []).append(str(q).count("k"))
                    q.addTerms(1.0, keep, keep)

        def make(n):
            q = vz.QuadExpr()
            for i in range(n):
                d = Dying("d%d" % i, i, model)
                q.addTerms(1.0, d, d)
                q.addTerms(-1.0, d, d)  # cancels in _normalize
            holder["q"] = q
            return q

        yield make, holder, keep
        holder.clear()

    @pytest.mark.parametrize("op, dead", [
        (lambda q: q.clear(), 20),
        (lambda q: q._normalize(), 20),
        (lambda q: q.__init__(), 20),
        (lambda q: q.__setstate__([(q.getLinExpr().copy(), [], [], [])]), 20),
        (lambda q: q.remove(q.getVar1(0)), 1),
    ])
    def test_finalizer_reaches_the_expression(self, setup, op, dead):
        make, holder, keep = setup
        q = make(20)
        op(q)
        # Each finalizer saw the terms its predecessors added, never a term
        # being released, and its own term stayed.
        assert holder["seen"] == list(range(dead))
        assert sum(q.getVar1(i) is keep for i in range(q.size())) == dead
        assert q.size() == dead + 2 * (20 - dead) * (dead == 1)

    def test_single_removal(self, setup):
        make, holder, keep = setup
        q = make(1)
        q.remove(1)
        q.remove(0)
        assert holder["seen"] == [0] and q.size() == 1 and q.getVar1(0) is keep


def test_chain_round_trip_keeps_blocks_and_format(vz, pvar):
    a, b, c = pvar(0), pvar(1), pvar(2)
    q = vz.QuadExpr(1.0)
    for i in range(650):
        q = q + (0.5 * i) * (a if i % 2 else b) * c
    q = q + 2.0 * a
    cls, args, blocks = q.__reduce__()
    assert cls is vz.QuadExpr and args == () and len(blocks) > 2
    for lin, coeffs, vars1, vars2 in blocks:
        assert type(coeffs) is list and all(type(x) is float for x in coeffs)
        assert len(coeffs) == len(vars1) == len(vars2)
    r = pickle.loads(pickle.dumps(q))
    assert len(r.__reduce__()[2]) == len(blocks)
    want = [(0.5 * i, (a if i % 2 else b)._colno, 2) for i in range(650)]
    assert [(r.getCoeff(i), r.getVar1(i)._colno, r.getVar2(i)._colno)
            for i in range(r.size())] == want
    assert r.getLinExpr().getConstant() == 1.0 and r.getLinExpr().size() == 1
    # A state written by hand in the same format (as older pickles hold it)
    # loads too, integer coefficients taken as floats.
    s = vz.QuadExpr()
    s.__setstate__([(vz.LinExpr(3.0), [2, 1.5], [a, b], [b, b]), (vz.LinExpr(), [4], [c], [c])])
    assert [(s.getCoeff(i), s.getVar1(i)) for i in range(s.size())] == [(4.0, c), (2.0, a),
                                                                        (1.5, b)]
