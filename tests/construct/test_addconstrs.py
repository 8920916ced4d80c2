import pytest
import vivazade as vz


@pytest.fixture
def x(m):
    return m.addVars(3, 3, name="x")


def test_single_loop_variable(m, x):
    d = m.addConstrs(x[i, 0] <= 1 for i in range(3))
    assert list(d.keys()) == [0, 1, 2]
    m.update()
    assert [c.ConstrName for c in d.values()] == ["", "", ""]


def test_two_loops_named(m, x):
    d = m.addConstrs((x[i, j] <= i for i in range(2) for j in range(3) if i != j), name="c")
    assert list(d.keys()) == [(0, 1), (0, 2), (1, 0), (1, 2)]
    m.update()
    assert [c.ConstrName for c in d.values()] == ["c[0,1]", "c[0,2]", "c[1,0]", "c[1,2]"]
    assert d[1, 2].RHS == 1.0


def test_unpacked_pairs_and_cells(m, x):
    pairs = [(2, 1), (0, 2)]
    d = m.addConstrs(x[i, j] + vz.quicksum(x[i, k] for k in range(j)) <= 1 for i, j in pairs)
    assert list(d.keys()) == pairs


I = J = range(3)

# Generator shapes: the key is the tuple of the generator's own loop targets
# (the value itself for one), whatever comprehensions, nested generators or
# lambdas its parts hold; each row's side 10*i + j (+ 100*k) tells which loop
# values produced it.
SHAPES = [
    ("list comprehension", lambda x: (
        vz.quicksum([x[i, j] for j in J]) <= 10 * i for i in I),
     [0, 1, 2], lambda i: 10 * i),
    ("set comprehension", lambda x: (
        vz.quicksum(x[i, j] for j in sorted({j % 2 for j in J})) <= 10 * i for i in I),
     [0, 1, 2], lambda i: 10 * i),
    ("dict comprehension", lambda x: (
        vz.quicksum({j: x[i, j] for j in J}.values()) <= 10 * i for i in I),
     [0, 1, 2], lambda i: 10 * i),
    ("lambda in a comprehension", lambda x: (
        vz.quicksum([(lambda: x[i, j])() for j in J]) <= 10 * i for i in I),
     [0, 1, 2], lambda i: 10 * i),
    ("lambda", lambda x: (x[i, 0] <= (lambda: 10 * i)() for i in I), [0, 1, 2], lambda i: 10 * i),
    ("two loops and comprehensions", lambda x: (
        x[i, j] + vz.quicksum([x[k, j] for k in I if k != i]) <= 10 * i + j
        for i in I for j in J if i != j and {k: k for k in J}[j] < 2),
     [(0, 1), (1, 0), (2, 0), (2, 1)], lambda i, j: 10 * i + j),
    ("unpacked pairs", lambda x: (x[j, i] <= 10 * i + j for i, j in [(0, 1), (1, 2), (2, 0)]),
     [(0, 1), (1, 2), (2, 0)], lambda i, j: 10 * i + j),
    ("unpacked pairs and a comprehension", lambda x: (
        vz.quicksum([x[j, k] for k in range(i)]) + x[j, i] <= 10 * i + j
        for i, j in [(2, 1), (0, 2)]),
     [(2, 1), (0, 2)], lambda i, j: 10 * i + j),
    ("nested unpacking", lambda x: (
        x[i, k] <= 10 * i + j + 100 * k for i, (j, k) in [(0, (1, 2)), (2, (0, 1))]),
     [(0, 1, 2), (2, 0, 1)], lambda i, j, k: 10 * i + j + 100 * k),
    ("a comprehension in a loop's iterable", lambda x: (
        x[i, j] <= 10 * i + j + 100 * k for i in I for j in [k for k in J if k < 2] for k in J
        if k == i),
     [(i, j, i) for i in I for j in (0, 1)], lambda i, j, k: 10 * i + j + 100 * k),
    ("a comprehension over the loop's own name", lambda x: (
        vz.quicksum([x[i, i] for i in J]) + x[i, j] <= 10 * i + j for i in (1, 2) for j in (0, 2)),
     [(1, 0), (1, 2), (2, 0), (2, 2)], lambda i, j: 10 * i + j),
    ("a generator in the condition", lambda x: (
        x[i, j] <= 10 * i + j for i in I if any(k > i for k in J) for j in J if [j] == [i]),
     [(0, 0), (1, 1)], lambda i, j: 10 * i + j),
]


@pytest.mark.parametrize("build, keys, side", [s[1:] for s in SHAPES], ids=[s[0] for s in SHAPES])
def test_keys_are_the_generators_own_loop_targets(m, x, build, keys, side):
    d = m.addConstrs(build(x), name="c")
    assert list(d.keys()) == keys
    m.update()
    assert m.NumConstrs == len(keys)
    for k, c in d.items():
        assert c.RHS == side(*(k if isinstance(k, tuple) else (k,)))
        assert c.ConstrName == "c[%s]" % ",".join(map(str, k if isinstance(k, tuple) else (k,)))


def test_dict_and_underscore_names(m, x):
    d = m.addConstrs((x[i, 0] <= 1 for i in range(2)), name={0: "first"})
    e = m.addConstrs((x[0, 0] >= 0 for s in ["a", "b"]), name="_")
    m.update()
    assert [c.ConstrName for c in d.values()] == ["first", ""]
    assert [c.ConstrName for c in e.values()] == ["a", "b"]
    with pytest.raises(AttributeError):
        m.addConstrs((x[i, 0] >= 0 for i in range(2)), name="_")


def test_missing_index(m, x):
    for bad in ([x[0, 0] <= 1], (x[0, 0] <= 1,)):
        with pytest.raises(KeyError, match="Missing constraint index"):
            m.addConstrs(bad)
    g = (x[i, 0] <= 1 for i in range(2))
    list(g)
    with pytest.raises(KeyError, match="Missing constraint index"):
        m.addConstrs(g)
    m.update()
    assert m.NumConstrs == 0


def test_partly_consumed_and_ranges(m, x):
    g = (x[i, 0] == [0, i] for i in range(3))
    next(g)
    d = m.addConstrs(g)
    assert list(d.keys()) == [1, 2]
    m.update()
    assert m.NumConstrs == 2 and m.NumVars == 11


def test_generator_function_without_locals(m, x):
    produced = []

    def gen():
        produced.append(1)
        yield x[0, 0] <= 1
    with pytest.raises(IndexError):
        m.addConstrs(gen())
    # the first item was produced, then its key failed before it was added
    assert produced == [1]
    m.update()
    assert m.NumConstrs == 0


def test_listing_fallback_restores_stdout(m, x, monkeypatch):
    import dis
    import sys
    kept = sys.stdout
    calls = []

    def no_file_argument(code, **kw):
        calls.append(kw)
        if kw:
            raise TypeError("no file argument")
        raise RuntimeError("listing failed")

    monkeypatch.setattr(dis, "disassemble", no_file_argument)
    with pytest.raises(RuntimeError, match="listing failed"):
        m.addConstrs(x[i, j] <= 1 for i in range(2) for j in range(2))
    assert sys.stdout is kept and len(calls) == 2
    m.update()
    assert m.NumConstrs == 0


def test_listing_fallback_used_when_file_refused(m, x, monkeypatch):
    import dis
    real = dis.disassemble

    def no_file_argument(code, **kw):
        if kw:
            raise TypeError("no file argument")
        real(code)

    monkeypatch.setattr(dis, "disassemble", no_file_argument)
    d = m.addConstrs(x[i, j] <= 1 for i in range(2) for j in range(2))
    assert list(d.keys()) == [(0, 0), (0, 1), (1, 0), (1, 1)]
