"""A thread keeps HiGHS's worker pool between solves: a fresh model built,
solved and disposed (or dropped) starts no thread once the thread has a
pool, and neither do solves that keep one Threads value; a process forked
after a solve starts a pool of its own."""
import ctypes
import gc
import json
import os
import subprocess
import sys
import textwrap
import threading

import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import NO_HOOKS, TEST_HOOKS

if TEST_HOOKS:
    lib.vrx_pool_threads_test.restype = ctypes.c_long



def fresh_lp(dispose, **params):
    """max sum x_j, 10 columns in [0, 1], six rows sum_j ((i + j) % 3) x_j <= 5 + i:
    optimum 6 (HiGHS through scipy.optimize.linprog as the reference)."""
    m = vz.Model()
    m.Params.OutputFlag = 0
    for name, value in params.items():
        m.setParam(name, value)
    x = m.addVars(10, ub=1.0)
    for i in range(6):
        m.addConstr(vz.quicksum(((i + j) % 3) * x[j] for j in range(10)) <= 5 + i)
    m.setObjective(x.sum(), VRX.MAXIMIZE)
    m.optimize()
    result = (m.Status, m.ObjVal)
    if dispose:
        m.dispose()
    else:
        del m
        gc.collect()
    return result


@pytest.mark.parametrize("params", [{}, {"Threads": 1}, {"Threads": 3}, {"Method": 1}],
                         ids=["default", "threads1", "threads3", "dual"])
@pytest.mark.parametrize("dispose", [True, False], ids=["disposed", "dropped"])
@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
def test_fresh_models_start_no_thread(params, dispose):
    out = {}

    def solves():
        first = fresh_lp(dispose, **params)
        before = lib.vrx_pool_threads_test()
        tasks = len(os.listdir("/proc/self/task"))
        later = [fresh_lp(dispose, **params) for _ in range(20)]
        out["started"] = lib.vrx_pool_threads_test() - before
        out["tasks"] = len(os.listdir("/proc/self/task")) - tasks
        out["answers"] = [first] + later

    t = threading.Thread(target=solves)  # a thread of its own: its own pool
    t.start()
    t.join()
    # (threads of earlier cases may still be ending meanwhile)
    assert out["started"] == 0 and out["tasks"] <= 0
    assert all(a == pytest.approx((2, 6.0)) for a in out["answers"])


FORK_SCRIPT = textwrap.dedent("""
    import json, os, sys
    import vivazade as vz
    from vivazade import VRX

    def solve(n=60):
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.Threads = 4
        x = m.addVars(n, vtype=VRX.INTEGER, ub=10)
        for i in range(n // 2):
            m.addConstr(vz.quicksum(((i * j) % 7 + 1) * x[j] for j in range(n)) <= 50 + i)
        m.setObjective(vz.quicksum((j % 5 + 1) * x[j] for j in range(n)), VRX.MAXIMIZE)
        m.optimize()
        return m, [m.Status, m.ObjVal]

    kept, parent = solve()  # the thread's pool stays, and so does the model
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        os.write(w, json.dumps(solve()[1]).encode())
        os._exit(0)
    os.close(w)
    child = json.loads(os.read(r, 1000) or b"null")
    os.waitpid(pid, 0)
    print(json.dumps({"parent": parent, "child": child, "again": solve()[1]}))
""")


def test_a_process_forked_after_a_solve_solves_with_a_pool_of_its_own():
    """The forked process has the thread but not HiGHS's workers of the
    pool it kept: its solve starts a new pool (a stale one would wait for
    the workers for ever) and answers as the parent did."""
    p = subprocess.run([sys.executable, "-c", FORK_SCRIPT], capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr[-2000:]
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["parent"][0] == 2
    assert out["child"] == pytest.approx(out["parent"]) and out["again"] == pytest.approx(out["parent"])


RESOLVE_READS = textwrap.dedent("""
    import ctypes, json, os, pathlib
    from ctypes import c_double, c_int, c_void_p
    import vivazade as vz
    from vivazade import VRX

    def reads():
        with open("/proc/self/io") as f:
            return int(next(line for line in f if line.startswith("syscr:")).split()[1])

    # max sum c_j x_j, 10 columns in [0, 1], six rows sum_j ((i + j) % 3) x_j <= 5 + i;
    # before re-solve k, column k % 10 costs 1 + (k % 7) / 7
    costs = [1.0] * 10
    changes = [(k % 10, 1.0 + (k % 7) / 7.0) for k in range(100)]

    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.Threads = 0
    x = m.addVars(10, ub=1.0)
    for i in range(6):
        m.addConstr(vz.quicksum(((i + j) % 3) * x[j] for j in range(10)) <= 5 + i)
    m.setObjective(x.sum(), VRX.MAXIMIZE)
    m.optimize()
    lib_obj, before = [], reads()
    for j, c in changes:
        x[j].Obj = c
        m.optimize()
        lib_obj.append(m.ObjVal)
    lib_reads = reads() - before

    h = ctypes.CDLL(str(pathlib.Path(vz.__file__).parent / ".libs" / "libvzhs.so"))
    h.Highs_create.restype = c_void_p
    h.Highs_getObjectiveValue.restype = c_double
    for f in ("Highs_run", "Highs_getObjectiveValue", "Highs_destroy"):
        getattr(h, f).argtypes = [c_void_p]
    h.Highs_setBoolOptionValue.argtypes = [c_void_p, ctypes.c_char_p, c_int]
    h.Highs_changeColCost.argtypes = [c_void_p, c_int, c_double]
    D, I = c_double * 60, c_int * 60
    start, index, value = [], [], []
    for i in range(6):
        start.append(len(index))
        for j in range(10):
            if (i + j) % 3:
                index.append(j)
                value.append(float((i + j) % 3))
    hs = h.Highs_create()
    h.Highs_setBoolOptionValue(hs, b"output_flag", 0)
    h.Highs_passLp(c_void_p(hs), c_int(10), c_int(6), c_int(len(index)), c_int(2), c_int(-1), c_double(0.0),
                   D(*costs), D(*[0.0] * 10), D(*[1.0] * 10), D(*[-1e30] * 6), D(*[5.0 + i for i in range(6)]),
                   I(*start), I(*index), D(*value))
    h.Highs_run(hs)
    highs_obj, before = [], reads()
    for j, c in changes:
        h.Highs_changeColCost(hs, j, c)
        h.Highs_run(hs)
        highs_obj.append(h.Highs_getObjectiveValue(hs))
    highs_reads = reads() - before
    h.Highs_destroy(hs)
    print(json.dumps({"lib": lib_reads, "highs": highs_reads, "lib_obj": lib_obj, "highs_obj": highs_obj}))
""")


@pytest.mark.skipif(not os.path.exists("/proc/self/io"), reason="the system counts no read calls")
def test_a_threads_0_resolve_reads_no_more_than_highs_alone():
    """A warm re-solve at Threads 0 makes no more read calls than HiGHS
    alone re-solving the same LP on a kept instance: HiGHS's own count of
    processors is read from a file, and the library reads it once, not at
    every solve.  The answers are HiGHS's own."""
    p = subprocess.run([sys.executable, "-c", RESOLVE_READS], capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr[-2000:]
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["lib_obj"] == pytest.approx(out["highs_obj"], rel=1e-9)
    assert out["lib"] <= out["highs"]
