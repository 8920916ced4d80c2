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
