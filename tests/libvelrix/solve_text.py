"""Drives the solve engine through its text entry (vrx_engine_solve_text)."""
import ctypes
import math

from vrxlib import lib

lib.vrx_engine_solve_text.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
lib.vrx_engine_solve_text.restype = ctypes.c_int
lib.vrx_engine_terminate_test.argtypes = [ctypes.c_int]
lib.vrx_engine_running_test.restype = ctypes.c_int

OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, CUTOFF = 2, 3, 4, 5, 6
ITERATION_LIMIT, NODE_LIMIT, TIME_LIMIT, SOLUTION_LIMIT, INTERRUPTED = 7, 8, 9, 10, 11
USER_OBJ_LIMIT = 15
NOT_SUPPORTED, INVALID_PIECEWISE_OBJ = 10024, 10026
LISTS = {"x", "rc", "pi", "slack", "vbasis", "cbasis", "objnval"}


class Result(dict):
    """Items of a result text; lists for vectors, 'pool' a list of (obj, x)."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


def solve(text):
    size = 1 << 16
    while True:
        buf = ctypes.create_string_buffer(size)
        rc = lib.vrx_engine_solve_text(text.encode(), buf, size)
        if rc >= 0 or rc > -size:
            break
        size = -rc
    res = Result(pool=[], log=[])
    for line in buf.value.decode().splitlines():
        name, _, rest = line.partition(" ")
        if name == "error":
            res["error"] = rest
        elif name == "log":
            res["log"].append(rest)
        elif name == "pool":
            vals = [float(v) for v in rest.split()]
            res["pool"].append((vals[0], vals[1:]))
        elif name in LISTS:
            res[name] = [float(v) for v in rest.split()]
        else:
            v = float(rest)
            res[name] = int(v) if name in ("code", "status", "solcount") else v
    assert res["code"] == rc
    return res


def isnan(v):
    return isinstance(v, float) and math.isnan(v)
