"""Constraint handles that nothing but the model holds are freed and made
again when asked for.  What a user can see must not change: a handle held
(strongly, weakly, or with a field of its own) stays the same object, a
handle asked for again carries its row's position, and every reader of the
registry answers for the right rows.  Results of solves are checked against
the optimum worked out by hand."""
import gc
import tracemalloc
import weakref

import pytest
import vivazade as vz
from solvermodel import lib

N = 3000  # rows: a few stretches of the registry's release
OUT_OF_MEMORY = 10001


def retained(build):
    """Bytes the interpreter still holds after build() returned."""
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        kept = build()
        gc.collect()
        return tracemalloc.get_traced_memory()[0] - before, kept
    finally:
        tracemalloc.stop()


def chain(m, n=N):
    """Variables x_0..x_{n-1} of cost i+1, and z fixed at 0."""
    x = [m.addVar(lb=-vz.VRX.INFINITY, obj=i + 1.0, name=f"x{i}") for i in range(n)]
    return x, m.addVar(lb=0.0, ub=0.0, name="z")


ADDERS = [
    ("addConstr", lambda m, x, z, i: m.addConstr(x[i] - z >= i, name=f"r{i}")),
    ("addLConstr", lambda m, x, z, i: m.addLConstr(x[i] - z, ">", i, name=f"r{i}")),
    ("addConstrs", None),
]


def add_rows(m, xz, how, keep=()):
    """Rows r_i: x_i - z >= i for each x_i, results dropped except at `keep`."""
    x, z = xz
    if how == "addConstrs":
        td = m.addConstrs((x[i] - z >= i for i in range(len(x))), name="r")
        return {i: td[i] for i in keep}
    add = dict((n, f) for n, f in ADDERS if f)[how]
    held = {}
    for i in range(len(x)):
        c = add(m, x, z, i)
        if i in keep:
            held[i] = c
    return held


def live_handles():
    """Constraint handles the collector sees or finds in what it sees (the
    handles a model makes are left out of its lists)."""
    gc.collect()
    seen = {id(o) for o in gc.get_objects() if type(o) is vz.Constr}
    for o in gc.get_objects():
        seen.update(id(r) for r in gc.get_referents(o) if type(r) is vz.Constr)
    return len(seen)


@pytest.mark.parametrize("how", [name for name, _ in ADDERS])
@pytest.mark.parametrize("mode", [1, 0])
def test_dropped_rows_leave_a_list_slot_each(env, how, mode):
    n = 20000  # the expressions' free lists (256 blocks a type) may end up traced
    gc.collect()
    tracemalloc.start()  # before the model: its lists are traced whole
    try:
        m = vz.Model(env=env)
        m.setParam("UpdateMode", mode)
        xz = chain(m, n)
        m.update()
        gc.collect()
        before, handles = tracemalloc.get_traced_memory()[0], live_handles()
        add_rows(m, xz, how)
        m.update()
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert live_handles() == handles
    assert grown < 16 * n  # a handle with its fields is over 100 bytes
    names = [c.ConstrName for c in m.getConstrs()]
    assert names == [f"r{i}" if how != "addConstrs" else f"r[{i}]" for i in range(n)]
    m.dispose()


def test_rows_solve_and_every_reader_finds_its_row(env):
    # min sum (i+1) x_i with x_i - z >= i and z = 0: each x_i sits on its
    # row, x_i = i, and row i's dual is x_i's cost, i + 1.
    m = vz.Model(env=env)
    x, z = xz = chain(m)
    held = add_rows(m, xz, "addConstr", keep={5, 700})
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(sum((i + 1) * i for i in range(N)), rel=1e-12)
    assert m.getAttr("Pi") == pytest.approx([i + 1.0 for i in range(N)])  # the registry read in place
    assert m.getAttr("Slack", m.getConstrs()) == pytest.approx([0.0] * N, abs=1e-9)
    cs = m.getConstrs()
    assert cs[5] is held[5] and cs[700] is held[700] and m.getConstrs()[9] is cs[9]
    assert [c.index for c in cs] == list(range(N))
    assert all(c._cmodel is m._cmodel for c in cs)
    del cs
    # Single reads: by name, by position, from a column.
    assert m.getConstrByName("r1234").index == 1234
    assert m._Model__getConstr(-1).ConstrName == f"r{N - 1}"
    col = m.getCol(x[1500])
    assert [(col.getConstr(k).ConstrName, col.getCoeff(k)) for k in range(col.size())] == \
        [("r1500", 1.0)]
    col = m.getCol(z)
    assert sorted(col.getConstr(k).index for k in range(col.size())) == list(range(N))
    assert {col.getCoeff(k) for k in range(col.size())} == {-1.0}
    assert m.getRow(m.getConstrByName("r2999")).size() == 2
    m.dispose()
    assert (held[5]._cmodel, held[5]._rowno) == (None, -1)


@pytest.mark.parametrize("keeper", ["strong", "weak", "field", "dict"])
def test_a_handle_someone_holds_stays_the_same_object(env, keeper):
    m = vz.Model(env=env)
    x = chain(m)
    held = add_rows(m, x, "addConstr", keep={3, 1500})
    refs = {}
    for i, c in held.items():
        if keeper == "weak":
            refs[i] = weakref.ref(c)
        elif keeper == "field":
            c._tag = ("row", i)
        elif keeper == "dict":
            vars(c)["_tag"] = ("row", i)
        else:
            refs[i] = c
    del held, c
    add_rows(m, x, "addLConstr")  # N more rows: the first ones' slots are looked at again
    m.update()
    cs = m.getConstrs()
    for i in (3, 1500):
        if keeper == "strong":
            assert refs[i] is cs[i]
        elif keeper == "weak":
            assert refs[i]() is cs[i]
        elif keeper in ("field", "dict"):
            assert cs[i]._tag == ("row", i)
    m.dispose()


def test_removals_renumber_released_slots_with_the_handles(env):
    m = vz.Model(env=env)
    x = chain(m)
    add_rows(m, x, "addConstr")
    m.update()
    gone = [0, 17, 1024, 2047, N - 1]
    m.remove([m.getConstrs()[i] for i in gone])
    kept = [i for i in range(N) if i not in gone]
    m.update()
    assert m.NumConstrs == N - len(gone)
    cs = m.getConstrs()
    assert [c.ConstrName for c in cs] == [f"r{i}" for i in kept]
    assert [c._rowno for c in cs] == list(range(len(kept)))
    m.dispose()


def test_a_failed_update_leaves_released_slots_at_their_rows(env, refused_update):
    m = vz.Model(env=env)
    x = chain(m)
    add_rows(m, x, "addConstr")
    m.update()
    cs = m.getConstrs()
    m.remove([cs[10], cs[2000]])
    del cs
    assert refused_update(m).errno == OUT_OF_MEMORY
    # The library still holds every row; kept rows keep their positions.
    states = [c._rowno for c in m.getConstrs()]
    assert [i for i, s in enumerate(states) if s != i] == [10, 2000]
    assert (states[10], states[2000]) == (-2, -2)
    m.update()
    assert [c.ConstrName for c in m.getConstrs()] == \
        [f"r{i}" for i in range(N) if i not in (10, 2000)]
    m.dispose()


def test_handles_of_a_replaced_class_are_kept(env, monkeypatch):
    class Mine(vz.Constr):
        pass

    m = vz.Model(env=env)
    x = chain(m)
    monkeypatch.setattr(vz, "Constr", Mine)
    add_rows(m, x, "addConstr")
    m.update()
    assert all(type(c) is Mine for c in m.getConstrs())
    m.dispose()


def test_add_vars_keeps_its_order_without_a_second_table(env):
    n = 20000

    def handles():
        m = vz.Model(env=env)
        return m, [m.addVar() for _ in range(n)]

    def tuple_dict():
        m = vz.Model(env=env)
        return m, m.addVars(n)

    def plain():
        return dict.fromkeys(range(n))

    base, (m1, _) = retained(handles)
    own, (m2, td) = retained(tuple_dict)
    table, _ = retained(plain)
    # Beyond the handles (with their list) and a dictionary of the keys,
    # the result holds its order only: a list slot per key.
    assert own - base - table < 16 * n
    # The order as recorded: key i at position i, then moved by a store.
    del td[5]
    td.update({5: "back"})
    assert list(td._keys_internal())[:7] == [0, 1, 2, 3, 4, 5, 6]
    td[3] = "stored"
    assert list(td._keys_internal())[-1] == 3
    assert td._tupledict__pos == {**{k: k for k in range(n)}, 3: n}
    m1.dispose()
    m2.dispose()


def test_an_adopted_model_makes_its_row_handles_when_asked():
    from solvermodel import SolverModel
    s = SolverModel(10, N)  # rows c_i: x_{i%10} + x_{(i+1)%10} <= 4 + i
    m = vz.Model(cmodel=s.capsule)
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        m._Model__setup()
        gc.collect()
        grown = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert grown < 16 * N
    a, b = m.getConstrs(), m.getConstrs()
    assert all(x is y for x, y in zip(a, b))
    assert [c._rowno for c in a] == list(range(N)) and all(c._cmodel is m._cmodel for c in a)
    assert [c.ConstrName for c in a] == [f"c{i}" for i in range(N)]
    del a, b
    assert m.getAttr("RHS") == [4.0 + i for i in range(N)]
    m.dispose()
    lib.VRXfreeenv(s.env)


def test_handles_made_again_are_released_by_the_next_update(env):
    m = vz.Model(env=env)
    x, z = xz = chain(m)
    add_rows(m, xz, "addConstr")
    m.optimize()
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        cs = m.getConstrs()
        pis = [c.Pi for c in cs]
        del cs
        gc.collect()
        made = tracemalloc.get_traced_memory()[0] - before
        m.update()
        gc.collect()
        left = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert pis == pytest.approx([i + 1.0 for i in range(N)])  # x_i's cost, see above
    assert made > 100 * N and left - 24 * N < 16 * N  # the list of Pi values stays
    assert [c.ConstrName for c in m.getConstrs()[:3]] == ["r0", "r1", "r2"]
    m.dispose()
