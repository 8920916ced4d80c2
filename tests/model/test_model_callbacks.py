"""Model.optimize with a user callback: the entry point, the per-call state
of CallbackClass, and cbGet, cbGetSolution and cbGetNodeRel.

Models are built through the library and adopted; optima worked out by hand."""
import sys
import threading

import pytest
import vivazade as vz
from vivazade import VRX

import storelib
from cblib import IN_PROGRESS
from cbmodel import expect_error, mip, other, vz_ptr  # noqa: F401
from solvermodel import SolverModel
from storelib import lib

CB = VRX.Callback


def test_events_and_values_against_the_optimum(mip):
    x, y = mip.getVars()
    seen = {"where": [], "sol": [], "obj": [], "rel": None, "mip": []}

    def cb(model, where):
        assert model is mip
        seen["where"].append(where)
        if where == CB.MIPSOL:
            seen["sol"].append(model.cbGetSolution([x, y]))
            seen["obj"].append(model.cbGet(CB.MIPSOL_OBJ))
        elif where == CB.MIPNODE:
            seen["rel"] = model.cbGetNodeRel([x, y])
            seen["status"] = model.cbGet(CB.MIPNODE_STATUS)
        elif where == CB.MIP:
            seen["mip"].append((model.cbGet(CB.MIP_OBJBST), model.cbGet(CB.MIP_OBJBND)))
        assert model.cbGet(CB.RUNTIME) >= 0.0

    mip.optimize(cb)
    assert mip.ObjVal == pytest.approx(20.0)
    assert seen["rel"] == pytest.approx([3.0, 1.5]) and seen["status"] == VRX.OPTIMAL
    assert seen["obj"][-1] == pytest.approx(mip.ObjVal)
    assert seen["sol"][-1] == pytest.approx([4.0, 0.0])
    assert {CB.MIPNODE, CB.MIPSOL} <= set(seen["where"])
    for bst, bnd in seen["mip"]:
        assert bst <= 20.0 + 1e-9 <= bnd + 2e-9
    assert isinstance(mip._callback, vz.CallbackClass)
    assert mip._callback._cbdata is None  # the call ended


def test_solution_shapes_and_the_per_call_cache(mip):
    x, y = mip.getVars()
    out = {}

    def cb(model, where):
        if where != CB.MIPSOL or out:
            return
        out["var"] = model.cbGetSolution(x)
        out["list"] = model.cbGetSolution([y, x])
        cache = model._callback._sol
        out["tuple"] = model.cbGetSolution((x, y))
        out["same cache"] = model._callback._sol is cache
        out["dict"] = model.cbGetSolution({"a": x, ("b", 1): y})
        out["tuplelist"] = model.cbGetSolution(vz.tuplelist([x]))
        out["empty"] = (model.cbGetSolution([]), model.cbGetSolution({}))
        model._callback._sol = [11.0, 12.0]  # later queries of the call read the cache
        out["cached"] = model.cbGetSolution([x, y])
        out["raw"] = cache

    mip.optimize(cb)
    raw = out["raw"]
    assert isinstance(out["var"], float) and out["var"] == raw[0]
    assert out["list"] == [raw[1], raw[0]] and out["tuple"] == raw
    assert out["same cache"]
    assert isinstance(out["dict"], vz.tupledict) and out["dict"] == {"a": raw[0], ("b", 1): raw[1]}
    assert list(out["dict"]) == ["a", ("b", 1)]
    assert out["tuplelist"] == [raw[0]]
    assert out["empty"][0] == [] and isinstance(out["empty"][1], vz.tupledict) and not out["empty"][1]
    assert out["cached"] == [11.0, 12.0]


def test_where_errors_and_refusals(mip, other):
    x, y = mip.getVars()
    errors = []

    def cb(model, where):
        if where == CB.MIPNODE and not errors:
            for fn, code, text in [
                (lambda: model.cbGetSolution(x), VRX.ERROR_CALLBACK, "where != VRX.Callback.MIPSOL"),
                (lambda: model.cbGet(CB.MIPNODE_REL), 0, "Array data requested from cbGet()"),
                (lambda: model.cbGet(CB.MIPNODE_BRVAR), VRX.ERROR_DATA_NOT_AVAILABLE, "Callback error"),
                (lambda: model.cbGet(CB.SPX_ITRCNT), VRX.ERROR_CALLBACK, "Callback error"),
                (lambda: model.cbGetNodeRel(other.getVars()[0]), 0, "Variable not in model"),
                (lambda: model.cbGetNodeRel([x, other.getVars()[1]]), 0, "Variable not in model"),
            ]:
                expect_error(fn, code, text)
                errors.append(code)
            with pytest.raises(vz.VelrixError) as e:
                model.cbGet(4242)
            errors.append(e.value.errno)
        if where == CB.MIPSOL:
            expect_error(lambda: model.cbGetNodeRel(x), VRX.ERROR_CALLBACK,
                         "where != VRX.Callback.MIPNODE")

    mip.optimize(cb)
    assert len(errors) == 7 and errors[-1] == VRX.ERROR_INVALID_ARGUMENT
    assert mip.ObjVal == pytest.approx(20.0)


def test_methods_outside_a_callback(mip):
    x = mip.getVars()[0]
    mip.optimize(lambda m, w: None)
    for fn in (lambda: mip.cbGet(CB.RUNTIME), lambda: mip.cbGetSolution(x),
               lambda: mip.cbGetNodeRel([x])):
        expect_error(fn, VRX.ERROR_CALLBACK, "Callback method called outside a callback")
    mip.optimize()
    assert mip._callback is None
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute '_cbdata'"):
        mip.cbGet(CB.RUNTIME)


def test_callback_argument_must_be_callable(mip):
    mip.optimize(lambda m, w: None)
    kept = mip._callback
    expect_error(lambda: mip.optimize(42), -1, "Callback argument must be a callable")
    assert mip._callback is kept


def test_exception_in_the_callback_is_reported_and_the_solve_goes_on(mip, monkeypatch, capsys):
    hooked = []
    monkeypatch.setattr(sys, "unraisablehook", lambda u: hooked.append((u.exc_type, u.object)))

    def cb(model, where):
        raise ValueError("from the callback")

    mip.optimize(cb)
    assert mip.ObjVal == pytest.approx(20.0)
    assert hooked and all(h == (ValueError, "vivazade.callbackstub") for h in hooked)
    assert "from the callback" in capsys.readouterr().err
    assert mip._callback._cbdata is None


def test_terminate_reads_and_changes_inside_a_callback(mip):
    x = mip.getVars()[0]
    seen = []

    def cb(model, where):
        if not seen:
            seen.append(model.NumVars)
            seen.append(str(x))
            cptr = storelib.c_void_p(vz_ptr(model))
            seen.append(lib.VRXaddvar(cptr, 0, None, None, 0.0, 0.0, 1.0, b"C", None))
            lib.VRXterminate(cptr)

    mip.optimize(cb)
    assert seen[0] == 2 and "Var" in seen[1] and seen[2] == IN_PROGRESS
    assert mip.Status == VRX.INTERRUPTED


def test_another_python_thread_runs_during_the_callback(mip):
    ran = threading.Event()
    waited = []
    helper = threading.Thread(target=ran.set)

    def cb(model, where):
        if not waited:
            helper.start()
            waited.append(ran.wait(30))

    mip.optimize(cb)
    helper.join()
    assert waited == [True] and mip.ObjVal == pytest.approx(20.0)


def test_text_items_come_back_as_str(mip):
    lib.VRXsetintparam(lib.VRXgetenv(storelib.c_void_p(vz_ptr(mip))), b"OutputFlag", 1)
    lib.VRXsetintparam(lib.VRXgetenv(storelib.c_void_p(vz_ptr(mip))), b"LogToConsole", 0)
    lines = []
    mip.optimize(lambda m, w: lines.append(m.cbGet(CB.MSG_STRING)) if w == CB.MESSAGE else None)
    assert lines and all(isinstance(s, str) and s.endswith("\n") for s in lines)


def test_compute_iis_with_a_callback():
    """x + y >= 5 against x + y <= 3: the IIS is the two rows."""
    sm = SolverModel(2)
    sm.add_row([(0, 1.0), (1, 1.0)], sense=b">", rhs=5.0)
    sm.add_row([(0, 1.0), (1, 1.0)], rhs=3.0)
    lib.VRXsetintparam(lib.VRXgetenv(sm.ptr), b"OutputFlag", 0)
    sm.update()
    m = vz.Model(cmodel=sm.capsule)
    try:
        seen = []
        m.computeIIS(lambda model, where: seen.append(
            (where, model.cbGet(CB.IIS_CONSTRMAX)) if where == CB.IIS else where))
        assert seen[-1] == (CB.IIS, 2)
        assert m.getAttr("IISConstr", m.getConstrs()) == [1, 1]
        assert m._callback._cbdata is None
    finally:
        m.dispose()
        lib.VRXfreeenv(sm.env)


def test_failed_solve_with_a_callback_raises_its_text_and_removes_it(mip):
    """computeIIS of a feasible model fails; the callback is gone afterwards."""
    calls = []
    with pytest.raises(vz.VelrixError) as e:
        mip.computeIIS(lambda model, where: calls.append(where))
    assert e.value.errno == VRX.ERROR_IIS_NOT_INFEASIBLE and "feasible" in e.value.message
    before = len(calls)
    assert lib.VRXoptimize(storelib.c_void_p(vz_ptr(mip))) == 0  # no callback registered now
    assert len(calls) == before and mip.ObjVal == pytest.approx(20.0)


def test_concurrent_solve_calls_back_on_the_calling_thread(mip):
    for k in (0, 1):
        e = mip.getConcurrentEnv(k)
        e.setParam("OutputFlag", 0)
        e.setParam("Seed", k)
    threads, objs = set(), []

    def cb(model, where):
        threads.add(threading.get_ident())
        if where == CB.MIPSOL:
            objs.append(model.cbGet(CB.MIPSOL_OBJ))

    mip.optimize(cb)
    assert threads == {threading.get_ident()}
    assert objs and max(objs) == pytest.approx(mip.ObjVal) == pytest.approx(20.0)
