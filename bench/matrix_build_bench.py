"""Matrix model building against its references, each case in a fresh
process: m.addMConstr(A, x, "<", b) for a random CSR A with 10 entries per
row, beside one VRXaddconstr per row from C (the library floor) and
Highs_addRows of the same arrays (the physical limit); the update after it;
addMVar against VRXaddvars direct, with and without names; getA against one
VRXgetconstrs; setMObjective of a sparse Q against VRXsetobjective direct;
addConstr(A @ x <= b) split into building the comparison and adding it;
the element-by-element roads of matrix comparisons against Python loops of
addLConstr / addQConstr; vstack of matrix variables and of full expressions.

Memory is the growth of the peak resident size during the call.  The C
references come from bench/matrix_build_ref.cpp, compiled here (g++ and the
highsbox package).  Not a test.

    python bench/matrix_build_bench.py [SIZES...]     (default 100000 1000000)
"""
import json
import os
import pathlib
import resource
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
PER_ROW = 10


def rss_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def peak_kb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def instance(n, seed=7):
    """An n x n CSR of float64 with PER_ROW entries per row (sorted, distinct
    columns) and its right-hand sides."""
    import numpy as np
    import scipy.sparse as sp
    rng = np.random.default_rng(seed)
    cols = np.sort(rng.integers(0, n, size=(n, PER_ROW)), axis=1)
    keep = np.ones_like(cols, dtype=bool)
    keep[:, 1:] = cols[:, 1:] != cols[:, :-1]
    counts = keep.sum(axis=1)
    indptr = np.zeros(n + 1, dtype=np.int32)
    np.cumsum(counts, out=indptr[1:])
    A = sp.csr_matrix((rng.uniform(-1, 1, indptr[-1]), cols[keep].astype(np.int32), indptr),
                      shape=(n, n))
    return A, rng.uniform(1, 10, n)


def write_instance(path, A, b):
    import numpy as np
    with open(path, "wb") as f:
        np.array([A.shape[0], A.shape[1], A.nnz], dtype=np.int64).tofile(f)
        A.indptr.astype(np.int32).tofile(f)
        A.indices.astype(np.int32).tofile(f)
        A.data.astype(np.float64).tofile(f)
        np.asarray(b, dtype=np.float64).tofile(f)


def measure(fn):
    import time
    before = rss_kb()
    t0 = time.perf_counter()
    out = fn()
    seconds = time.perf_counter() - t0
    return out, {"seconds": seconds, "peak_kb": max(0, peak_kb() - before)}


def case(name, n):
    """One case in this process; returns its figures."""
    import numpy as np
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    fig = {}
    if name in ("addMConstr", "addConstr"):
        A, b = instance(n)
        fig["input_kb"] = (A.indptr.nbytes + A.indices.nbytes + A.data.nbytes + b.nbytes) // 1024
        x = m.addMVar(n)
        m.update()
        if name == "addMConstr":
            _, fig["call"] = measure(lambda: m.addMConstr(A, x, "<", b))
        else:
            tc, fig["build"] = measure(lambda: A @ x <= b)
            _, fig["call"] = measure(lambda: m.addConstr(tc))
        _, fig["update"] = measure(m.update)
        # The handles alone: as many rows without terms, minus the library's
        # share, which the C loop over empty rows gives (reported beside).
        m2 = vz.Model(env=env)
        y = m2.addMVar(n)
        m2.update()
        import scipy.sparse as sp
        _, fig["empty_rows"] = measure(lambda: m2.addMConstr(sp.csr_matrix((n, n)), y, "<", b))
        m2.dispose()
    elif name == "addMVar":
        _, fig["call"] = measure(lambda: m.addMVar(n))
    elif name == "addMVar_names":
        _, fig["call"] = measure(lambda: m.addMVar(n, name="x"))
    elif name == "getA":
        A, b = instance(n)
        x = m.addMVar(n)
        m.addMConstr(A, x, "<", b)
        m.update()
        _, fig["call"] = measure(m.getA)
    elif name == "setMObjective":
        A, _ = instance(n)
        x = m.addMVar(n)
        m.update()
        _, fig["call"] = measure(lambda: m.setMObjective(A, None, 0.0, x, x))
    elif name == "full_road":
        x = m.addMVar(n)
        m.update()
        full = vz.MLinExpr._from_mvar(x, True) * 2.0 + 1.0
        lin = [le.copy() for le in full._learr.ravel()]
        tc = full <= 0
        _, fig["call"] = measure(lambda: m.addConstr(tc))
        _, fig["loop"] = measure(lambda: [m.addLConstr(le, "<", 0.0) for le in lin])
    elif name == "full_road_quad":
        x = m.addMVar(n)
        m.update()
        q = x * x
        quads = [qe + le for qe, le in zip(q._qearr.ravel(), q._ndle._to_full()._learr.ravel())]
        _, fig["call"] = measure(lambda: m._addNDQConstr(q, "<", ""))
        _, fig["loop"] = measure(lambda: [m.addQConstr(qe <= 0.0) for qe in quads])
    elif name == "vstack_mvar":
        x, y = m.addMVar(n), m.addMVar(n)
        _, fig["call"] = measure(lambda: vz.vstack((x, y)))
        _, fig["loop"] = measure(lambda: np.vstack((x._vararr, y._vararr)))
    elif name == "vstack_full":
        x = m.addMVar(n)
        a = vz.MLinExpr._from_mvar(x, True) * 2.0
        b = vz.MLinExpr._from_mvar(x, True) + 1.0
        _, fig["call"] = measure(lambda: vz.vstack((a, b)))
    m.dispose()
    env.dispose()
    return fig


def in_fresh_process(name, n):
    out = subprocess.run([sys.executable, __file__, "--case", name, str(n)], check=True,
                         capture_output=True, text=True)
    return json.loads(out.stdout.splitlines()[-1])


def build_reference():
    import highsbox
    import vivazade
    libs = pathlib.Path(vivazade.__file__).parent / ".libs"
    highs = pathlib.Path(highsbox.highs_dist_dir())
    exe = pathlib.Path(tempfile.gettempdir()) / f"vz_matrix_build_ref_{os.getpid()}"
    subprocess.run(["g++", "-O2", "-std=c++20", f"-I{ROOT / 'src' / 'libvelrix'}",
                    f"-I{highs / 'include' / 'highs'}", f"-I{highs / 'include'}",
                    str(ROOT / "bench" / "matrix_build_ref.cpp"), f"-L{libs}", "-lvelrix110",
                    f"-L{highs / 'lib'}", "-lhighs", f"-Wl,-rpath,{libs}:{highs / 'lib'}",
                    "-o", str(exe)], check=True)
    return exe


def reference(exe, *args):
    out = subprocess.run([str(exe), *map(str, args)], check=True, capture_output=True, text=True)
    fig = dict(line.split() for line in out.stdout.splitlines())
    return {"seconds": float(fig["seconds"]), "peak_kb": int(fig["peak_kb"])}


def main(sizes):
    exe = build_reference()
    try:
        for n in sizes:
            A, b = instance(n)
            path = pathlib.Path(tempfile.gettempdir()) / f"vz_matrix_build_{os.getpid()}_{n}.bin"
            write_instance(path, A, b)
            try:
                loop = reference(exe, "loop", path)
                rows = reference(exe, "addrows", path)
                getc = reference(exe, "getconstrs", path)
                setobj = reference(exe, "setobj", path)
            finally:
                path.unlink(missing_ok=True)
            empty = sp_empty_reference(exe, n)
            for name in ("addMConstr", "addConstr"):
                try:
                    mc = in_fresh_process(name, n)
                except subprocess.CalledProcessError as e:
                    print(f"{name} n={n}: not run ({e.stderr.strip().splitlines()[-1:]})")
                    continue
                call = mc["call"]["seconds"]
                handles = mc["empty_rows"]["seconds"] - empty["seconds"]
                extra = f", build {mc['build']['seconds']:.3f} s" if "build" in mc else ""
                print(f"{name} n={n}: {call:.3f} s{extra}; C loop {loop['seconds']:.3f} s "
                      f"(ratio {call / loop['seconds']:.2f}, without handles "
                      f"{(call - handles) / loop['seconds']:.2f}); Highs_addRows "
                      f"{rows['seconds']:.3f} s (ratio {call / rows['seconds']:.2f}); "
                      f"handles {handles / n * 1e9:.0f} ns each; update "
                      f"{mc['update']['seconds']:.3f} s; peak +{mc['call']['peak_kb']} kB for "
                      f"{mc['input_kb']} kB of input arrays")
            ga = in_fresh_process("getA", n)["call"]["seconds"]
            print(f"getA n={n}: {ga:.3f} s; VRXgetconstrs {getc['seconds']:.3f} s "
                  f"(ratio {ga / getc['seconds']:.2f})")
            so = in_fresh_process("setMObjective", n)["call"]["seconds"]
            print(f"setMObjective nnz={A.nnz}: {so:.3f} s; VRXsetobjective "
                  f"{setobj['seconds']:.3f} s (ratio {so / setobj['seconds']:.2f})")
        for n in (10**6, 10**7):
            for names in (False, True):
                py = in_fresh_process("addMVar_names" if names else "addMVar", n)["call"]
                ref = reference(exe, "addvars", n, *(["names"] if names else []))
                print(f"addMVar n={n}{' named' if names else ''}: {py['seconds']:.3f} s; "
                      f"VRXaddvars {ref['seconds']:.3f} s; "
                      f"+{(py['seconds'] - ref['seconds']) / n * 1e6:.3f} us per variable")
        for name, n, against in (("full_road", 10**5, "addLConstr loop"),
                                 ("full_road_quad", 10**4, "addQConstr loop"),
                                 ("vstack_mvar", 10**6, "numpy.vstack of the object arrays")):
            f = in_fresh_process(name, n)
            print(f"{name} n={n}: {f['call']['seconds']:.3f} s; {against} "
                  f"{f['loop']['seconds']:.3f} s (ratio "
                  f"{f['call']['seconds'] / f['loop']['seconds']:.2f})")
        f = in_fresh_process("vstack_full", 10**5)
        print(f"vstack of two full MLinExpr of 10^5: {f['call']['seconds']:.3f} s, "
              f"{f['call']['seconds'] / 2e5 * 1e6:.2f} us per cell")
    finally:
        exe.unlink(missing_ok=True)


def sp_empty_reference(exe, n):
    """The C loop over n rows without terms (the library's share of the
    empty-row case)."""
    import numpy as np
    import scipy.sparse as sp
    path = pathlib.Path(tempfile.gettempdir()) / f"vz_matrix_build_empty_{os.getpid()}.bin"
    write_instance(path, sp.csr_matrix((n, n)), np.ones(n))
    try:
        return reference(exe, "loop", path)
    finally:
        path.unlink(missing_ok=True)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--case":
        print(json.dumps(case(sys.argv[2], int(sys.argv[3]))))
    else:
        main([int(a) for a in sys.argv[1:]] or [100000, 1000000])
