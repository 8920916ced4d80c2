"""The threading contract: log callbacks run on the calling thread (so a
caller that keeps the interpreter lock cannot deadlock), and Ctrl-C stops
every armed solve running at the time.  Each case runs in a subprocess with
a timeout, so a deadlock fails the test instead of hanging the suite."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

HERE = pathlib.Path(__file__).parent
INTERRUPTED = 11


def run(code, timeout=120):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, cwd=HERE,
                          env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


# Loads the library with the interpreter lock kept across every call, and
# records on which thread each log line arrives.
PYDLL_SETUP = """
    import ctypes, threading
    from ctypes import byref, c_double, c_int, c_void_p
    import storelib
    lib = ctypes.PyDLL(storelib.lib._name)
    for name, f in vars(storelib.lib).items():
        if isinstance(f, ctypes._CFuncPtr):
            g = getattr(lib, name)
            g.argtypes, g.restype = f.argtypes, f.restype
    lib.VRXgetconcurrentenv.argtypes = [c_void_p, c_int]
    lib.VRXgetconcurrentenv.restype = c_void_p
    for name in ("VRXoptimize", "VRXtunemodel"):
        getattr(lib, name).argtypes = [c_void_p]
    lib.VRXsetdblparam.argtypes = [c_void_p, ctypes.c_char_p, c_double]
    main = threading.get_ident()
    lines, threads = [], set()
    def on_log(msg, _):
        lines.append(msg); threads.add(threading.get_ident()); return 0
    cb = storelib.LOGCB(on_log)
    env = c_void_p()
    lib.VRXemptyenvadvinternal(byref(env), 0, 11, 0, 3, None, None, None, None, 0, 0, None)
    lib.VRXstartenv(env)
    m = c_void_p()
    lib.VRXnewmodel(env, byref(m), b"m", 0, None, None, None, None, None)
    # max x + y s.t. x + 2y <= 4, 3x + y <= 6: optimum 2.8
    for _ in range(2):
        lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"I", None)
    for a, b, r in ((1.0, 2.0, 4.0), (3.0, 1.0, 6.0)):
        lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(a, b), b"<", r, None)
    lib.VRXsetintattr(m, b"ModelSense", -1)
    lib.VRXsetlogcallbackfunc(m, cb, None)
    for k in range(2):
        lib.VRXgetconcurrentenv(m, k)
    v = c_double()
"""


def test_concurrent_solve_with_the_interpreter_lock_kept_logs_on_the_caller():
    # the integer optimum of max x + y over the two rows: x + y = 2 (e.g. (2, 0), (1, 1))
    out = run(PYDLL_SETUP + """
    rc = lib.VRXoptimize(m)
    lib.VRXgetdblattr(m, b"ObjVal", byref(v))
    print(rc, v.value, len(lines) > 0, threads == {main})
    """)
    assert out == ["0", "2.0", "True", "True"]


@pytest.mark.parametrize("method", [3, 4])
def test_concurrent_methods_with_the_interpreter_lock_kept_log_on_the_caller(method):
    # the LP relaxation of the two rows: x = 1.6, y = 1.2, optimum 2.8
    out = run(PYDLL_SETUP + f"""
    lib.VRXdiscardconcurrentenvs.argtypes = [c_void_p]
    lib.VRXdiscardconcurrentenvs(m)
    for j in range(2):
        lib.VRXsetcharattrelement(m, b"VType", j, b"C")
    lib.VRXsetintparam(lib.VRXgetenv(m), b"Method", {method})
    rc = lib.VRXoptimize(m)
    lib.VRXgetdblattr(m, b"ObjVal", byref(v))
    won = c_int()
    lib.VRXgetintattr(m, b"ConcurrentWinMethod", byref(won))
    print(rc, round(v.value, 9), won.value in (0, 1, 2), len(lines) > 0, threads == {{main}})
    """)
    assert out == ["0", "2.8", "True", "True", "True"]


def test_tuning_over_concurrent_environments_with_output_on():
    out = run(PYDLL_SETUP + """
    lib.VRXsetdblparam(lib.VRXgetenv(m), b"TuneTimeLimit", 20.0)
    rc = lib.VRXtunemodel(m)
    print(rc, len(lines) > 0, threads == {main})
    """)
    assert out == ["0", "True", "True"]


CTRL_C_SETUP = """
    import os, signal, threading, time, ctypes
    from ctypes import byref, c_int
    from storelib import LOGCB, lib, new_env, new_model
    from test_optimize import market_split
    lib.VRXsetsignal.argtypes = [ctypes.c_void_p]
    env = new_env()
    models, running, status, out = [], [], {}, []
    for k in range(2):
        m = new_model(env); market_split(m, seed=7 + k); models.append(m)
        lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1)
        ev = threading.Event(); running.append(ev)
        cb = LOGCB(lambda msg, _, ev=ev: ev.set() or 0); out.append(cb)
        lib.VRXsetlogcallbackfunc(m, cb, None)
        lib.VRXsetsignal(m)
    def solve(k):
        lib.VRXoptimize(models[k]); v = c_int()
        lib.VRXgetintattr(models[k], b"Status", byref(v)); status[k] = v.value
    workers = [threading.Thread(target=solve, args=(k,)) for k in range(2)]
    for w in workers: w.start()
    for ev in running: assert ev.wait(30)
    time.sleep(0.2)
"""


def test_ctrl_c_stops_every_armed_solve_and_the_handler_comes_back():
    out = run(CTRL_C_SETUP + """
    os.kill(os.getpid(), signal.SIGINT)
    for w in workers: w.join(60)
    back = signal.getsignal(signal.SIGINT) is signal.default_int_handler
    try:
        os.kill(os.getpid(), signal.SIGINT); time.sleep(1); print("no-interrupt")
    except KeyboardInterrupt:
        print("interrupt")
    print(status[0], status[1], back)
    """)
    assert out == ["interrupt", str(INTERRUPTED), str(INTERRUPTED), "True"]


def test_ctrl_c_still_reaches_a_solve_after_another_one_ended():
    out = run(CTRL_C_SETUP + """
    lib.VRXterminate(models[1]); workers[1].join(60)
    try:
        os.kill(os.getpid(), signal.SIGINT)
        workers[0].join(60)
        print("solve-stopped")
    except KeyboardInterrupt:
        print("reached-python")
        workers[0].join(60)
    print(status[0], status[1])
    """)
    assert out == ["solve-stopped", str(INTERRUPTED), str(INTERRUPTED)]


def test_threads_adding_to_one_model_lose_nothing():
    # Several threads add to one model at once (ctypes lets go of the
    # interpreter lock for each call), one variable at a time and in blocks
    # that hold the model's lock longer, while another reads and one frees a
    # second model: every variable arrives whole, each thread's in its order.
    out = run("""
    import threading
    from ctypes import byref, c_double, c_int
    from storelib import dbls, ints, lib, new_env, new_model
    env = new_env(); m = new_model(env); other = new_model(env)
    T, N, B = 4, 3000, 50
    lb = (c_double * B)(*[0.0] * B)
    def add(k):
        ub = (c_double * B)(*[float(k)] * B)
        for i in range(N):
            obj = float(k * 10**6 + i)
            if i % 100 == 99:  # a block: B copies of this variable
                assert lib.VRXaddvars(m, B, 0, None, None, None, dbls(*[obj] * B), lb, ub,
                                      None, None) == 0
            else:
                assert lib.VRXaddvar(m, 0, None, None, obj, 0.0, float(k), b"C", None) == 0
    reads = []
    def read():
        v = c_int()
        for _ in range(20000):
            reads.append(lib.VRXgetintattr(m, b"NumVars", byref(v)))
    def free_other():
        for _ in range(2000):
            lib.VRXaddvar(other, 0, None, None, 1.0, 0.0, 1.0, b"C", None)
        reads.append(lib.VRXfreemodel(other))
    workers = [threading.Thread(target=add, args=(k,)) for k in range(T)]
    workers += [threading.Thread(target=read), threading.Thread(target=free_other)]
    for w in workers: w.start()
    for w in workers: w.join(60)
    assert lib.VRXupdatemodel(m) == 0
    n = c_int(); lib.VRXgetintattr(m, b"NumVars", byref(n))
    obj = (c_double * n.value)(); ub = (c_double * n.value)()
    ind = ints(*range(n.value))
    assert lib.VRXgetdblattrlist(m, b"Obj", n.value, ind, obj) == 0
    assert lib.VRXgetdblattrlist(m, b"UB", n.value, ind, ub) == 0
    seen = {k: [] for k in range(T)}
    for o, u in zip(obj, ub):
        k, i = divmod(int(o), 10**6)
        assert u == k
        seen[k].append(i)
    want = [i for i in range(N) for _ in range(B if i % 100 == 99 else 1)]
    print(n.value == T * len(want), all(seen[k] == want for k in range(T)), set(reads) == {0})
    """)
    assert out == ["True", "True", "True"]
