"""The JuMP paper's models built with the scalar API, next to PyOptInterface's
HiGHS model (never a test).

fac-N: facility location on a (N+1) x (N+1) grid with N facilities; lqcp-N: the
linear-quadratic control problem on an N x N grid.  Both sides use the same
formulation (that of PyOptInterface's JuMP-paper benchmark scripts), set the
time limit to 0 and optimize.  PyOptInterface's HiGHS model has no quadratic
rows, so fac is compared without its cone rows; our full fac-N (cone rows
included) is reported beside it.  Each run is a fresh process: wall time from
model creation to optimize returning, the optimize call alone, and peak
resident memory.

Run: python bench/jump_models.py [model-size ...]   e.g. fac-25 lqcp-500
"""
import ctypes
import math
import os
import resource
import subprocess
import sys
import time

from benchutil import poi_highs

DEFAULT = ["fac-25", "fac-50", "fac-75", "fac-100",
           "lqcp-500", "lqcp-1000", "lqcp-1500", "lqcp-2000"]


# ---------------------------------------------------------------- vivazade

def _lib():
    import vivazade as vz
    lib = ctypes.CDLL(os.path.join(os.path.dirname(vz.__file__), ".libs", "libvelrix110.so"))
    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
    return lib, get


def set_objective(m, expr):
    """Model.setObjective where the build has it, else the library's call."""
    if hasattr(m, "setObjective"):
        return m.setObjective(expr)
    import vivazade as vz
    lib, get = _lib()
    m.update()
    if isinstance(expr, vz.QuadExpr):
        lin = expr.getLinExpr()
        q = [(expr.getCoeff(i), expr.getVar1(i)._colno, expr.getVar2(i)._colno)
             for i in range(expr.size())]
    else:
        lin, q = vz.LinExpr(expr), []
    li = [lin.getVar(i)._colno for i in range(lin.size())]
    lv = [lin.getCoeff(i) for i in range(lin.size())]
    I, D = ctypes.c_int, ctypes.c_double
    lib.VRXsetobjective.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                    ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                    ctypes.c_void_p, ctypes.c_void_p, ctypes.c_double]
    rc = lib.VRXsetobjective(get(m._cmodel, None), 1, len(li), (I * len(li))(*li),
                             (D * len(lv))(*lv), len(q), (I * len(q))(*[a for _, a, _ in q]),
                             (I * len(q))(*[b for _, _, b in q]), (D * len(q))(*[c for c, _, _ in q]),
                             lin.getConstant())
    assert rc == 0


OPTIMIZE_S = []  # the time of the optimize call, set by the side that ran


def timed(fn):
    t = time.perf_counter()
    try:
        return fn()
    finally:
        OPTIMIZE_S.append(time.perf_counter() - t)


def optimize(m):
    if hasattr(m, "optimize"):
        return timed(m.optimize)
    lib, get = _lib()
    lib.VRXoptimize.argtypes = [ctypes.c_void_p]
    return timed(lambda: lib.VRXoptimize(get(m._cmodel, None)))


def ours_fac(N, cones):
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0, "TimeLimit": 0.0})
    m = vz.Model(env=env)
    G = F = N
    y = m.addVars(range(1, F + 1), range(1, 3), lb=0.0, ub=1.0)
    s = m.addVars(range(G + 1), range(G + 1), range(1, F + 1), vtype="B")
    r = m.addVars(range(G + 1), range(G + 1), range(1, F + 1), range(1, 3), lb=-math.inf)
    d = m.addVar()
    set_objective(m, 1.0 * d)
    for i in range(G + 1):
        for j in range(G + 1):
            m.addConstr(vz.quicksum(s[i, j, f] for f in range(1, F + 1)) == 1)
    M = 2 * math.sqrt(2.0)
    for i in range(G + 1):
        for j in range(G + 1):
            for f in range(1, F + 1):
                m.addConstr(r[i, j, f, 1] == i / G - y[f, 1])
                m.addConstr(r[i, j, f, 2] == j / G - y[f, 2])
                if cones:
                    t = d + M * (1 - s[i, j, f])
                    m.addConstr(r[i, j, f, 1] * r[i, j, f, 1] + r[i, j, f, 2] * r[i, j, f, 2]
                                <= t * t)
    try:
        optimize(m)
    except vz.VelrixError as e:  # a build whose solve refuses quadratic rows
        if not cones:
            raise
        print(f"optimize refused: {e}", file=sys.stderr)


def lqcp_data(N):
    n = m = N
    dx = 1.0 / n
    T = 1.58
    dt = T / n
    h2 = dx ** 2
    a = 0.001
    yt = [0.5 * (1 - (j * dx) ** 2) for j in range(n + 1)]
    return n, m, dx, dt, h2, a, yt


def ours_lqcp(N):
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0, "TimeLimit": 0.0})
    mod = vz.Model(env=env)
    n, m, dx, dt, h2, a, yt = lqcp_data(N)
    y = mod.addVars(range(m + 1), range(n + 1), lb=0.0, ub=1.0)
    u = mod.addVars(range(1, m + 1), lb=-1.0, ub=1.0)
    obj = 0.25 * dx * ((y[m, 0] - yt[0]) * (y[m, 0] - yt[0])
                       + 2 * vz.quicksum((y[m, j] - yt[j]) * (y[m, j] - yt[j]) for j in range(1, n))
                       + (y[m, n] - yt[n]) * (y[m, n] - yt[n])) \
        + 0.25 * a * dt * (2 * vz.quicksum(u[i] * u[i] for i in range(1, m)) + u[m] * u[m])
    set_objective(mod, obj)
    c = dt * 0.5 / h2
    for i in range(m):
        for j in range(1, n):
            mod.addConstr(y[i + 1, j] - y[i, j] == c * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                                                        + y[i + 1, j - 1] - 2 * y[i + 1, j]
                                                        + y[i + 1, j + 1]))
    for j in range(n + 1):
        mod.addConstr(y[0, j] == 0)
    for i in range(1, m + 1):
        mod.addConstr(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0] == 0)
        mod.addConstr(y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] == (2 * dx) * (u[i] - y[i, n]))
    optimize(mod)


# ------------------------------------------------------- PyOptInterface

def poi_model():
    poi, model = poi_highs(required=True)
    model.set_model_attribute(poi.ModelAttribute.TimeLimitSec, 0.0)
    return poi, model


def peer_fac(N):
    poi, model = poi_model()
    G = F = N
    y = model.add_variables(range(1, F + 1), range(1, 3), lb=0.0, ub=1.0)
    s = model.add_variables(range(G + 1), range(G + 1), range(1, F + 1),
                            domain=poi.VariableDomain.Binary)
    r = model.add_variables(range(G + 1), range(G + 1), range(1, F + 1), range(1, 3))
    d = model.add_variable(lb=0.0)
    model.set_objective(d)
    for i in range(G + 1):
        for j in range(G + 1):
            model.add_linear_constraint(poi.quicksum(s[i, j, f] for f in range(1, F + 1)),
                                        poi.Eq, 1)
    for i in range(G + 1):
        for j in range(G + 1):
            for f in range(1, F + 1):
                model.add_linear_constraint(r[i, j, f, 1] + y[f, 1], poi.Eq, i / G)
                model.add_linear_constraint(r[i, j, f, 2] + y[f, 2], poi.Eq, j / G)
    timed(model.optimize)


def peer_lqcp(N):
    poi, model = poi_model()
    n, m, dx, dt, h2, a, yt = lqcp_data(N)
    y = model.add_variables(range(m + 1), range(n + 1), lb=0.0, ub=1.0)
    u = model.add_variables(range(1, m + 1), lb=-1.0, ub=1.0)
    obj = poi.ExprBuilder()
    obj += 0.25 * dx * (y[m, 0] - yt[0]) * (y[m, 0] - yt[0])
    for j in range(1, n):
        obj += 0.5 * dx * (y[m, j] - yt[j]) * (y[m, j] - yt[j])
    obj += 0.25 * dx * (y[m, n] - yt[n]) * (y[m, n] - yt[n])
    for i in range(1, m):
        obj += 0.5 * a * dt * u[i] * u[i]
    obj += 0.25 * a * dt * u[m] * u[m]
    model.set_objective(obj)
    c = dt * 0.5 / h2
    for i in range(m):
        for j in range(1, n):
            model.add_linear_constraint(
                y[i + 1, j] - y[i, j] - c * (y[i, j - 1] - 2 * y[i, j] + y[i, j + 1]
                                             + y[i + 1, j - 1] - 2 * y[i + 1, j] + y[i + 1, j + 1]),
                poi.Eq, 0)
    for j in range(n + 1):
        model.add_linear_constraint(y[0, j], poi.Eq, 0)
    for i in range(1, m + 1):
        model.add_linear_constraint(y[i, 2] - 4 * y[i, 1] + 3 * y[i, 0], poi.Eq, 0)
        model.add_linear_constraint(
            y[i, n - 2] - 4 * y[i, n - 1] + 3 * y[i, n] - (2 * dx) * (u[i] - y[i, n]), poi.Eq, 0)
    timed(model.optimize)


# --------------------------------------------------------------- driver

def one(side, name):
    kind, size = name.split("-")
    N = int(size)
    t = time.perf_counter()
    if kind == "fac":
        if side == "peer":
            peer_fac(N)
        else:
            ours_fac(N, cones=(side == "ours-full"))
    elif side == "peer":
        peer_lqcp(N)
    else:
        ours_lqcp(N)
    wall = time.perf_counter() - t
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f"{wall} {peak_mb} {sum(OPTIMIZE_S)}")


def run(side, name):
    p = subprocess.run([sys.executable, __file__, "--one", side, name],
                       capture_output=True, text=True)
    if p.returncode != 0:
        return None, None, None, p.stderr.strip().splitlines()[-1] if p.stderr else "failed"
    wall, mb, opt = map(float, p.stdout.split()[-3:])
    note = " (optimize refused)" if "optimize refused" in p.stderr else ""
    return wall, mb, opt, note or None


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        return one(sys.argv[2], sys.argv[3])
    names = sys.argv[1:] or DEFAULT
    print(f"{'model':<11}{'ours s':>9}{'POI s':>9}{'ratio':>7}{'ours opt':>10}{'POI opt':>9}{'ratio':>7}"
          f"{'ours MB':>10}{'POI MB':>9}{'ratio':>7}   full fac (cones)")
    for name in names:
        a, am, ao, ae = run("ours", name)
        b, bm, bo, be = run("peer", name)
        full = ""
        if name.startswith("fac"):
            f, fm, _, fe = run("ours-full", name)
            full = f"failed: {fe}" if f is None else f"{f:.2f} s {fm:.0f} MB{fe or ''}"
        if ae or be:
            print(f"{name:<11} ours: {ae}  peer: {be}")
            continue
        print(f"{name:<11}{a:>9.2f}{b:>9.2f}{a / b:>7.2f}{ao:>10.3f}{bo:>9.3f}{ao / bo:>7.2f}"
              f"{am:>10.0f}{bm:>9.0f}{am / bm:>7.2f}   {full}")


if __name__ == "__main__":
    main()
