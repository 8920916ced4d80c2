"""The size of a thread's HiGHS pool follows each solve's Threads setting:
0 is HiGHS's own count whatever an earlier model on the thread asked, a
change of setting costs one pool start, a concurrent LP's simplex runs
start no worker, and the pools work where HiGHS starts its workers itself.
The pool code reads HiGHS's private scheduler: it names the HiGHS version
it was written for."""
import ctypes
import pathlib
import re
import threading
import tomllib

import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS

pytestmark = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
if TEST_HOOKS:
    lib.vrx_pool_starts_test.restype = ctypes.c_long
    lib.vrx_pool_threads_test.restype = ctypes.c_long
    lib.vrx_pool_highs_test.restype = ctypes.c_long


def path_mip(threads, n=30, vtype=VRX.INTEGER, **params):
    """max sum x_j, x_j + x_{j+1} <= 1, x integer >= 0: n / 2 (the pairs
    (x_1, x_2), (x_3, x_4), ... bound it; 1, 0, 1, ... meets it; so does the
    LP relaxation).  Its answer and the size of the solving thread's pool
    after it."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.Threads = threads
    for name, value in params.items():
        m.setParam(name, value)
    x = m.addVars(n, vtype=vtype)
    for j in range(n - 1):
        m.addConstr(x[j] + x[j + 1] <= 1)
    m.setObjective(x.sum(), VRX.MAXIMIZE)
    m.optimize()
    out = (m.Status, m.ObjVal, lib.vrx_pool_size_test())
    m.dispose()
    return out


def on_a_fresh_thread(fn):
    out = {}

    def body():
        try:
            out["value"] = fn()
        except BaseException as e:  # reported on the test's thread
            out["error"] = e

    t = threading.Thread(target=body)
    t.start()
    t.join()
    if "error" in out:
        raise out["error"]
    return out["value"]


def own_count():
    """The pool a default solve gets on a thread that had none."""
    status, obj, size = on_a_fresh_thread(lambda: path_mip(0))
    assert (status, obj) == (2, 15)
    return size


@pytest.mark.parametrize("earlier", [1, 2, 3, 9])
def test_threads_0_is_highs_own_count_after_another_setting(earlier):
    own = own_count()
    assert own >= 1

    def solves():
        return [path_mip(earlier), path_mip(0), path_mip(earlier), path_mip(0)]

    got = on_a_fresh_thread(solves)
    assert [g[:2] for g in got] == [(2, 15)] * 4
    assert [g[2] for g in got] == [earlier, own, earlier, own]


def test_threads_0_lps_start_no_worker_and_take_the_pool_they_find():
    """HiGHS's simplex works in the solving thread alone: at Threads 0 an LP
    on a thread without a pool starts none with workers, a MIP then gets
    HiGHS's own count, and LPs after it run in that pool, not a new one."""
    own = own_count()

    def solves():
        before = lib.vrx_pool_threads_test()
        lps = [path_mip(0, vtype=VRX.CONTINUOUS) for _ in range(3)]
        lp_workers = lib.vrx_pool_threads_test() - before
        mip = path_mip(0)
        starts = lib.vrx_pool_starts_test()
        later = [path_mip(0, vtype=VRX.CONTINUOUS), path_mip(0), path_mip(0, vtype=VRX.CONTINUOUS)]
        return lps, lp_workers, mip, later, lib.vrx_pool_starts_test() - starts

    lps, lp_workers, mip, later, starts = on_a_fresh_thread(solves)
    assert all(a == (2, 15, 1) for a in lps) and lp_workers == 0
    assert mip == (2, 15, own)
    assert later == [(2, 15, own)] * 3 and starts == 0


def test_a_change_of_threads_costs_one_pool_start():
    own = own_count()
    settings = [1, 0, 0, 1, 1, 1, 0, 1, 0, 0, 3, 3, 0, 1] * 2
    size = {0: own, 1: 1, 3: 3}

    def solves():
        answers = [path_mip(settings[0])]
        before = lib.vrx_pool_starts_test()
        answers += [path_mip(s) for s in settings[1:]]
        return answers, lib.vrx_pool_starts_test() - before

    answers, starts = on_a_fresh_thread(solves)
    assert all(a[:2] == (2, 15) for a in answers)
    assert [a[2] for a in answers] == [size[s] for s in settings]
    assert starts == sum(size[a] != size[b] for a, b in zip(settings, settings[1:]))


@pytest.mark.parametrize("threads", [0, 4])
@pytest.mark.parametrize("concurrent", [3, -1], ids=["primal and dual", "dual, barrier and primal"])
def test_a_concurrent_lps_serial_runs_start_no_worker(concurrent, threads):
    """Method 3 on the LP relaxation of the path (optimum 15): HiGHS's
    simplex runs are serial and start no pool worker; only a barrier run may
    (HiGHS's HiPO barrier works in its pool, its IPX does not)."""
    own = own_count()

    def solve():
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.Method = 3
        m.Params.ConcurrentMethod = concurrent
        m.Params.Threads = threads
        x = m.addVars(30)
        for j in range(29):
            m.addConstr(x[j] + x[j + 1] <= 1)
        m.setObjective(x.sum(), VRX.MAXIMIZE)
        before = lib.vrx_pool_threads_test()
        m.optimize()
        return m.Status, m.ObjVal, lib.vrx_pool_threads_test() - before

    status, obj, started = on_a_fresh_thread(solve)
    assert (status, obj) == (2, 15)
    barrier_pool = (threads // 3 if threads else own) - 1 if concurrent == -1 else 0
    assert started <= max(barrier_pool, 0)


@pytest.mark.parametrize("threads", [0, 1, 3])
def test_pools_where_highs_starts_its_own_workers(threads):
    """The library's thread starts turned off, as on a platform where HiGHS's
    references are not found: HiGHS starts the workers, and a pool of the
    size asked still serves."""
    own = own_count()
    lib.vrx_pool_fallback_test(1)
    try:
        before = lib.vrx_pool_threads_test()
        got = on_a_fresh_thread(lambda: [path_mip(threads), path_mip(threads, n=40)])
        started = lib.vrx_pool_threads_test() - before
    finally:
        lib.vrx_pool_fallback_test(0)
    want = threads or own
    assert got == [(2, 15, want), (2, 20, want)]
    assert started == want - 1


def test_the_highs_the_pool_code_reads_is_the_pinned_one():
    pyproject = pathlib.Path(__file__).resolve().parents[2] / "pyproject.toml"
    requires = tomllib.loads(pyproject.read_text())["build-system"]["requires"]
    pins = [re.fullmatch(r"highsbox==(\d+)\.(\d+)\.(\d+)", r) for r in requires]
    major, minor, patch = next(map(int, p.groups()) for p in pins if p)
    pinned = major * 10000 + minor * 100 + patch
    written_for, running = lib.vrx_pool_highs_test(0), lib.vrx_pool_highs_test(1)
    assert written_for == running == pinned, (
        f"the pool code (solve/highs/highs_owner.cpp, pool_threads.cpp) reads HiGHS {written_for}'s private "
        f"scheduler and thread starts; the library runs HiGHS {running}, highsbox is pinned at {pinned}: "
        "check both files against the new HiGHS's parallel/HighsTaskExecutor.h before moving the pin")
