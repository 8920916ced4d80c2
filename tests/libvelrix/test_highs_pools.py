"""HiGHS's worker pools through the C interface: a callback that frees a
model solved before, or solves and frees another, leaves the running
solve its pool; threads that solve with a Threads value and Method that
change at every solve, freeing models as they go, all answer.  Each case
runs in a subprocess (a fault ends the process); tools/tsan.sh runs this
file too."""
import itertools
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

HERE = pathlib.Path(__file__).parent

SETUP = """
    import ctypes, json, sys, threading
    from ctypes import byref, c_double, c_int, c_void_p
    from storelib import lib, new_env, new_model
    from cblib import CALLBACK, MIPSOL

    def knapsack(env):
        # max sum (5 + 3i % 11) x_i  s.t.  sum (3 + 2i % 7) x_i <= 23, x binary
        m = new_model(env)
        for i in range(10):
            lib.VRXaddvar(m, 0, None, None, 5.0 + 3 * i % 11, 0.0, 1.0, b"B", None)
        idx = (c_int * 10)(*range(10))
        val = (c_double * 10)(*[3.0 + 2 * i % 7 for i in range(10)])
        lib.VRXaddconstr(m, 10, idx, val, b"<", 23.0, None)
        lib.VRXsetintattr(m, b"ModelSense", -1)
        return m

    def small_lp(env):
        # max x + 2y, x + y <= 3, y <= 2: 5
        m = new_model(env)
        lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"C", None)
        lib.VRXaddvar(m, 0, None, None, 2.0, 0.0, 2.0, b"C", None)
        lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(1.0, 1.0), b"<", 3.0, None)
        lib.VRXsetintattr(m, b"ModelSense", -1)
        return m

    def solved(m):
        status, obj = c_int(), c_double()
        assert lib.VRXoptimize(m) == 0
        lib.VRXgetintattr(m, b"Status", byref(status))
        lib.VRXgetdblattr(m, b"ObjVal", byref(obj))
        return [status.value, obj.value]
"""

CALLBACK_CASE = SETUP + """
    threads, act = int(sys.argv[1]), sys.argv[2]
    env = new_env()
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    lib.VRXsetintparam(env, b"Threads", threads)
    held = small_lp(env)
    assert solved(held) == [2, 5.0]
    inner = []

    def entry(m, cbdata, where, usr):
        if where == MIPSOL and not inner:
            if act == "free":
                inner.append(lib.VRXfreemodel(held))
            else:
                other = small_lp(env)
                inner.append(solved(other))
                lib.VRXfreemodel(other)
        return 0

    fn = CALLBACK(entry)
    m = knapsack(env)
    lib.VRXsetcallbackfunc(m, fn, None)
    print(json.dumps({"answer": solved(m), "inner": inner}))
"""

SOLVERS_CASE = SETUP + """
    workers, solves = int(sys.argv[1]), int(sys.argv[2])
    out, lock = [], threading.Lock()

    def solve(k):
        env = new_env()
        lib.VRXsetintparam(env, b"OutputFlag", 0)
        for i in range(solves):
            lib.VRXsetintparam(env, b"Threads", (0, 1, 2, 3, 4)[(i + k) % 5])
            lib.VRXsetintparam(env, b"Method", (-1, 1, 0, 3, 5)[(i * 3 + k) % 5])
            m = small_lp(env) if i % 2 else knapsack(env)
            got = solved(m)
            lib.VRXfreemodel(m)
            with lock:
                out.append((i % 2, got))
        lib.VRXfreeenv(env)

    threads = [threading.Thread(target=solve, args=(k,)) for k in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(json.dumps(out))
"""

# the knapsack's optimum, by enumeration
KNAPSACK = max(sum(5 + 3 * i % 11 for i in range(10) if pick[i])
               for pick in itertools.product((0, 1), repeat=10)
               if sum(3 + 2 * i % 7 for i in range(10) if pick[i]) <= 23)


def run(code, *args):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code), *map(str, args)], capture_output=True,
                          text=True, timeout=600, cwd=HERE, env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr[-3000:]
    return done.stdout.splitlines()[-1]


@pytest.mark.parametrize("act", ["free", "solve"])
@pytest.mark.parametrize("threads", [0, 1, 4])
def test_a_callback_that_frees_or_solves_another_model(threads, act):
    import json
    out = json.loads(run(CALLBACK_CASE, threads, act))
    assert out["answer"] == [2, pytest.approx(KNAPSACK)]
    assert out["inner"] == ([0] if act == "free" else [[2, 5.0]])


def test_threads_solving_with_changing_threads_and_methods():
    import json
    out = json.loads(run(SOLVERS_CASE, 3, 30))
    assert len(out) == 90
    for lp, (status, obj) in out:
        assert status == 2 and obj == pytest.approx(5.0 if lp else KNAPSACK)
