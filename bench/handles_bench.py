"""Element handles and attribute reads next to their reference figures.

    python bench/handles_bench.py [N]        (N defaults to 10**6)

1. Creating N Var handles from C, as the registry build does (the build of
   an adopted model of N variables less the library update it ends with),
   next to a list comprehension creating N instances of a plain class with
   two fields; memory of both (tracemalloc).  Targets: time at most 1.0x,
   memory at most 1.5x.
2. _gettypedattrlist of a double attribute over N positions next to one
   library list call from C plus building the list of N floats from a C
   array (a ctypes array sliced).  Target: at most 2x.
3. v.LB in a loop next to the two library calls it makes (attribute
   information and value), timed from C.  Target: at most 5x.
4. hash(v) next to its one NumVars read from C.  Target: at most 3x.
Times are best of several runs.
"""
import ctypes
import gc
import pathlib
import sys
import time
import timeit
import tracemalloc

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "libvelrix"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "elements"))

import vivazade as vz  # noqa: E402
from refbuild import reference_figures  # noqa: E402
from solvermodel import SolverModel, lib  # noqa: E402
from benchutil import best

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6


class Plain:
    def __init__(self, cmodel, colno):
        self._cmodel = cmodel
        self._colno = colno


def big_model(n):
    s = SolverModel(0)
    assert lib.VRXaddvars(s.ptr, n, 0, None, None, None, None, None, None, None, None) == 0
    s.update()
    return s


def creation(ref):
    s = big_model(N)
    cap = s.capsule
    t_plain = best(lambda: [Plain(cap, i) for i in range(N)], 3)

    # The registry build of an adopted model: handles made from C.
    times, upd = [], []
    for _ in range(3):
        s2 = big_model(N)
        m = vz.Model(cmodel=s2.capsule)
        t0 = time.perf_counter()
        m._Model__setup()
        times.append(time.perf_counter() - t0)
        t0 = time.perf_counter()
        lib.VRXupdatemodel(s2.ptr)
        upd.append(time.perf_counter() - t0)
        m.dispose()
        lib.VRXfreeenv(s2.env)
    t_handles = min(times) - min(upd)
    gc.collect()
    tracemalloc.start()
    plain = [Plain(cap, i) for i in range(N)]
    mem_plain = tracemalloc.get_traced_memory()[0]
    del plain
    tracemalloc.stop()
    s3 = big_model(N)
    m = vz.Model(cmodel=s3.capsule)
    gc.collect()
    tracemalloc.start()
    m._Model__setup()
    mem_handles = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    m.dispose()
    lib.VRXfreeenv(s3.env)
    s.free()
    print(f"1. {N} handles from C: {t_handles * 1e3:.1f} ms (registry build {min(times) * 1e3:.1f} ms "
          f"less update {min(upd) * 1e3:.1f} ms); plain class: {t_plain * 1e3:.1f} ms; "
          f"ratio {t_handles / t_plain:.2f} (target <= 1.0)")
    print(f"   memory: handles {mem_handles / N:.1f} B each, plain {mem_plain / N:.1f} B each; "
          f"ratio {mem_handles / mem_plain:.2f} (target <= 1.5)")


def list_read(ref):
    s = big_model(N)
    v = vz.Var(s.capsule, 0)
    positions = list(range(N))
    t_ours = best(lambda: vz._gettypedattrlist(v, "LB", 2, positions))
    vals = (ctypes.c_double * N)()
    t_build = best(lambda: vals[:])
    ref_s = ref["list"] * 1e-9 + t_build
    print(f"2. _gettypedattrlist over {N}: {t_ours * 1e3:.1f} ms; library list call from C "
          f"{ref['list'] * 1e-6:.1f} ms + float list {t_build * 1e3:.1f} ms; "
          f"ratio {t_ours / ref_s:.2f} (target <= 2)")
    s.free()


def single_reads(ref):
    s = SolverModel(10)
    v = vz.Var(s.capsule, 3)
    n = 200_000
    t_read = min(timeit.repeat("v.LB", globals={"v": v}, number=n, repeat=7)) / n * 1e9
    t_hash = min(timeit.repeat("hash(v)", globals={"v": v}, number=n, repeat=7)) / n * 1e9
    print(f"3. v.LB: {t_read:.0f} ns; two library calls from C {ref['pair']:.0f} ns; "
          f"ratio {t_read / ref['pair']:.2f} (target <= 5)")
    print(f"4. hash(v): {t_hash:.0f} ns; NumVars read from C {ref['count']:.0f} ns; "
          f"ratio {t_hash / ref['count']:.2f} (target <= 3)")
    s.free()


if __name__ == "__main__":
    ref = reference_figures(N)
    single_reads(ref)
    list_read(ref)
    creation(ref)
