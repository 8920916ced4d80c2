"""A model kept solving in another thread, for the tests of what a second
thread may do meanwhile."""
import contextlib
import ctypes
import random
import threading
import time

import vivazade as vz

from storelib import lib


def market_split(m, x):
    """Four market split rows over the binaries x, each with two slack
    columns in the objective: far longer to prove than a test waits.
    Returns the rows."""
    rnd = random.Random(11)
    rows = []
    for _ in range(4):
        a = [rnd.randint(0, 99) for _ in range(len(x))]
        p, n = m.addVar(obj=1.0), m.addVar(obj=1.0)
        rows.append(m.addLConstr(vz.LinExpr(a, x) + p - n == float(sum(a) // 2)))
    m.setParam("TimeLimit", 60)
    m.update()
    return rows


def _ptr(m):
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return ctypes.c_void_p(get(m._cmodel, None))


@contextlib.contextmanager
def solving(m):
    """Runs m.optimize() in another thread and enters once the library
    refuses changes (10017); on leaving, terminates the solve, joins the
    thread and checks that the solve itself raised nothing."""
    out = {}

    def solve():
        try:
            m.optimize()
        except BaseException as e:  # noqa: BLE001 - handed to the test
            out["error"] = e
    t = threading.Thread(target=solve)
    t.start()
    try:
        for _ in range(2000):
            if lib.VRXchgcoeffs(_ptr(m), 0, None, None, None) == 10017:
                break
            time.sleep(0.005)
        else:
            raise AssertionError("the solve did not start")
        yield
    finally:
        m.terminate()
        t.join(60)
    assert "error" not in out
