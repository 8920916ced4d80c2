"""Expressions keep their terms in arrays of their own: long expressions built
by every route hold exactly the terms a plain Python tally gives, the handles
are the model's own objects, and code run while terms are dropped (a
finalizer) finds a consistent expression."""
import gc
import random

import pytest

import vivazade as vz


@pytest.fixture(scope="module")
def xs():
    m = vz.Model()
    xs = [m.addVar(name=f"x{i}") for i in range(300)]
    m.update()
    yield xs
    m.dispose()


def tally(pairs):
    out = {}
    for c, v in pairs:
        out[id(v)] = out.get(id(v), 0.0) + c
    return out


def read(e):
    return [(e.getCoeff(i), e.getVar(i)) for i in range(e.size())]


def test_long_expression_by_every_route(xs):
    rnd = random.Random(7)
    pairs = [(rnd.uniform(-5, 5), rnd.choice(xs)) for _ in range(100_000)]
    a = vz.LinExpr()
    for c, v in pairs:
        a += c * v
    b = vz.quicksum(c * v for c, v in pairs)
    c_ = vz.LinExpr([c for c, _ in pairs], [v for _, v in pairs])
    d = 0
    for c, v in pairs[:5000]:
        d = d + c * v          # chained blocks
    want = tally(pairs)
    for e in (a, b, c_):
        got = read(e)
        assert len(got) == len(pairs)
        assert all(v is w and cv == cw for (cv, v), (cw, w) in zip(got, pairs))
        assert tally(got) == pytest.approx(want)
    assert tally(read(d)) == pytest.approx(tally(pairs[:5000]))
    a._normalize()
    merged = read(a)
    assert len(merged) == len({id(v) for _, v in pairs})
    assert tally(merged) == pytest.approx(want)


def test_scaling_sums_and_copies_keep_their_own_terms(xs):
    x, y, z = xs[:3]
    e = 2 * x + 3 * y - z + 4
    f = e * 2.5
    g = e.copy()
    g += e          # self-sized append from its own terms
    g.add(g, -1.0)  # the expression added to itself
    assert read(f) == [(5.0, x), (7.5, y), (-2.5, z)] and f.getConstant() == 10.0
    assert read(e) == [(2.0, x), (3.0, y), (-1.0, z)] and e.getConstant() == 4.0
    assert g.size() == 12 and g.getConstant() == 0.0
    g._normalize()
    assert g.size() == 0


@pytest.mark.parametrize("i, want", [(0, 2.0), (-1, -1.0), (slice(0, 2), [2.0, 3.0]),
                                     (slice(None, None, -1), [-1.0, 3.0, 2.0])])
def test_getcoeff_indexes_as_a_list(xs, i, want):
    x, y, z = xs[:3]
    assert (2 * x + 3 * y - z).getCoeff(i) == want


@pytest.mark.parametrize("i, exc", [(3, IndexError), (-4, IndexError), (2**70, IndexError),
                                    ("0", TypeError), (1.0, TypeError)])
def test_getvar_bad_index_is_the_hosts_error(xs, i, exc):
    x, y, z = xs[:3]
    with pytest.raises(exc):
        (2 * x + 3 * y - z).getVar(i)


def test_pickled_chain_round_trip_keeps_terms(xs):
    e = 0
    for i, v in enumerate(xs):
        e = e + (i + 1) * v   # chained: over 200 own terms
    assert e._is_nested()
    # handles do not pickle: the state is what a pickle holds
    cls, args, states = e.__reduce__()
    assert len(states) == 2 and all(len(st) == 3 for st in states)
    f = cls(*args)
    f.__setstate__(states)
    assert [c for c, _ in read(f)] == [float(i + 1) for i in range(len(xs))]
    assert all(v is w for (_, v), w in zip(read(f), xs))


def test_state_with_a_coefficient_that_is_not_a_number_is_refused(xs):
    e = vz.LinExpr()
    with pytest.raises(TypeError):
        e.__setstate__([(0.0, [object()], [xs[0]])])


class Dropper:
    """Held only by an expression; when it goes, its finalizer changes that
    expression."""

    def __init__(self, target, var):
        self.target, self.var = target, var

    def __del__(self):
        self.target += 3 * self.var
        self.target.clear()
        self.target += self.var


def test_finalizer_run_while_terms_drop_finds_a_sound_expression(xs):
    x = xs[0]
    holder = vz.LinExpr()
    e = vz.LinExpr()
    # a term whose "variable" only the expression holds: the stand-in Var
    # check is the module's, so the object is put in through the state.
    e.__setstate__([(0.0, [1.0, 2.0], [Dropper(holder, x), x])])
    e.clear()
    gc.collect()
    assert read(holder) == [(1.0, x)]
    e.__setstate__([(0.0, [1.0], [Dropper(e, x)])])
    e.clear()        # the finalizer runs inside clear and writes into e
    assert read(e) == [(1.0, x)]
    e.__setstate__([(0.0, [1.0], [Dropper(e, x)])])
    del e            # and inside the expression's own release
    gc.collect()
