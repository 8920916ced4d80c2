"""Model core on an adopted model of N variables and N rows built through
the library, next to reference figures.

    python bench/model_bench.py [N]        (N defaults to 10**6)

1. Registry build (the first getVars) next to creating the same handles
   alone plus the library update.  Handle creation alone is measured as in
   bench/handles_bench.py: the build of a model of N variables and no rows
   less its update, counted twice (N variable and N constraint handles).
   Target: at most 1.2x.  Registry memory (tracemalloc) is reported.
2. m.getAttr("LB", vars) and m.LB next to one library list call from C plus
   building the list of N floats.  Target: at most 3x.
3. m.setAttr("LB", vars, values) next to one library list write from C plus
   reading N floats from the Python list (array.array).  Target: at most 3x.
4. update after removing 1,000 spread variables next to the library's own
   handling of those deletions (1,000 VRXdelvars calls and VRXupdatemodel
   through ctypes on an identical model).  Target: at most 2x.
5. The per-add registry work (setup test, cached update mode, appending a
   handle), measured from Python through the same members (an upper bound
   of the C++ path the add methods take), next to one VRXaddvar from C.
   Target: at most 20%.
"""
import array
import ctypes
import gc
import pathlib
import sys
import time
import tracemalloc

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "tests" / "libvelrix"))
sys.path.insert(0, str(HERE.parent / "tests" / "elements"))

import vivazade as vz  # noqa: E402
from refbuild import reference_figures  # noqa: E402
from solvermodel import SolverModel, lib  # noqa: E402

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6


def timed(fn):
    t0 = time.perf_counter()
    r = fn()
    return time.perf_counter() - t0, r


def solver_model(nvars, nrows):
    s = SolverModel(0)
    assert lib.VRXaddvars(s.ptr, nvars, 0, None, None, None, None, None, None, None, None) == 0
    add = lib.VRXaddconstr
    for _ in range(nrows):
        add(s.ptr, 0, None, None, b"<", 1.0, None)
    s.update()
    return s


def adopt(s):
    return vz.Model(cmodel=s.capsule)


def close(m, s):
    m.dispose()
    lib.VRXfreeenv(s.env)


def registry_build():
    builds, updates = [], []
    for _ in range(3):
        s = solver_model(N, 0)
        m = adopt(s)
        builds.append(timed(m._Model__setup)[0])
        updates.append(timed(lambda: lib.VRXupdatemodel(s.ptr))[0])
        close(m, s)
    per_kind = min(builds) - min(updates)
    s = solver_model(N, N)
    t_update = min(timed(lambda: lib.VRXupdatemodel(s.ptr))[0] for _ in range(3))
    m = adopt(s)
    gc.collect()
    t_build, _ = timed(m._Model__setup)
    # The memory of the same registry, built again with allocations traced.
    m.__dict__["_Model__vars"] = None
    gc.collect()
    tracemalloc.start()
    m._Model__setup()
    mem = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    ref = 2 * per_kind + t_update
    print(f"1. registry build of {N} + {N}: {t_build * 1e3:.0f} ms; handles alone "
          f"{2 * per_kind * 1e3:.0f} ms + library update {t_update * 1e3:.0f} ms; "
          f"ratio {t_build / ref:.2f} (target <= 1.2); registry memory "
          f"{mem / 2 ** 20:.0f} MiB ({mem / (2 * N):.0f} B per handle)")
    return s, m


def bulk_attributes(s, m, ref):
    vars_ = m.getVars()
    vals = (ctypes.c_double * N)()
    t_floats = min(timed(lambda: vals[:])[0] for _ in range(3))
    ref_get = ref["list"] * 1e-9 + t_floats
    t_get = min(timed(lambda: m.getAttr("LB", vars_))[0] for _ in range(3))
    t_all = min(timed(lambda: m.LB)[0] for _ in range(3))
    print(f"2. getAttr('LB', vars): {t_get * 1e3:.0f} ms, m.LB: {t_all * 1e3:.0f} ms; library "
          f"list call {ref['list'] * 1e-6:.0f} ms + float list {t_floats * 1e3:.0f} ms; ratios "
          f"{t_get / ref_get:.2f} and {t_all / ref_get:.2f} (target <= 3)")
    values = [0.5] * N
    t_read = min(timed(lambda: array.array("d", values))[0] for _ in range(3))
    ref_set = ref["setlist"] * 1e-9 + t_read
    t_set = min(timed(lambda: m.setAttr("LB", vars_, values))[0] for _ in range(3))
    print(f"3. setAttr('LB', vars, values): {t_set * 1e3:.0f} ms; library list write "
          f"{ref['setlist'] * 1e-6:.0f} ms + reading floats {t_read * 1e3:.0f} ms; ratio "
          f"{t_set / ref_set:.2f} (target <= 3)")


def removal_update():
    spread = list(range(0, N, N // 1000))[:1000]
    s = solver_model(N, 0)
    m = adopt(s)
    v = m.getVars()
    t_ours, _ = timed(lambda: (m.remove([v[i] for i in spread]), m.update()))
    close(m, s)
    s2 = solver_model(N, 0)
    one = (ctypes.c_int * 1)()

    def library_only():
        for i in spread:
            one[0] = i
            lib.VRXdelvars(s2.ptr, 1, one)
        lib.VRXupdatemodel(s2.ptr)

    t_lib, _ = timed(library_only)
    s2.free()
    print(f"4. update after removing 1000 of {N} variables: {t_ours * 1e3:.0f} ms; the library's "
          f"own handling {t_lib * 1e3:.0f} ms; ratio {t_ours / t_lib:.2f} (target <= 2)")


def per_add(ref):
    s = SolverModel(1)
    m = adopt(s)
    m.getVars()
    reg = m._Model__vars
    setup, mode, cap, Var = m._Model__setup, m._Model__getupdatemode, m._cmodel, vz.Var
    k = 100_000

    def work():
        for i in range(k):
            setup()
            if mode() == 1:
                reg.append(Var(cap, len(reg)))

    t, _ = timed(work)
    per = t / k * 1e9
    print(f"5. per-add registry work (from Python, an upper bound): {per:.0f} ns; one VRXaddvar "
          f"from C {ref['addvar']:.0f} ns; {100 * per / ref['addvar']:.1f}% (target <= 20%)")
    del reg[1:]
    close(m, s)


if __name__ == "__main__":
    ref = reference_figures(N)
    s, m = registry_build()
    bulk_attributes(s, m, ref)
    close(m, s)
    removal_update()
    per_add(ref)
