"""Builds a model from a short problem text through the C interface, solves
it with VRXoptimize and reads the answer back, for the solve tests.

Problem text: one statement per line, '#' starts a comment.  Numbers are
Python numbers; "inf" and "-inf" are infinite.
  var LB UB OBJ [TYPE]         a column; TYPE C B I S N (default C)
  row SENSE RHS [J:V ...]      a row; SENSE < > =
  sense min|max                objective sense (default min)
  objcon V                     objective constant
  q I J V                      objective += V * x_I * x_J
  sos TYPE J:W ...             SOS constraint (type 1 or 2), members with weights
  pwl J X:Y ...                piecewise-linear objective of column J
  objn PRIO WEIGHT RELTOL ABSTOL CONST [J:V ...]
                               next objective of a multi-objective model
  start J V  /  hint J V       MIP start / hint value of column J
  qrow SENSE RHS [J:V ...] [I:J:V ...]
                               a quadratic constraint: J:V linear terms,
                               I:J:V quadratic terms V * x_I * x_J
  levelset K NAME VALUE        a parameter of the pass of priority level K
                               (0 = first solved) of a multi-objective
                               model, which starts from the "set" values
                               given before it
  set NAME VALUE               a parameter of the model
  terminate_on_log TEXT        VRXterminate once a log line holds TEXT
  gen KIND ...                 a general constraint (J: column indices; a
                               column -1 stands for a deleted variable):
    gen max R C J ...          R = max(x_J ..., C); C -inf: no constant
    gen min R C J ...          R = min(x_J ..., C); C inf: no constant
    gen abs R J                R = |x_J|
    gen and R J ...  /  gen or R J ...
    gen norm R WHICH J ...     WHICH 0, 1, 2 or inf
    gen ind Z V SENSE RHS J:A ...   Z = V  =>  sum A x_J SENSE RHS
    gen pwl X Y PX:PY ...      y = f(x) through the points
    gen poly X Y C ...         y = polynomial, coefficients highest power first
    gen exp|log|sin|cos|tan|logistic X Y
    gen expa|loga|pow X Y A
  each may end in name=NAME and, for the function kinds, the constraint's
  own FuncPieces=, FuncPieceLength=, FuncPieceError=, FuncPieceRatio=,
  FuncNonlinear= options.

The result: code (0 or the error code of the first call that failed, with
its text as error), and after a solve status, ismip, isqp, ismultiobj,
objval, objbound, mipgap (NaN when not available), solcount, itercount,
bariter, nodecount, work, runtime, boundvio, constrvio, intvio, the lists x, rc,
pi, slack, vbasis, cbasis, objnval, qcslack, qcpi, ray (UnbdRay) where available, pool
(objective, x) per stored solution, best first, and log (the lines of
the solve's log when OutputFlag is 1).
"""
import ctypes
import math
from ctypes import byref, c_char, c_char_p, c_double, c_int, c_void_p

from storelib import LOGCB, M, dbls, ints, lib, new_env

OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED, CUTOFF = 2, 3, 4, 5, 6
ITERATION_LIMIT, NODE_LIMIT, TIME_LIMIT, SOLUTION_LIMIT, INTERRUPTED = 7, 8, 9, 10, 11
NUMERIC, SUBOPTIMAL = 12, 13
USER_OBJ_LIMIT = 15
NOT_SUPPORTED, INVALID_PIECEWISE_OBJ = 10024, 10026
Q_NOT_PSD, QCP_EQUALITY_CONSTRAINT = 10020, 10021
Q_NOT_PSD_TEXT = "Q matrix isn't Positive Semi-Definite"
QCP_EQUALITY_TEXT = "Quadratic constraints must be inequalities"
INF = 1e100

IP, DP = ctypes.POINTER(c_int), ctypes.POINTER(c_double)
_GEN = {  # kind: (function, argument types after model and name)
    "max": ("VRXaddgenconstrMax", [c_int, c_int, IP, c_double]),
    "min": ("VRXaddgenconstrMin", [c_int, c_int, IP, c_double]),
    "abs": ("VRXaddgenconstrAbs", [c_int, c_int]),
    "and": ("VRXaddgenconstrAnd", [c_int, c_int, IP]),
    "or": ("VRXaddgenconstrOr", [c_int, c_int, IP]),
    "norm": ("VRXaddgenconstrNorm", [c_int, c_int, IP, c_double]),
    "ind": ("VRXaddgenconstrIndicator", [c_int, c_int, c_int, IP, DP, c_char, c_double]),
    "pwl": ("VRXaddgenconstrPWL", [c_int, c_int, c_int, DP, DP]),
    "poly": ("VRXaddgenconstrPoly", [c_int, c_int, c_int, DP, c_char_p]),
}
for _kind, _name in (("exp", "Exp"), ("log", "Log"), ("sin", "Sin"), ("cos", "Cos"),
                     ("tan", "Tan"), ("logistic", "Logistic")):
    _GEN[_kind] = ("VRXaddgenconstr" + _name, [c_int, c_int, c_char_p])
for _kind, _name in (("expa", "ExpA"), ("loga", "LogA"), ("pow", "Pow")):
    _GEN[_kind] = ("VRXaddgenconstr" + _name, [c_int, c_int, c_char_p, c_double])
for _fn, _args in _GEN.values():
    getattr(lib, _fn).argtypes = [M, c_char_p] + _args
    getattr(lib, _fn).restype = c_int
for _name, _ctype in (("VRXgetdblattrlist", DP), ("VRXgetintattrlist", IP)):
    getattr(lib, _name).argtypes = [M, c_char_p, c_int, IP, _ctype]
    getattr(lib, _name).restype = c_int
lib.VRXgetmultiobjenv.argtypes = [M, c_int]
lib.VRXgetmultiobjenv.restype = c_void_p
lib.VRXgetparamtype.argtypes = [M, c_char_p]
lib.VRXsetdblparam.argtypes = [M, c_char_p, c_double]
lib.VRXsetintparam.argtypes = [M, c_char_p, c_int]
lib.VRXoptimize.argtypes = [M]
lib.VRXterminate.argtypes = [M]

_ENV = None


class Result(dict):
    """Items of a result; lists for vectors, 'pool' a list of (obj, x)."""

    def __getattr__(self, name):
        try:
            return self[name]
        except KeyError:
            raise AttributeError(name) from None


class Failed(Exception):
    """A call of the C interface failed while the model was built."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def number(tok):
    v = float(tok)
    return math.copysign(INF, v) if math.isinf(v) else v


def pairs(tokens):
    """'a:b' tokens as two lists."""
    split = [t.split(":") for t in tokens]
    return [number(a) for a, _ in split], [number(b) for _, b in split]


class Builder:
    """Turns the statements into calls on a fresh model."""

    def __init__(self, model):
        self.m = model
        self.obj = []  # the columns' objective coefficients
        self.nobj = 0
        self.deleted = None  # the column standing for a deleted variable
        self.terminate_on = None
        self.quad = []
        self.objcon = 0.0

    def call(self, fn, *args):
        rc = getattr(lib, fn)(self.m, *args)
        if rc:
            raise Failed(rc)

    def col(self, tok):
        j = int(number(tok))
        if j != -1:
            return j
        if self.deleted is None:  # a variable of its own, deleted before the solve
            self.call("VRXaddvar", 0, None, None, 0.0, 0.0, 0.0, b"C", None)
            self.deleted = len(self.obj)
        return self.deleted

    def param(self, env, name, value):
        kind = lib.VRXgetparamtype(env, name.encode())
        if kind == 1:
            rc = lib.VRXsetintparam(env, name.encode(), int(value))
        elif kind == 2:
            rc = lib.VRXsetdblparam(env, name.encode(), value)
        else:
            raise ValueError(f"unknown parameter {name}")
        if rc:
            raise Failed(rc)

    def statement(self, t):
        k, a = t[0], t[1:]
        if k == "var":
            vtype = a[3].encode() if len(a) > 3 else b"C"
            self.call("VRXaddvar", 0, None, None, number(a[2]), number(a[0]), number(a[1]),
                      vtype, None)
            self.obj.append(number(a[2]))
        elif k == "row":
            idx, val = pairs(a[2:])
            self.call("VRXaddconstr", len(idx), ints(*map(int, idx)), dbls(*val), a[0].encode(),
                      number(a[1]), None)
        elif k == "sense":
            self.call("VRXsetintattr", b"ModelSense", -1 if a[0] == "max" else 1)
        elif k == "objcon":
            self.objcon = number(a[0])
            self.call("VRXsetdblattr", b"ObjCon", self.objcon)
        elif k == "q":
            self.quad.append((int(a[0]), int(a[1]), number(a[2])))
        elif k == "sos":
            idx, w = pairs(a[1:])
            self.call("VRXaddsos", 1, len(idx), ints(int(a[0])), ints(0), ints(*map(int, idx)),
                      dbls(*w))
        elif k == "pwl":
            xs, ys = pairs(a[1:])
            self.call("VRXsetpwlobj", int(a[0]), len(xs), dbls(*xs), dbls(*ys))
        elif k == "objn":
            idx, val = pairs(a[5:])
            self.call("VRXsetobjectiven", self.nobj, int(a[0]), None, len(idx),
                      ints(*map(int, idx)), dbls(*val), number(a[1]), number(a[3]),
                      number(a[2]), number(a[4]))
            self.nobj += 1
        elif k in ("start", "hint"):
            self.call("VRXsetdblattrelement", b"Start" if k == "start" else b"VarHintVal",
                      int(a[0]), number(a[1]))
        elif k == "qrow":
            lin = [x for x in a[2:] if x.count(":") == 1]
            quad = [x.split(":") for x in a[2:] if x.count(":") == 2]
            idx, val = pairs(lin)
            self.call("VRXaddqconstr", len(idx), ints(*map(int, idx)), dbls(*val), len(quad),
                      ints(*[int(q[0]) for q in quad]), ints(*[int(q[1]) for q in quad]),
                      dbls(*[number(q[2]) for q in quad]), a[0].encode(), number(a[1]), None)
        elif k == "set":
            self.param(lib.VRXgetenv(self.m), a[0], number(a[1]))
        elif k == "levelset":
            self.param(lib.VRXgetmultiobjenv(self.m, int(a[0])), a[1], number(a[2]))
        elif k == "gen":
            self.general(a)
        elif k == "terminate_on_log":
            self.terminate_on = a[0]
        else:
            raise ValueError(f"unknown statement {k}")

    def general(self, a):
        kind, rest = a[0], list(a[1:])
        name, options = None, []
        while rest and "=" in rest[-1]:
            key, value = rest.pop().split("=", 1)
            if key == "name":
                name = value.encode()
            else:
                options.insert(0, f"{key}={value}")
        opts = " ".join(options).encode() or None
        fn = _GEN[kind][0]
        r = self.col(rest[0])
        if kind in ("max", "min", "norm"):
            cols = [self.col(x) for x in rest[2:]]
            self.call(fn, name, r, len(cols), ints(*cols), number(rest[1]))
        elif kind == "abs":
            self.call(fn, name, r, self.col(rest[1]))
        elif kind in ("and", "or"):
            cols = [self.col(x) for x in rest[1:]]
            self.call(fn, name, r, len(cols), ints(*cols))
        elif kind == "ind":
            idx, val = pairs(rest[4:])
            self.call(fn, name, r, int(rest[1]), len(idx), ints(*[self.col(int(j)) for j in idx]),
                      dbls(*val), rest[2].encode(), number(rest[3]))
        elif kind == "pwl":
            xs, ys = pairs(rest[2:])
            self.call(fn, name, r, self.col(rest[1]), len(xs), dbls(*xs), dbls(*ys))
        elif kind == "poly":
            coef = [number(x) for x in rest[2:]]
            self.call(fn, name, r, self.col(rest[1]), len(coef), dbls(*coef), opts)
        elif kind in ("expa", "loga", "pow"):
            self.call(fn, name, r, self.col(rest[1]), opts, number(rest[2]))
        else:
            self.call(fn, name, r, self.col(rest[1]), opts)

    def finish(self):
        if self.quad:  # the linear objective as the columns give it, the terms added
            n, q = len(self.obj), self.quad
            self.call("VRXsetobjective", 0, n, ints(*range(n)), dbls(*self.obj), len(q),
                      ints(*[i for i, _, _ in q]), ints(*[j for _, j, _ in q]),
                      dbls(*[v for _, _, v in q]), self.objcon)
        if self.deleted is not None:
            self.call("VRXdelvars", 1, ints(self.deleted))
        self.call("VRXupdatemodel")


def scalar(m, name, kind=c_double):
    v = kind()
    read = lib.VRXgetintattr if kind is c_int else lib.VRXgetdblattr
    return v.value if read(m, name.encode(), byref(v)) == 0 else math.nan


def vector(m, name, n, kind=c_double):
    if n <= 0:
        return None
    v = (kind * n)()
    read = lib.VRXgetintattrlist if kind is c_int else lib.VRXgetdblattrlist
    return list(v) if read(m, name.encode(), n, ints(*range(n)), v) == 0 else None


def answer(m, res, nobj):
    for key, name in (("status", "Status"), ("ismip", "IsMIP"), ("isqp", "IsQP"),
                      ("ismultiobj", "IsMultiObj"), ("solcount", "SolCount"), ("bariter", "BarIterCount")):
        v = scalar(m, name, c_int)
        res[key] = 0 if math.isnan(v) else int(v)
    for key, name in (("objval", "ObjVal"), ("objbound", "ObjBound"), ("mipgap", "MIPGap"),
                      ("itercount", "IterCount"), ("nodecount", "NodeCount"), ("work", "Work"), ("runtime", "Runtime"),
                      ("boundvio", "BoundVio"), ("constrvio", "ConstrVio"), ("intvio", "IntVio")):
        res[key] = scalar(m, name)
    n, rows, qrows = (int(scalar(m, a, c_int)) for a in ("NumVars", "NumConstrs", "NumQConstrs"))
    for key, name, size, kind in (("x", "X", n, c_double), ("rc", "RC", n, c_double),
                                  ("vbasis", "VBasis", n, c_int), ("pi", "Pi", rows, c_double),
                                  ("slack", "Slack", rows, c_double),
                                  ("cbasis", "CBasis", rows, c_int),
                                  ("qcslack", "QCSlack", qrows, c_double),
                                  ("qcpi", "QCPi", qrows, c_double)):
        v = vector(m, name, size, kind)
        if v is not None:
            res[key] = [float(x) for x in v]
    if res["status"] == UNBOUNDED:  # (where InfUnbdInfo asks for it)
        v = vector(m, "UnbdRay", n)
        if v is not None:
            res["ray"] = [float(x) for x in v]
    env = lib.VRXgetenv(m)
    if nobj and res["solcount"]:
        vals = []
        for k in range(nobj):
            lib.VRXsetintparam(env, b"ObjNumber", k)
            vals.append(scalar(m, "ObjNVal"))
        lib.VRXsetintparam(env, b"ObjNumber", 0)
        res["objnval"] = vals
    for k in range(res["solcount"]):
        lib.VRXsetintparam(env, b"SolutionNumber", k)
        res["pool"].append((scalar(m, "PoolObjVal"), vector(m, "Xn", n)))
    lib.VRXsetintparam(env, b"SolutionNumber", 0)


def solve(text, size=None, started=None):
    """Builds and solves the problem text.  `started(model)` is called just
    before the solve (a test that stops it from another thread); `size` is
    not used (the benchmarks pass it)."""
    global _ENV
    if _ENV is None:
        _ENV = new_env()
    m = c_void_p()
    assert lib.VRXnewmodel(_ENV, byref(m), b"text", 0, None, None, None, None, None) == 0
    res = Result(code=0, pool=[], log=[])
    b = Builder(m)

    def on_log(msg, _):
        line = msg.decode()
        res["log"].extend(x for x in line.splitlines() if x)
        if b.terminate_on and b.terminate_on in line:
            lib.VRXterminate(m)
        return 0

    cb = LOGCB(on_log)
    try:
        assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
        for line in text.splitlines():
            tokens = line.split("#", 1)[0].split()
            if tokens:
                b.statement(tokens)
        b.finish()
        if started:
            started(m)
        res["code"] = lib.VRXoptimize(m)
        if res["code"]:
            raise Failed(res["code"])
        answer(m, res, b.nobj)
    except Failed as e:
        res["code"] = e.code
        res["error"] = lib.VRXgetmerrormsg(m).decode()
        res["status"] = int(scalar(m, "Status", c_int))
    finally:
        lib.VRXfreemodel(m)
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
