"""Model core on an adopted model of N variables and N rows built through
the library, next to reference figures.

    python bench/model_bench.py [N [ITEM ...]]   (N defaults to 10**6; all items)

1. Registry build (the first getVars) next to creating the same handles
   alone plus the library update.  Handle creation alone is measured as in
   bench/handles_bench.py: the build of a model of N variables and no rows
   less its update, for two such models kept alive together (N variable and
   N constraint handles); the library update is the one the build ends with
   (nothing queued on an adopted model), timed on the same model.  Three
   repeats, alternately.  Target: at most 1.2x.  Registry memory
   (tracemalloc) is reported.
2. m.getAttr("LB", vars) and m.LB next to one library list call from C plus
   building the list of N floats.  Target: at most 3x.
3. m.setAttr("LB", vars, values) next to one library list write from C plus
   reading N floats from the Python list (array.array).  Target: at most 3x.
4. remove() of 1,000 spread variables plus update, on a model of N
   variables and N rows, next to the library's own handling of those
   deletions (1,000 VRXdelvars calls and VRXupdatemodel through ctypes) on
   an identical model; alternately, five repeats after one untimed pair,
   each side timed after emptying the caches.  Target: at most 2x.
5. The per-add registry work of m.addVar() (the one test of the fields
   remembered for the model, giving the set-up test, the cached update
   mode, the list and _cmodel; room in the list; the append), counted in
   instructions by callgrind on the native path itself, next to the
   library's VRXaddvar in the same run.  The registry's part is all that
   claim and commit run (their growth of the list included) and, for the
   adds that take the general path, all of its set-up test and of placing
   the handle.  Handle creation and the model pointer's checks are listed
   apart.  The run says how many VRXaddvar calls left the library's inline
   path for its general one.  Target: at most 20%.  Needs valgrind and the
   build tree (build/, made by the pip install).
"""
import array
import ctypes
import gc
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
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


_EVICT = bytearray(64 << 20)  # twice the last-level cache of the machines used


def timed_cold(fn):
    """timed(fn) after pushing what the caches hold out to memory."""
    bytes(_EVICT)
    return timed(fn)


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


def registry_build(repeats=3):
    """Ours: the build of the registry of an adopted model of N variables
    and N rows.  Reference: the handles alone, as the handles benchmark
    measures them (the build of an adopted model of N variables less the
    update it ends with), for two such models built one after the other and
    kept, so that both sides have 2N handles alive in fresh memory; plus the
    library update.  The build ends with Model.update, whose library part
    is VRXupdatemodel on an adopted model with nothing queued: the reference
    times that same call on the same model in the same state.  The sides run
    alternately; best of each."""
    ours, handles, updates = [], [], []
    for rep in range(repeats):
        big = solver_model(N, N)
        halves = [solver_model(N, 0), solver_model(N, 0)]

        def reference():
            t = 0.0
            models = [adopt(h) for h in halves]
            gc.collect()
            for m_, h in zip(models, halves):
                t += timed(m_._Model__setup)[0]
                t -= timed(lambda: lib.VRXupdatemodel(h.ptr))[0]
            for m_, h in zip(models, halves):
                close(m_, h)
            return t

        def build():
            updates.append(min(timed(lambda: lib.VRXupdatemodel(big.ptr))[0] for _ in range(3)))
            m_ = adopt(big)
            gc.collect()
            t = timed(m_._Model__setup)[0]
            close(m_, big)
            return t

        if rep % 2:
            handles.append(reference())
            ours.append(build())
        else:
            ours.append(build())
            handles.append(reference())
        print(f"   repeat {rep + 1}: {ours[-1] * 1e3:.0f} ms vs {handles[-1] * 1e3:.0f} ms + "
              f"{updates[-1] * 1e6:.0f} us: {ours[-1] / (handles[-1] + updates[-1]):.2f}")
    s = solver_model(N, N)
    m = adopt(s)
    m._Model__setup()
    # The memory of the same registry, built again with allocations traced.
    m.__dict__["_Model__vars"] = None
    gc.collect()
    tracemalloc.start()
    m._Model__setup()
    mem = tracemalloc.get_traced_memory()[0]
    tracemalloc.stop()
    ref = min(handles) + min(updates)
    print(f"1. registry build of {N} + {N}: {min(ours) * 1e3:.0f} ms; handles alone "
          f"{min(handles) * 1e3:.0f} ms + library update {min(updates) * 1e6:.0f} us; "
          f"ratio of the best {min(ours) / ref:.2f}, per repeat "
          f"{min(o / (h + u) for o, h, u in zip(ours, handles, updates)):.2f}-"
          f"{max(o / (h + u) for o, h, u in zip(ours, handles, updates)):.2f} (target <= 1.2); "
          f"registry memory {mem / 2 ** 20:.0f} MiB ({mem / (2 * N):.0f} B per handle)")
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


def removal_update(repeats=5):
    """Both sides on identical models of N variables and N rows: ours is
    remove() of the 1,000 handles plus update() (the registry built before);
    the library's own handling is the same 1,000 single deletions plus
    VRXupdatemodel.  The two are run alternately, a fresh pair of models for
    each repeat, after one pair run untimed: the first library update of a
    process of this size touches fresh memory (page faults of about 10 ms),
    which would fall on whichever side runs first."""
    spread = list(range(0, N, N // 1000))[:1000]
    one = (ctypes.c_int * 1)()
    ours, theirs = [], []
    for rep in range(-1, repeats):
        s = solver_model(N, N)
        m = adopt(s)
        v = m.getVars()
        handles = [v[i] for i in spread]
        del v
        s2 = solver_model(N, N)

        def library_only():
            for i in spread:
                one[0] = i
                lib.VRXdelvars(s2.ptr, 1, one)
            lib.VRXupdatemodel(s2.ptr)

        gc.collect()

        def ours_():
            m.remove(handles)
            m.update()

        # Each side starts with caches emptied of the other's model (the
        # one built last would otherwise start warmer).
        if rep % 2:
            t_lib, _ = timed_cold(library_only)
            t_ours, _ = timed_cold(ours_)
        else:
            t_ours, _ = timed_cold(ours_)
            t_lib, _ = timed_cold(library_only)
        assert m.NumVars == N - 1000 and [h._colno for h in handles] == [-2] * 1000
        kept = m.getVars()
        assert len(kept) == N - 1000 and [h._colno for h in kept] == list(range(N - 1000))
        del kept
        close(m, s)
        s2.free()
        del handles
        if rep < 0:
            continue
        ours.append(t_ours)
        theirs.append(t_lib)
        print(f"   repeat {rep + 1}: {t_ours * 1e3:.1f} ms vs {t_lib * 1e3:.1f} ms: "
              f"{t_ours / t_lib:.2f}")
    print(f"4. remove of 1000 spread variables of {N} (and {N} rows) plus update: "
          f"{min(ours) * 1e3:.1f} ms; the library's own handling {min(theirs) * 1e3:.1f} ms; "
          f"ratio of the best {min(ours) / min(theirs):.2f}, per repeat "
          f"{min(o / t for o, t in zip(ours, theirs)):.2f}-"
          f"{max(o / t for o, t in zip(ours, theirs)):.2f} (target <= 2)")


ADD_LOOP = """
import sys, time
import vivazade as vz
e = vz.Env(params={"OutputFlag": 0})
m = vz.Model(env=e)
m.addVar()
m.update()
add = m.addVar
k = int(sys.argv[1])
t = time.perf_counter()
for _ in range(k):
    add()
print((time.perf_counter() - t) / k * 1e9)
"""


def callgrind_costs(k):
    """Instructions per m.addVar() by the native functions of the add path,
    counted by callgrind on the unstripped extension of the build tree:
    {function: inclusive instructions per call}, or None where that cannot
    be run."""
    built = sorted((HERE.parent / "build").glob("cp311-*/__init__*.so"))
    if not built or not shutil.which("valgrind") or not shutil.which("callgrind_annotate"):
        return None
    installed = pathlib.Path(vz.__file__).parent
    with tempfile.TemporaryDirectory() as tmp:
        pkg = pathlib.Path(tmp) / "vivazade"
        shutil.copytree(installed, pkg)
        shutil.copy(built[0], pkg / built[0].name)  # same code, symbols kept
        out = pathlib.Path(tmp) / "cg.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                        sys.executable, "-c", ADD_LOOP, str(k)], check=True,
                       capture_output=True, env={**os.environ, "PYTHONPATH": tmp})
        tree = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--tree=calling",
                               str(out)], check=True, capture_output=True, text=True).stdout
    # Each function's total ("*") and what it spent in each callee (">"),
    # the latter kept for addVar's native method and VRXaddvar.
    totals, callees, block = {}, {"addvar_m(": {}, ":VRXaddvar ": {}}, None
    for line in tree.splitlines():
        m = re.match(r"\s*([\d,]+) \([^)]*\)\s+([*>])\s+(.*)$", line)
        if not m:
            block = None
            continue
        ir, mark, name = int(m.group(1).replace(",", "")), m.group(2), m.group(3)
        if mark == "*":
            totals[name] = ir
            block = next((key for key in callees if key in name), None)
        elif block:
            callees[block][name] = ir

    def find(table, key):
        return sum(v for n, v in table.items() if key in n) / k

    method = callees["addvar_m("]
    # Calls VRXaddvar made out of line: its usual call is handled inline
    # (the library's fast path), the general path calls out.
    general = sum(int(c.replace(",", "")) for n in callees[":VRXaddvar "]
                  for c in re.findall(r"\(([\d,]+)x\)", n))
    # The registry's part: everything claim and commit run (the one test
    # of the remembered fields, the list, _cmodel, the cached update mode,
    # the room check and the list's growth, the append), and for the adds
    # that take the general path (the first of each update cycle) all of
    # their set-up test and of placing the handle, its filling included.
    registry = {
        "claim (one test: registry built, update mode, list, _cmodel; room)":
            find(method, "model::claim<"),
        "commit (the append)": find(method, "model::commit("),
        "general path: setup test": find(method, "vz::model::setup("),
        "general path: placing the handle": find(method, "append_made<"),
    }
    made = {name: find(method, key) for name, key in [
        ("bare_handle", "elements::bare_handle("),
        ("fill_quietly", "elements::fill_quietly("),
        ("quiet_fill test", "elements::quiet_fill("),
        ("index int", "PyLong_FromLong"),
        ("class test (direct_class)", "construct::direct_class("),
    ]}
    return {
        "VRXaddvar calls that left its inline path (of all)": general / k,
        "addVar (native method)": find(totals, "addvar_m(_object*"),
        "VRXaddvar": find(method, ":VRXaddvar "),
        "registry": registry,
        "handle creation": made,
        "_cmodel's pointer and busy test": find(method, "usable_ptr(") +
                                           find(method, "vz::ptr(") +
                                           find(method, "refuse_busy("),
    }


def per_add(ref):
    """The registry's part of one m.addVar(): the setup test, the cached
    update mode with the list and _cmodel reads, and the list append,
    counted in instructions next to the library's VRXaddvar by callgrind
    (the same native path, no Python-level stand-ins); the time of a whole
    m.addVar() next to one VRXaddvar from C for scale."""
    t = [float(subprocess.run([sys.executable, "-c", ADD_LOOP, "1000000"], check=True,
                              capture_output=True, text=True).stdout) for _ in range(3)]
    print(f"5. m.addVar(): {min(t):.0f} ns a call (best of 3); one VRXaddvar from C "
          f"{ref['addvar']:.0f} ns")
    costs = callgrind_costs(100_000)
    if costs is None:
        print("   (per-add registry share not measured: needs valgrind and the build tree)")
        return
    for name, ir in costs.items():
        if name.startswith("VRXaddvar calls"):
            print(f"   {name}: {ir:.5f}")
        elif isinstance(ir, dict):
            print(f"   {name}: {sum(ir.values()):.0f} instructions a call")
            for part, n in ir.items():
                print(f"      {part}: {n:.1f}")
        else:
            print(f"   {name}: {ir:.0f} instructions a call")
    registry = sum(costs["registry"].values())
    print(f"   per-add registry work {registry:.0f} instructions against VRXaddvar's "
          f"{costs['VRXaddvar']:.0f}: {100 * registry / costs['VRXaddvar']:.0f}% (target <= 20%)")


if __name__ == "__main__":
    # "python bench/model_bench.py N 4" runs item 4 alone (in a fresh
    # process, where the handles lie in memory in the order they were made).
    only = set(sys.argv[2:])
    ref = reference_figures(N) if not only or only & {"1", "2", "3", "5"} else None
    if not only or only & {"1", "2", "3"}:
        s, m = registry_build()
        bulk_attributes(s, m, ref)
        close(m, s)
    if not only or "4" in only:
        removal_update()
    if not only or "5" in only:
        per_add(ref)
