"""Solving a Model: optimize, computeIIS, tune, reset, terminate, Ctrl-C, the
solver environments, the JSON solution and message.  Models are built in the
library by ctypes and adopted; every optimum is worked out in the test."""
import ctypes
import itertools
import json
import os
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest
import vivazade as vz
from solvermodel import capsule
from storelib import INF, add_row, dbls, ints, lib, new_env, new_model

OPTIMAL, INFEASIBLE, INTERRUPTED = 2, 3, 11
IN_PROGRESS, NOT_SUPPORTED, JOB_REJECTED, Q_NOT_PSD = 10017, 10024, 10023, 10020


class Built:
    """A library model adopted by a Model, its environment freed afterwards."""

    def __init__(self, build, cls=None, output=0):
        self.env = new_env()
        assert lib.VRXsetintparam(self.env, b"OutputFlag", output) == 0
        self.ptr = new_model(self.env)
        build(self.ptr)
        assert lib.VRXupdatemodel(self.ptr) == 0
        self.model = (cls or vz.Model)(cmodel=capsule(self.ptr.value))

    def close(self):
        self.model.dispose()
        lib.VRXfreeenv(self.env)


@pytest.fixture
def built():
    made = []

    def make(build, cls=None, output=0):
        b = Built(build, cls, output)
        made.append(b)
        return b.model

    yield make
    for b in made:
        b.close()


def var(m, lb=0.0, ub=INF, obj=0.0, vtype=b"C"):
    assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, vtype, None) == 0


def lp(m):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: optimum 2.8 at (1.6, 1.2)."""
    var(m, obj=1.0), var(m, obj=1.0)
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0) == 0
    assert add_row(m, [(0, 3.0), (1, 1.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def mip(m):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6, x, y integer >= 0."""
    var(m, obj=5.0, vtype=b"I"), var(m, obj=4.0, vtype=b"I")
    assert add_row(m, [(0, 6.0), (1, 4.0)], b"<", 24.0) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 6.0) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0


def hard_mip(m, cols=36):
    """A market split system with deviation columns: min the total deviation
    of four equality knapsack rows over binaries.  x = 0 with the deviations
    at the right-hand sides is given as a start, so an incumbent exists at
    once, while proving the optimum takes far longer than any test waits."""
    import random
    rnd = random.Random(11)
    for _ in range(cols):
        var(m, 0.0, 1.0, vtype=b"B")
    starts = [0.0] * cols
    for r in range(4):
        a = [rnd.randint(0, 99) for _ in range(cols)]
        b = float(sum(a) // 2)
        var(m, obj=1.0), var(m, obj=1.0)
        p, n = cols + 2 * r, cols + 2 * r + 1
        assert add_row(m, list(enumerate(map(float, a))) + [(p, 1.0), (n, -1.0)], b"=", b) == 0
        starts += [b, 0.0]
    assert lib.VRXupdatemodel(m) == 0
    k = len(starts)
    assert lib.VRXsetdblattrlist(m, b"Start", k, ints(*range(k)), dbls(*starts)) == 0
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", 60.0) == 0


lib.VRXsetdblparam.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_double]


def test_lp_solved_and_read_back(built):
    m = built(lp)
    assert m.optimize() is None
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(2.8)
    assert m.getAttr("X", m.getVars()) == pytest.approx([1.6, 1.2])


def test_mip_solved_and_read_back(built):
    m = built(mip)
    best = max(5 * x + 4 * y for x, y in itertools.product(range(7), repeat=2)
               if 6 * x + 4 * y <= 24 and x + 2 * y <= 6)
    m.optimize()
    assert (m.Status, m.ObjVal) == (OPTIMAL, pytest.approx(best))
    assert m.getAttr("X", m.getVars()) == pytest.approx([4.0, 0.0])


def test_failing_solve_raises_the_solver_text(built):
    def with_qconstr(m):  # x^2 >= 1: not convex
        var(m)
        assert lib.VRXaddqconstr(m, 0, None, None, 1, ints(0), ints(0), dbls(1.0), b">", 1.0,
                                 None) == 0
    m = built(with_qconstr)
    with pytest.raises(vz.VelrixError) as e:
        m.optimize()
    assert e.value.errno == Q_NOT_PSD and str(e.value).startswith("Q matrix isn't Positive Semi-Definite: ")
    assert "quadratic" in str(e.value)


@pytest.mark.parametrize("callback, errno, text", [
    (42, -1, "Callback argument must be a callable"),
])
def test_callback_argument_is_refused_after_the_update(built, callback, errno, text):
    m = built(lp)
    m._callback = "before"
    var(lib_model(m))  # pending until the update
    with pytest.raises(vz.VelrixError) as e:
        m.optimize(callback)
    assert (e.value.errno, str(e.value)) == (errno, text)
    assert m.NumVars == 3  # updated
    assert m.Status == 1  # not solved
    assert m._callback == "before"
    m.optimize(None)
    assert m._callback is None and m.Status == OPTIMAL


def lib_model(m):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    return ctypes.c_void_p(get(m._cmodel, None))


def run_in_thread(fn):
    out = {}

    def body():
        try:
            out["result"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            out["error"] = e
    t = threading.Thread(target=body)
    t.start()
    return t, out


def solving(m):
    """Whether the model is in its solve: a change that changes nothing is refused."""
    return lib.VRXchgcoeffs(lib_model(m), 0, None, None, None) == IN_PROGRESS


def wait_until_solving(m):
    """Waits until the model is in its solve (its changes refused)."""
    for _ in range(2000):
        if solving(m):
            return
        time.sleep(0.005)
    raise AssertionError("the solve did not start")


def test_other_threads_run_and_terminate_keeps_the_incumbent(built):
    m = built(hard_mip)
    ticks = [0]
    stop = threading.Event()

    def count():
        while not stop.is_set():
            ticks[0] += 1
            time.sleep(0.001)
    counter = threading.Thread(target=count)
    counter.start()
    solver, out = run_in_thread(m.optimize)
    wait_until_solving(m)
    seen = ticks[0]
    while ticks[0] - seen <= 10 and solver.is_alive():  # the solve alone ends at its time limit
        time.sleep(0.01)
    advanced_while_solving = solving(m)
    m.terminate()
    solver.join(60)
    stop.set()
    counter.join()
    assert not solver.is_alive() and "error" not in out
    assert advanced_while_solving  # the counter ran while the solve held no lock
    assert m.Status == INTERRUPTED
    assert m.SolCount >= 1 and m.ObjVal >= 0.0  # the start (or better) is kept


def test_busy_model_refuses_changes_and_solves_from_another_thread(built):
    m = built(hard_mip)
    solver, out = run_in_thread(m.optimize)
    wait_until_solving(m)
    try:
        m.update()  # nothing pending: served
        m.remove(m.getVars()[0])
        refusals = {}
        for name, call in [("update", m.update), ("optimize", m.optimize),
                           ("computeIIS", m.computeIIS), ("tune", m.tune),
                           ("optimizeBatch", m.optimizeBatch), ("dispose", m.dispose),
                           ("close", m.close)]:
            with pytest.raises(vz.VelrixError) as e:
                call()
            refusals[name] = (e.value.errno, str(e.value))
        assert set(refusals.values()) == {(IN_PROGRESS, "Optimization in progress")}
        assert m.NumVars == 44  # reads are served
        assert m._cmodel is not None
    finally:
        m.terminate()
        solver.join(60)
    assert "error" not in out and m.Status == INTERRUPTED
    m.update()  # allowed again, and the removal goes through
    assert m.NumVars == 43


@pytest.mark.parametrize("name", ["optimize", "computeIIS"])
@pytest.mark.parametrize("callback", [None, lambda model, where: None], ids=["plain", "callback"])
def test_solve_refused_by_the_library_keeps_the_callback(built, name, callback):
    """The library model solves in a library call of another thread, which
    the module does not see: the library's refusal leaves the callback."""
    m = built(hard_mip)
    m._callback = "before"
    ptr = lib_model(m)
    solver, out = run_in_thread(lambda: lib.VRXoptimize(ptr))
    wait_until_solving(m)
    try:
        with pytest.raises(vz.VelrixError) as e:
            getattr(m, name)(callback)
    finally:
        lib.VRXterminate(ptr)
        solver.join(60)
    assert out == {"result": 0} and m.Status == INTERRUPTED
    assert e.value.errno == IN_PROGRESS and "being optimized" in str(e.value)
    assert m._callback == "before"


def test_ctrl_c_stops_the_solve_and_the_script_goes_on(tmp_path):
    script = tmp_path / "ctrlc.py"
    here = os.path.dirname(__file__)
    script.write_text(textwrap.dedent(f"""
        import os, signal, sys, threading, time
        sys.path[:0] = [{os.path.join(here, '..', 'libvelrix')!r},
                        {os.path.join(here, '..', 'elements')!r}, {here!r}]
        import vivazade as vz
        from test_solve import Built, hard_mip
        b = Built(hard_mip)
        m = b.model
        CB = vz.VRX.Callback
        found = threading.Event()
        def cb(model, where):  # the search holds its incumbent (the start)
            if where == CB.MIPSOL or (where == CB.MIP and model.cbGet(CB.MIP_SOLCNT) >= 1):
                found.set()
        def interrupt():
            found.wait(60)
            os.kill(os.getpid(), signal.SIGINT)
        threading.Thread(target=interrupt, daemon=True).start()
        m.optimize(cb)
        print("status", m.Status, "solutions", m.SolCount, flush=True)
        try:
            os.kill(os.getpid(), signal.SIGINT)
            time.sleep(5)
            print("no interrupt")
        except KeyboardInterrupt:
            print("KeyboardInterrupt")
        b.close()
    """))
    keys = ("LD_PRELOAD", "ASAN_OPTIONS", "UBSAN_OPTIONS", "PYTHONMALLOC", "PATH", "HOME")
    env = {k: os.environ[k] for k in keys if k in os.environ}
    r = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                       timeout=120, env=env)
    assert r.returncode == 0, r.stderr
    first, second = r.stdout.splitlines()[:2]
    status, solutions = first.split()[1::2]
    assert int(status) == INTERRUPTED and int(solutions) >= 1  # stopped, incumbent kept
    assert second == "KeyboardInterrupt"  # the previous handler is back


class Recording(vz.Model):
    """Records each message line with the solve status at that moment."""

    def message(self, msg):
        self.__dict__.setdefault("_lines", []).append((msg, self.Status))


@pytest.mark.parametrize("args, notice", [
    ((), "Discarded solution information"),
    ((0,), "Discarded solution information"),
    ((1,), "Discarded solution information including additional information"),
    ((True,), "Discarded solution information including additional information"),
])
def test_reset_prints_its_notice_before_discarding(built, args, notice):
    m = built(lp, Recording)
    m.optimize()
    m.reset(*args)
    assert m._lines == [(notice, OPTIMAL)]  # printed while the solution was there
    assert m.Status == 1


def test_reset_prints_even_when_the_flag_is_refused(built):
    m = built(lp, Recording)
    with pytest.raises(OverflowError):
        m.reset(2 ** 40)
    assert m._lines == [("Discarded solution information including additional information", 1)]


def test_message_goes_to_the_log(built, capsys):
    m = built(lp, output=1)
    capsys.readouterr()
    m.message("first line")
    m.message("")
    assert capsys.readouterr().out == "first line\n\n"
    with pytest.raises(TypeError):
        m.message(3)
    assert capsys.readouterr().out == ""


def test_solve_log_reaches_stdout_and_the_logger(built, capsys, caplog):
    import logging
    caplog.set_level(logging.INFO, logger="vivazade")
    m = built(hard_mip, output=1)
    assert lib.VRXsetdblparam(lib.VRXgetenv(lib_model(m)), b"TimeLimit", 0.5) == 0
    m.optimize()
    assert capsys.readouterr().out.count("\n") > 3
    assert len([r for r in caplog.records if r.name == "vivazade"]) > 3


@pytest.mark.parametrize("get, limit", [("getConcurrentEnv", 64), ("getMultiobjEnv", 1024)])
def test_solver_environments(built, get, limit):
    m = built(lp)
    with pytest.raises(vz.VelrixError) as e:
        getattr(m, get)(-1)
    assert (e.value.errno, str(e.value)) == (-1, "Environment number must be non-negative")
    assert getattr(m, get)(limit) is None
    env = getattr(m, get)(1)
    assert isinstance(env, vz.Env) and env._cenv is not None and env._user is False
    env.setParam("Method", 1)
    discard = "discardConcurrentEnvs" if get == "getConcurrentEnv" else "discardMultiobjEnvs"
    assert getattr(m, discard)() is None
    assert env._cenv is None
    with pytest.raises(vz.VelrixError) as e:
        env.setParam("Method", 0)
    assert (e.value.errno, str(e.value)) == (-1, "Invalid Environment")
    kept = getattr(m, get)(0)
    m.optimize()  # solved with the environments in force
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(2.8)
    m.dispose()
    assert kept._cenv is None


@pytest.mark.parametrize("get, discard", [("getConcurrentEnv", "discardConcurrentEnvs"),
                                          ("getMultiobjEnv", "discardMultiobjEnvs")])
def test_asking_for_an_environment_in_a_loop_does_not_grow(built, get, discard):
    """Each call hands out an Env object, dropped at once here; the model
    keeps track of it weakly.  Gone ones are not kept: the weak references
    alive stay as many after 400 calls as after 40, and a discard still
    reaches the Env objects kept."""
    import gc
    import weakref
    m = built(lp)

    def weakrefs():
        gc.collect()
        return sum(1 for o in gc.get_objects() if type(o) is weakref.ref)

    for _ in range(40):
        getattr(m, get)(0).setParam("Method", 1)
    before = weakrefs()
    for _ in range(400):
        getattr(m, get)(0).setParam("Method", 1)
    assert weakrefs() - before < 20
    kept = getattr(m, get)(0)
    getattr(m, discard)()
    assert kept._cenv is None


def test_json_solution(built):
    m = built(lp)
    with pytest.raises(vz.VelrixError) as e:
        m.getJSONSolution()
    assert e.value.errno == 10005
    m.optimize()
    text = m.getJSONSolution()
    assert isinstance(text, str)
    assert json.loads(text)  # well-formed, not empty


def test_singular_vectors(built):
    m = built(lambda p: var(p))
    assert m.singularVectors() == ([], [])
    m2 = built(lp)
    with pytest.raises(vz.VelrixError) as e:
        m2.singularVectors()  # not solved: no basis
    assert e.value.errno == 10005
    m2.optimize()
    # (1.6, 1.2): both columns basic, B = [[1, 2], [3, 1]]
    left, right = m2.singularVectors()
    u, s, vt = np.linalg.svd(np.array([[1.0, 2.0], [3.0, 1.0]]))
    assert abs(abs(np.dot(left, u[:, -1])) - 1.0) < 1e-12
    assert abs(abs(np.dot(right, vt[-1])) - 1.0) < 1e-12


def test_tune_and_tune_results(built):
    m = built(lp)
    assert lib.VRXsetdblparam(lib.VRXgetenv(lib_model(m)), b"TuneTimeLimit", 5.0) == 0
    m.tune()
    count = m.TuneResultCount
    assert count >= 0
    if count:
        m.getTuneResult(0)
    with pytest.raises(vz.VelrixError):
        m.getTuneResult(count)
    with pytest.raises(TypeError):
        m.getTuneResult("0")
    with pytest.raises(OverflowError):
        m.getTuneResult(2 ** 40)


def test_batch_submission_of_a_model_without_tags_is_refused(built):
    m = built(lp)
    with pytest.raises(vz.VelrixError) as e:
        m.optimizeBatch()
    assert e.value.errno == JOB_REJECTED and "tag" in str(e.value)


def iis_lp(m):
    """x + y >= 10 with rows x <= 3 and y <= 4, and a row that does not matter."""
    var(m), var(m)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b">", 10.0) == 0
    assert add_row(m, [(0, 1.0)], b"<", 3.0) == 0
    assert add_row(m, [(1, 1.0)], b"<", 4.0) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 50.0) == 0


def test_compute_iis(built):
    m = built(iis_lp)
    m.optimize()
    assert m.Status == INFEASIBLE
    assert m.computeIIS() is None
    assert m._callback is None
    assert m.IISMinimal == 1
    assert m.getAttr("IISConstr", m.getConstrs()) == [1, 1, 1, 0]
    assert m.getAttr("IISLB", m.getVars()) == [0, 0]
    # forcing x <= 3 out leaves y <= 4 with x + y >= 10 feasible
    m.getConstrs()[1].IISConstrForce = 0
    with pytest.raises(vz.VelrixError) as e:
        m.computeIIS()
    assert e.value.errno == 10015


METHODS = [
    ("optimize", ()), ("computeIIS", ()), ("optimizeBatch", ()), ("tune", ()),
    ("getTuneResult", (0,)), ("reset", ()), ("singularVectors", ()),
    ("getConcurrentEnv", (0,)), ("getMultiobjEnv", (0,)), ("discardConcurrentEnvs", ()),
    ("discardMultiobjEnvs", ()), ("getJSONSolution", ()), ("message", ("text",)),
]


@pytest.mark.parametrize("name, args", METHODS)
def test_disposed_model_is_refused(built, name, args):
    m = built(lp)
    m.dispose()
    with pytest.raises(vz.VelrixError) as e:
        getattr(m, name)(*args)
    assert (e.value.errno, str(e.value)) == (0, "Model has already been freed")


def test_terminate_on_a_disposed_model_does_nothing(built):
    m = built(lp)
    m.dispose()
    assert m.terminate() is None


def test_help_texts(built):
    for name, _ in METHODS + [("terminate", ())]:
        doc = getattr(vz.Model, name).__doc__
        if name == "singularVectors":
            assert doc is None
            continue
        assert "ROUTINE:" in doc and "PURPOSE:" in doc and "EXAMPLE:" in doc, name
    assert "NOTES:" in vz.Model.optimize.__doc__ and "NOTES:" in vz.Model.optimizeBatch.__doc__
    assert "Optimize the model." in vz.Model.optimize.__doc__


def iis_mip(m):
    """Binaries b0..b2 with b0 + b1 + b2 >= 4 and a row that does not matter:
    the row and the three upper bounds."""
    for _ in range(3):
        var(m, 0.0, 1.0, vtype=b"B")
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 1.0) == 0
    assert add_row(m, [(0, 1.0), (1, 1.0), (2, 1.0)], b">", 4.0) == 0


def test_compute_iis_of_a_mip(built):
    m = built(iis_mip)
    m.computeIIS()
    assert m.IISMinimal == 1
    assert m.getAttr("IISConstr", m.getConstrs()) == [0, 1]
    assert m.getAttr("IISUB", m.getVars()) == [1, 1, 1]
    assert m.getAttr("IISLB", m.getVars()) == [0, 0, 0]


def test_compute_iis_stopped_from_another_thread(built):
    def hard_infeasible(p):
        hard_mip(p)
        # no deviation allowed: the market split system itself, far too hard to settle
        for j in range(36, 44):
            assert lib.VRXsetdblattrelement(p, b"UB", j, 0.0) == 0
    m = built(hard_infeasible)
    worker, out = run_in_thread(m.computeIIS)
    wait_until_solving(m)
    time.sleep(0.2)
    m.terminate()
    worker.join(60)
    assert not worker.is_alive() and "error" not in out
    assert m.IISMinimal == 0
    assert sum(m.getAttr("IISConstr", m.getConstrs())) == 4  # nothing dropped yet
