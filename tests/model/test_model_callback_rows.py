"""Callback writes from Python: cbLazy, cbCut, cbSetSolution, cbUseSolution,
cbProceed and cbStopOneMultiObj.

Models are built through the library and adopted; optima worked out by hand."""
import itertools
import math
import random

import pytest
import vivazade as vz
from vivazade import VRX

from solvermodel import SolverModel
from storelib import lib
from cbmodel import expect_error, mip, other  # noqa: F401

CB = VRX.Callback


@pytest.mark.parametrize("where, form", [(CB.MIPSOL, "temp"), (CB.MIPNODE, "sides")])
def test_lazy_row_binds(mip, where, form):
    """x <= 2 as a lazy row: (2, 2) with 18 replaces (4, 0) with 20."""
    x, y = mip.getVars()
    added = []

    def cb(model, w):
        if w == where and not added:
            value = model.cbGetSolution(x) if w == CB.MIPSOL else model.cbGetNodeRel(x)
            if value > 2 + 1e-6:
                model.cbLazy(x <= 2) if form == "temp" else model.cbLazy(x, "<=", 2)
                added.append(value)

    mip.optimize(cb)
    assert added and mip.ObjVal == pytest.approx(18.0)
    assert [x.X, y.X] == pytest.approx([2.0, 2.0])


def test_cut_sends_the_row_with_the_constant_moved(mip):
    """cbCut(x + y + 2, "<=", 5) is x + y <= 3: the root relaxation becomes
    max 5x + 4y there, (3, 0) with 15 (an invalid cut, so the optimum drops
    to 15 as well)."""
    x, y = mip.getVars()
    nodes = []

    def cb(model, w):
        if w == CB.MIPNODE:
            nodes.append((model.cbGetNodeRel([x, y]), model.cbGet(CB.MIPNODE_OBJBND)))
            if len(nodes) == 1:
                model.cbCut(x + y + 2, "<=", 5)

    mip.optimize(cb)
    assert nodes[0] == (pytest.approx([3.0, 1.5]), pytest.approx(21.0))
    assert nodes[1] == (pytest.approx([3.0, 0.0]), pytest.approx(15.0))
    assert mip.ObjVal == pytest.approx(15.0)


def test_valid_cut_raises_the_bound_only(mip):
    x, y = mip.getVars()
    bounds = []

    def cb(model, w):
        if w == CB.MIPNODE:
            bounds.append(model.cbGet(CB.MIPNODE_OBJBND))
            rel = model.cbGetNodeRel([x, y])
            if rel[0] + rel[1] > 4 + 1e-6:
                model.cbCut(x + y <= 4)
            model.cbProceed()

    mip.optimize(cb)
    assert bounds == [pytest.approx(21.0)]  # proceeded: no second round
    assert mip.ObjVal == pytest.approx(20.0)


def test_row_refusals(mip, other):
    x, y = mip.getVars()
    z = other.getVars()[0]
    seen = []

    def cb(model, w):
        if w == CB.MIPNODE and not seen:
            expect_error(lambda: model.cbLazy(x + z <= 1), 0, "Variable not in model")
            with pytest.raises(TypeError, match="Cannot convert vivazade.QuadExpr to vivazade.LinExpr"):
                model.cbCut(x * x, "<=", 1)
            with pytest.raises(TypeError, match="Cannot convert"):
                model._cbCutOrLazy("x", "<", True)
            expect_error(lambda: model.cbLazy(x, "!", 1), VRX.ERROR_INVALID_ARGUMENT,
                         "Invalid sense of a callback row: !")
            expect_error(lambda: model.cbSetSolution(z, 1.0), 0, "Variable not in model")
            assert model._callback._setsol[0] == VRX.UNDEFINED  # made before the refusal
            model._callback._setsol = None
            expect_error(lambda: model.cbStopOneMultiObj(0), VRX.ERROR_INVALID_ARGUMENT,
                         "No multi-objective optimization is running")
            seen.append(1)
        if w == CB.MIPSOL:
            expect_error(lambda: model.cbCut(x <= 9), VRX.ERROR_CALLBACK, "where != VRX.Callback.MIPNODE")
        if w == CB.MIP:
            expect_error(lambda: model.cbLazy(x <= 9), VRX.ERROR_CALLBACK,
                         "where != VRX.Callback.MIPNODE or VRX.Callback.MIPSOL")
        if w not in (CB.MIP, CB.MIPNODE, CB.MIPSOL):
            expect_error(lambda: model.cbSetSolution(x, 1.0), VRX.ERROR_CALLBACK,
                         "where != VRX.Callback.MIP, VRX.Callback.MIPNODE, or VRX.Callback.MIPSOL")

    mip.optimize(cb)
    assert seen and mip.ObjVal == pytest.approx(20.0)
    for fn in (lambda: mip.cbLazy(x <= 1), lambda: mip.cbSetSolution(x, 1), mip.cbProceed,
               mip.cbUseSolution):
        expect_error(fn, VRX.ERROR_CALLBACK, "Callback method called outside a callback")


def test_pending_solution_stores(mip):
    x, y = mip.getVars()
    out = {}

    def cb(model, w):
        if w != CB.MIPNODE or out:
            return
        model.cbSetSolution(x, 1.0)
        model.cbSetSolution(y, 2.0)
        out["two"] = list(model._callback._setsol)
        model.cbSetSolution([x, y], [3, 4, 5])
        out["extra ignored"] = list(model._callback._setsol)
        with pytest.raises(IndexError):
            model.cbSetSolution([y, x], [6])
        out["partial"] = list(model._callback._setsol)
        model.cbSetSolution({"a": x}, {"a": 7.5})
        out["dict"] = list(model._callback._setsol)
        model._callback._setsol = None  # nothing handed over
        out["use none"] = model.cbUseSolution()

    mip.optimize(cb)
    assert out["two"] == [1.0, 2.0]
    assert out["extra ignored"] == [3, 4]
    assert out["partial"] == [3, 6]
    assert out["dict"] == [7.5, 6]
    assert out["use none"] is None


def test_proposed_solutions(mip):
    """At the root: (4, 0) is the optimum, 20; x = 2 alone is completed to
    (2, 2) with 18; (5, 5) breaks both rows: the no-solution value."""
    x, y = mip.getVars()
    out = {}

    def cb(model, w):
        if w == CB.MIPNODE and not out:
            model.cbSetSolution(x, 4.0)
            out["setsol"] = list(model._callback._setsol)
            model.cbSetSolution(y, 0)
            out["full"] = model.cbUseSolution()
            out["again"] = model.cbUseSolution()
            model.cbSetSolution(x, 2.0)
            out["partial"] = model.cbUseSolution()
            model.cbSetSolution([x, y], [5, 5])  # handed over when the function returns

    mip.optimize(cb)
    assert out["setsol"] == [4.0, VRX.UNDEFINED]
    assert out["full"] == pytest.approx(20.0) and out["again"] is None
    assert out["partial"] == pytest.approx(18.0)
    assert mip.ObjVal == pytest.approx(20.0) and mip.SolCount >= 1


def test_tsp_with_cblazy():
    from test_callback_rows import components, held_karp  # the library test's helpers
    n = 11
    rnd = random.Random(8)
    pts = [(rnd.random() * 100, rnd.random() * 100) for _ in range(n)]
    d = [[round(math.dist(p, q)) for q in pts] for p in pts]
    pairs = list(itertools.combinations(range(n), 2))
    sm = SolverModel(0)
    for i, j in pairs:
        assert lib.VRXaddvar(sm.ptr, 0, None, None, float(d[i][j]), 0.0, 1.0, b"B", None) == 0
    for v in range(n):
        sm.add_row([(k, 1.0) for k, p in enumerate(pairs) if v in p], sense=b"=", rhs=2.0)
    lib.VRXsetintparam(lib.VRXgetenv(sm.ptr), b"OutputFlag", 0)
    sm.update()
    m = vz.Model(cmodel=sm.capsule)
    try:
        x = dict(zip(pairs, m.getVars()))

        def cb(model, w):
            if w != CB.MIPSOL:
                return
            vals = model.cbGetSolution(x)
            edges = [p for p, v in vals.items() if v > 0.5]
            for comp in components(n, edges):
                if len(comp) < n:
                    inside = [x[p] for p in itertools.combinations(sorted(comp), 2)]
                    model.cbLazy(vz.quicksum(inside) <= len(comp) - 1)

        m.optimize(cb)
        tour = [p for p, v in x.items() if v.X > 0.5]
        assert len(tour) == n and len(components(n, tour)) == 1
        assert m.ObjVal == pytest.approx(held_karp(d))
    finally:
        m.dispose()
        lib.VRXfreeenv(sm.env)


def test_lazy_row_on_a_model_built_with_addvar():
    """The small MIP built by addVar/addConstr: x <= 2 as a lazy row turns
    the optimum (4, 0) with 20 into (2, 2) with 18."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    try:
        x = m.addVar(vtype="I", ub=10, obj=5)
        y = m.addVar(vtype="I", ub=10, obj=4)
        m.addConstr(6 * x + 4 * y <= 24)
        m.addConstr(x + 2 * y <= 6)
        m.ModelSense = -1

        def cb(model, where):
            if where == CB.MIPSOL and model.cbGetSolution(x) > 2.5:
                model.cbLazy(x <= 2)

        m.optimize(cb)
        assert (m.ObjVal, x.X, y.X) == (pytest.approx(18.0), pytest.approx(2.0), pytest.approx(2.0))
        m.optimize()  # the stored model never got the row
        assert m.ObjVal == pytest.approx(20.0) and m.NumConstrs == 2
    finally:
        m.dispose()
        env.dispose()


@pytest.mark.parametrize("stop_at", [CB.POLLING, CB.MIPSOL])
def test_stopped_between_lazy_runs_the_result_is_what_the_rows_admit(stop_at):
    """The small MIP with (2, 2) proposed at the root and x <= 2 added lazily
    when (4, 0) shows up; terminate at the next POLLING (the start of the
    run with the row, or sooner), or at once in that MIPSOL call.  What the
    solve keeps is (2, 2) with 18, its slacks those of (2, 2): never the
    cut-off (4, 0)."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    try:
        x = m.addVar(vtype="I", ub=10, obj=5)
        y = m.addVar(vtype="I", ub=10, obj=4)
        c1 = m.addConstr(6 * x + 4 * y <= 24)
        c2 = m.addConstr(x + 2 * y <= 6)
        m.ModelSense = -1
        seen = {}

        def cb(model, where):
            if where == CB.MIPNODE and "proposed" not in seen:
                model.cbSetSolution([x, y], [2, 2])
                seen["proposed"] = model.cbUseSolution()
            elif where == CB.MIPSOL and model.cbGetSolution(x) > 2.5:
                model.cbLazy(x <= 2)
                seen["lazy"] = True
                if stop_at == CB.MIPSOL:
                    model.terminate()
            elif where == CB.POLLING and seen.get("lazy"):
                model.terminate()

        m.optimize(cb)
        assert seen == {"proposed": pytest.approx(18.0), "lazy": True}
        assert m.Status == VRX.INTERRUPTED and m.SolCount >= 1
        assert (m.ObjVal, x.X, y.X) == (pytest.approx(18.0), pytest.approx(2.0), pytest.approx(2.0))
        assert (c1.Slack, c2.Slack) == (pytest.approx(4.0), pytest.approx(0.0))
    finally:
        m.dispose()
        env.dispose()


def test_stop_one_multiobj_at_multiobj_ends_the_running_pass():
    """Three objectives by priority: max x0, then the least total slack of a
    4 x 30 market split (rows sum(a_rj x_j) + s+_r - s-_r = half the row's
    sum: hours of branch and bound), then max x1.  The callback stops the
    second objective's pass at its first MULTIOBJ report: that pass does no
    more steps, the third pass runs on what the second kept, and the first
    objective's optimum x0 = 1 holds throughout."""
    rnd = random.Random(5)
    rows, n = 4, 30
    a = [[rnd.randint(0, 99) for _ in range(n)] for _ in range(rows)]
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.TimeLimit = 120  # without the stop the solve ends here, not optimal
    x = m.addVars(n, vtype=VRX.BINARY)
    sp, sm = m.addVars(rows), m.addVars(rows)
    for r in range(rows):
        m.addConstr(vz.quicksum(a[r][j] * x[j] for j in range(n)) + sp[r] - sm[r] == sum(a[r]) // 2)
    m.setObjectiveN(x[0] + 0, 0, priority=3, weight=-1)
    m.setObjectiveN(vz.quicksum(sp[r] + sm[r] for r in range(rows)), 1, priority=2)
    m.setObjectiveN(x[1] + 0, 2, priority=1, weight=-1)
    events = []  # (where, passes done when it came)

    def cb(model, where):
        if where == CB.MULTIOBJ:
            done = model.cbGet(CB.MULTIOBJ_OBJCNT)
            if done == 1 and ("stop",) not in events:
                model.cbStopOneMultiObj(1)
                events.append(("stop",))
            events.append((where, done))
        elif where == CB.MIP:
            passes = [e[1] for e in events if e[0] == CB.MULTIOBJ]
            events.append((where, passes[-1] if passes else 0))

    m.optimize(cb)
    assert m.Status == VRX.OPTIMAL
    stop = events.index(("stop",))
    # after the stop, no step of the second pass: the next report is its end
    assert events[stop + 1] == (CB.MULTIOBJ, 1)
    assert all(e != (CB.MIP, 1) for e in events[stop + 1:])
    assert (CB.MULTIOBJ, 2) in events and events[-1] == (CB.MULTIOBJ, 3)
    assert x[0].X == pytest.approx(1.0)
    for r in range(rows):  # the rows hold at the answer
        lhs = sum(a[r][j] * x[j].X for j in range(n)) + sp[r].X - sm[r].X
        assert lhs == pytest.approx(sum(a[r]) // 2, abs=1e-6)
    m.dispose()


@pytest.mark.parametrize("call", [
    lambda m, x: m.cbGet(CB.RUNTIME),
    lambda m, x: m.cbGetSolution(x),
    lambda m, x: m.cbGetNodeRel(x),
    lambda m, x: m.cbSetSolution(x, 1.0),
    lambda m, x: m.cbUseSolution(),
    lambda m, x: m.cbCut(x <= 1),
    lambda m, x: m.cbLazy(x <= 1),
    lambda m, x: m.cbProceed(),
    lambda m, x: m.cbStopOneMultiObj(0),
], ids=["cbGet", "cbGetSolution", "cbGetNodeRel", "cbSetSolution", "cbUseSolution", "cbCut", "cbLazy",
        "cbProceed", "cbStopOneMultiObj"])
def test_callback_methods_on_a_model_that_never_had_a_callback(call):
    m = vz.Model()
    x = m.addVar(vtype=VRX.BINARY)
    m.update()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute"):
        call(m, x)
    m.dispose()
