"""INFEASIBLE MIP answers beside HiGHS alone.

Each infeasible MIP of the check instances (shared/instances beside the
checkout, or VIVAZADE_INSTANCES) is solved
through Model at the default parameters, and by HiGHS alone (its C API on
the library's own copy, vivazade/.libs/libvzhs.so, at HiGHS's defaults),
the two sides interleaved, `repeats` times; the shorter time of each side
counts (the solve alone: reading the file is not timed).  Both must answer
infeasible.  Printed per model: both times, the ratio and the target.

    python bench/infeasible_mip_bench.py [repeats, default 7]
"""
import ctypes
import os
import pathlib
import sys
import time

import vivazade as vz

# the instances beside the checkout, or where VIVAZADE_INSTANCES says
FOLDER = next(d for d in (os.environ.get("VIVAZADE_INSTANCES"),
                          os.path.join(os.path.dirname(__file__), "..", "..", "shared", "instances"),
                          "/work/shared/instances") if d and os.path.isdir(d))
MODELS = ["infeasible-mip0", "infeasible-mip1", "issue-2402"]
TARGET = 3.0
HIGHS_INFEASIBLE = 8  # kHighsModelStatusInfeasible


def highs():
    lib = ctypes.CDLL(str(pathlib.Path(vz.__file__).parent / ".libs" / "libvzhs.so"))
    lib.Highs_create.restype = ctypes.c_void_p
    for name, args in (("Highs_setBoolOptionValue", [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]),
                       ("Highs_readModel", [ctypes.c_void_p, ctypes.c_char_p]),
                       ("Highs_run", [ctypes.c_void_p]), ("Highs_getModelStatus", [ctypes.c_void_p]),
                       ("Highs_destroy", [ctypes.c_void_p])):
        getattr(lib, name).argtypes = args
    return lib


def alone(lib, path):
    h = lib.Highs_create()
    lib.Highs_setBoolOptionValue(h, b"output_flag", 0)
    assert lib.Highs_readModel(h, path.encode()) >= 0
    t0 = time.perf_counter()
    lib.Highs_run(h)
    t = time.perf_counter() - t0
    status = lib.Highs_getModelStatus(h)
    lib.Highs_destroy(h)
    return t, status == HIGHS_INFEASIBLE


def ours(env, path):
    m = vz.read(path, env)
    t0 = time.perf_counter()
    m.optimize()
    t = time.perf_counter() - t0
    infeasible = m.Status == vz.VRX.INFEASIBLE
    m.dispose()
    return t, infeasible


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    lib = highs()
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    best = {}
    for _ in range(repeats):
        for name in MODELS:
            path = os.path.join(FOLDER, name + ".mps.gz")
            for side, run in (("ours", lambda: ours(env, path)), ("highs", lambda: alone(lib, path))):
                t, infeasible = run()
                assert infeasible, (name, side)
                best[name, side] = min(best.get((name, side), t), t)
    print(f"{'model':<16} {'ours ms':>9} {'HiGHS ms':>9} {'ratio':>6}")
    for name in MODELS:
        a, b = best[name, "ours"], best[name, "highs"]
        ratio = a / b
        print(f"{name:<16} {1e3 * a:9.2f} {1e3 * b:9.2f} {ratio:6.2f}  (target <= {TARGET}x) "
              + ("ok" if ratio <= TARGET else "OVER"))


if __name__ == "__main__":
    main()
