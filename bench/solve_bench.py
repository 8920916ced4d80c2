"""Benchmarks of solving through Model (never a test):

1. Model.optimize of the 10^6-entry LP of bench/optimize_handover.cpp under an
   iteration limit of 0, next to VRXoptimize called directly on the same model.
2. The time from Model.terminate() in another thread until optimize returns,
   on a long MIP.
3. computeIIS of an infeasible LP with 10^4 rows and columns and a planted
   IIS of 10 members, next to one solve of it; a 10^3-row MIP likewise.
4. 300 solves of a 30-row LP, one right-hand side change before each
   (constr.RHS, optimize, ObjVal), next to the same calls made on the library
   through ctypes, on the same model: the module's overhead over the library.

    python bench/solve_bench.py [section numbers, default all]
"""
import ctypes
import random
import sys
import threading
import time
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import vivazade as vz

sys.path[:0] = ["tests/libvelrix", "tests/elements", "tests/model"]
from solvermodel import capsule  # noqa: E402
from storelib import dbls, ints, lib, new_env, new_model  # noqa: E402

lib.VRXsetdblparam.argtypes = [c_void_p, c_char_p, c_double]
lib.VRXoptimize.argtypes = [c_void_p]
lib.VRXcomputeIIS.argtypes = [c_void_p]


def build(rows_of, ncols, lb, ub, obj, vtype=b"C"):
    env = new_env()
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    m = new_model(env)
    n = ncols
    assert lib.VRXaddvars(m, n, 0, None, None, None, (c_double * n)(*obj), (c_double * n)(*lb),
                          (c_double * n)(*ub), (ctypes.c_char * n)(*([vtype] * n)), None) == 0
    for terms, sense, rhs in rows_of:
        k = len(terms)
        assert lib.VRXaddconstr(m, k, (c_int * k)(*[j for j, _ in terms]),
                                (c_double * k)(*[v for _, v in terms]), sense, rhs, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    return env, m


def adopt(m):
    return vz.Model(cmodel=capsule(m.value))


def best(fn, reps):
    times = []
    for _ in range(reps):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times)


def handover():
    rnd = random.Random(7)
    rows, per, cols = 50000, 20, 100000
    rows_of = [([(rnd.randrange(cols), rnd.uniform(1, 10)) for _ in range(per)], b"<",
                rnd.uniform(900, 1200)) for _ in range(rows)]
    env, m = build(rows_of, cols, [0.0] * cols, [10.0] * cols,
                   [rnd.uniform(1, 5) for _ in range(cols)])
    lib.VRXsetintattr(m, b"ModelSense", -1)
    lib.VRXsetdblparam(lib.VRXgetenv(m), b"IterationLimit", 0.0)
    model = adopt(m)
    direct, through = [], []
    for _ in range(5):
        direct.append(best(lambda: lib.VRXoptimize(m), 1))
        through.append(best(model.optimize, 1))
    d, t = min(direct), min(through)
    print(f"1. 10^6-entry LP, 0 iterations: VRXoptimize {d:.3f} s, Model.optimize {t:.3f} s, "
          f"ratio {t / d:.3f}")
    model.dispose()
    lib.VRXfreeenv(env)


def terminate_latency():
    from test_solve import hard_mip
    env = new_env()
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    m = new_model(env)
    hard_mip(m)
    model = adopt(m)
    lat = []
    for _ in range(5):
        model.reset()
        done = {}
        t = threading.Thread(target=lambda: (model.optimize(), done.update(t=time.perf_counter())))
        t.start()
        time.sleep(0.5)
        start = time.perf_counter()
        model.terminate()
        t.join()
        lat.append(done["t"] - start)
    print(f"2. terminate() to return on a long MIP: max {max(lat) * 1000:.1f} ms, "
          f"min {min(lat) * 1000:.1f} ms (status {model.Status})")
    model.dispose()
    lib.VRXfreeenv(env)


def planted(n, per, seed, members=9, vtype=b"C"):
    """n rows and columns satisfied by a random point, plus x0 + ... + x8 >= 100
    with rows x_j <= 10 (j < 9): an IIS of 10 members."""
    rnd = random.Random(seed)
    point = [rnd.uniform(0, 5) if vtype == b"C" else rnd.randint(0, 5) for _ in range(n)]
    rows_of = []
    for _ in range(n - members - 1):
        terms = [(rnd.randrange(members, n), float(rnd.randint(-5, 9))) for _ in range(per)]
        act = sum(point[j] * v for j, v in terms)
        rows_of.append((terms, b"<", act + rnd.uniform(0, 3)))
    for j in range(members):
        rows_of.append(([(j, 1.0)], b"<", 10.0))
    rows_of.append(([(j, 1.0) for j in range(members)], b">", 100.0))
    rnd.shuffle(rows_of)
    return build(rows_of, n, [0.0] * n, [1e100] * n,
                 [rnd.uniform(-1, 1) for _ in range(n)], vtype)


def iis_ratio(n, per, vtype, label):
    env, m = planted(n, per, 5, vtype=vtype)
    model = adopt(m)
    solve = best(model.optimize, 3)
    assert model.Status in (3, 4), model.Status
    iis = best(model.computeIIS, 1)
    rows = sum(model.getAttr("IISConstr", model.getConstrs()))
    bounds = sum(model.getAttr("IISLB", model.getVars())) + sum(model.getAttr("IISUB", model.getVars()))
    print(f"3. {label}: optimize {solve:.3f} s, computeIIS {iis:.3f} s, ratio {iis / solve:.1f} "
          f"(IIS: {rows} rows, {bounds} bounds, minimal {model.IISMinimal})")
    model.dispose()
    lib.VRXfreeenv(env)


def small_solves(rounds=7, solves=300, block=10):
    rnd = random.Random(3)
    nrows, ncols = 30, 40
    rows_of = [([(j, rnd.uniform(1, 9)) for j in range(ncols) if rnd.randrange(3) == 0], b"<",
                rnd.uniform(50, 100)) for _ in range(nrows)]
    rhs = [r[2] for r in rows_of]
    obj = [rnd.uniform(1, 5) for _ in range(ncols)]
    # two copies of the model, one for each side, so both see the same changes
    env, m = build(rows_of, ncols, [0.0] * ncols, [1e100] * ncols, obj)
    lib.VRXsetintattr(m, b"ModelSense", -1)
    env2, m2 = build(rows_of, ncols, [0.0] * ncols, [1e100] * ncols, obj)
    lib.VRXsetintattr(m2, b"ModelSense", -1)
    model = adopt(m2)
    constrs = model.getConstrs()
    setrhs, optimize, getdbl = lib.VRXsetdblattrelement, lib.VRXoptimize, lib.VRXgetdblattr
    value = c_double()

    def via_library(k0):
        total = 0.0
        for k in range(k0, k0 + block):
            setrhs(m, b"RHS", k % nrows, rhs[k % nrows] + 1.0 + k)
            optimize(m)
            getdbl(m, b"ObjVal", byref(value))
            total += value.value
        return total

    def via_module(k0):
        total = 0.0
        for k in range(k0, k0 + block):
            constrs[k % nrows].RHS = rhs[k % nrows] + 1.0 + k
            model.optimize()
            total += model.ObjVal
        return total

    via_library(0), via_module(0)  # HiGHS's threads start in the first solve
    lib_t, mod_t = [], []
    for r in range(rounds):
        sides = [(via_library, lib_t), (via_module, mod_t)]
        if r % 2:
            sides.reverse()
        spent, sums = {id(t): 0.0 for _, t in sides}, {id(t): 0.0 for _, t in sides}
        for i, c in enumerate(constrs):  # both sides start from the same sides
            c.RHS = rhs[i]
            setrhs(m, b"RHS", i, rhs[i])
        for k0 in range(0, solves, block):
            for fn, times in sides:
                t = time.perf_counter()
                sums[id(times)] += fn(k0)
                spent[id(times)] += time.perf_counter() - t
        assert abs(sums[id(lib_t)] - sums[id(mod_t)]) <= 1e-9 * abs(sums[id(lib_t)])
        lib_t.append(spent[id(lib_t)])
        mod_t.append(spent[id(mod_t)])
    ratios = sorted(a / b for a, b in zip(mod_t, lib_t))
    print(f"4. {solves} solves of a {nrows}-row LP, {rounds} rounds: VRXoptimize (ctypes) best "
          f"{min(lib_t):.4f} s, Model.optimize best {min(mod_t):.4f} s, ratio of the bests "
          f"{min(mod_t) / min(lib_t):.3f}; per round {ratios[0]:.3f}-{ratios[-1]:.3f}, "
          f"median {ratios[len(ratios) // 2]:.3f}; per solve "
          f"{(min(mod_t) - min(lib_t)) / solves * 1e6:+.1f} us")
    model.dispose()
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)
    lib.VRXfreeenv(env2)


if __name__ == "__main__":
    chosen = set(sys.argv[1:]) or {"1", "2", "3", "4"}
    if "1" in chosen:
        handover()
    if "2" in chosen:
        terminate_latency()
    if "3" in chosen:
        iis_ratio(10000, 5, b"C", "LP 10^4 x 10^4")
        iis_ratio(1000, 5, b"I", "MIP 10^3 x 10^3")
    if "4" in chosen:
        small_solves()
