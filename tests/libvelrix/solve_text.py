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
LISTS = {"x", "rc", "pi", "slack", "vbasis", "cbasis", "objnval", "qcslack", "qcpi"}


class Result(dict):
    """Items of a result text; lists for vectors, 'pool' a list of (obj, x)."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


def solve(text, size=1 << 16):
    """Solves the problem text; a result larger than size bytes is solved
    again with a buffer that fits (benchmarks pass a large size)."""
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


def market_split(rows=4, cols=40, seed=1, feasible_point=None, objective=None):
    """Equality-constrained 0-1 rows with coefficients 0..99: hard for
    branch-and-bound.  With feasible_point the right-hand sides are that
    point's activities, else half the row sums."""
    import random
    rnd = random.Random(seed)
    a = [[rnd.randint(0, 99) for _ in range(cols)] for _ in range(rows)]
    obj = objective or [0] * cols
    text = "".join(f"var 0 1 {obj[j]} B\n" for j in range(cols))
    for row in a:
        rhs = (sum(c * v for c, v in zip(row, feasible_point)) if feasible_point
               else sum(row) // 2)
        text += f"row = {rhs} " + " ".join(f"{j}:{c}" for j, c in enumerate(row)) + "\n"
    return text, a


def knapsack(items=40, seed=2):
    """max values.x  s.t.  weights.x <= a third of the total weight, x binary."""
    import random
    rnd = random.Random(seed)
    w = [rnd.randint(10, 60) for _ in range(items)]
    v = [rnd.randint(10, 60) for _ in range(items)]
    cap = sum(w) // 3
    text = "sense max\n" + "".join(f"var 0 1 {v[j]} B\n" for j in range(items))
    text += f"row < {cap} " + " ".join(f"{j}:{w[j]}" for j in range(items)) + "\n"
    return text, w, v, cap
