"""Model files: write and read back a 10^6-nonzero LP as .mps, .lp and
.mps.gz with the library, beside HiGHS's own write and read of the same
model (through its C API in the bundled libhighs.so), and the memory a read
takes next to the stored model.  Not a test; run by hand after the set-up:

    python bench/files_bench.py [rows] [nonzeros per row]

Measured on the development machine (times in seconds, memory in MiB; load
average 9-10 on 8 cores, best of three runs shown, ranges in bench/README.md):

    kind        write    HiGHS  ratio       read    HiGHS  ratio   read peak  model  ratio
    mps         0.235    0.726   0.32      0.777    2.838   0.27        45.4   23.8   1.91
    lp          0.233    0.727   0.32      0.722    3.453   0.21        39.6   23.6   1.68
    mps.gz      0.648    0.700   0.93      0.838    2.160   0.39        45.3   23.8   1.90

"model" is what the read model keeps after malloc_trim.  The readers hold the
rows as side arrays and a pool of blocks the store takes row by row, each
block freed once its rows are in; an MPS file's entries (by column) are
placed into that pool block by block.  What is left at the peak is the
matrix twice for a moment (12 bytes a term each: the entries and the pool
while an MPS file's columns are turned into rows, then the pool and the
store's), which no reader can avoid once columns become rows.
"""
import ctypes
import os
import random
import sys
import tempfile
import time
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "libvelrix"))
from filelib import highs, read_model  # noqa: E402
from storelib import lib, new_env, new_model  # noqa: E402

ROWS = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
PER_ROW = int(sys.argv[2]) if len(sys.argv) > 2 else 10
COLS = ROWS


def rss_kib(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


PEAK = """
import ctypes
import sys
sys.path.insert(0, {path!r})
from filelib import read_model
from storelib import lib, new_env
def kib(field):
    for line in open("/proc/self/status"):
        if line.startswith(field):
            return int(line.split()[1])
env = new_env()
base = kib("VmRSS")
rc, m = read_model(env, {file!r})
assert rc == 0
ctypes.CDLL("libc.so.6").malloc_trim(0)
print((kib("VmHWM") - base) / 1024, (kib("VmRSS") - base) / 1024)
"""


def read_peak_mib(file):
    """The memory one read takes, measured in a fresh process."""
    import subprocess
    code = PEAK.format(path=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                         "tests", "libvelrix"), file=file)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    peak, held = out.stdout.split()
    return float(peak), float(held)


def build(env):
    rnd = random.Random(7)
    m = new_model(env)
    obj = (c_double * COLS)(*[rnd.uniform(-1, 1) for _ in range(COLS)])
    ub = (c_double * COLS)(*[10.0] * COLS)
    assert lib.VRXaddvars(m, COLS, 0, None, None, None, obj, None, ub, None, None) == 0
    beg, ind, val = [], [], []
    for i in range(ROWS):
        beg.append(len(ind))
        cols = rnd.sample(range(COLS), PER_ROW)
        ind.extend(cols)
        val.extend(rnd.uniform(0.1, 2.0) for _ in cols)
    for i in range(ROWS):
        b, e = beg[i], (beg[i + 1] if i + 1 < ROWS else len(ind))
        n = e - b
        assert lib.VRXaddconstr(m, n, (c_int * n)(*ind[b:e]), (c_double * n)(*val[b:e]),
                                b"<", 100.0, None) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m, (beg, ind, val, obj, ub)


def highs_model(data):
    beg, ind, val, obj, ub = data
    h = highs.Highs_create()
    highs.Highs_setBoolOptionValue(h, b"output_flag", 0)
    n = len(ind)
    lo = (c_double * COLS)()
    rlo = (c_double * ROWS)(*[-float("inf")] * ROWS)
    rup = (c_double * ROWS)(*[100.0] * ROWS)
    highs.Highs_passLp.argtypes = [c_void_p, c_int, c_int, c_int, c_int, c_int, c_double] + [c_void_p] * 8
    rc = highs.Highs_passLp(h, COLS, ROWS, n, 2, 1, 0.0, obj, lo, ub, rlo, rup,
                            (c_int * (ROWS + 1))(*beg, n), (c_int * n)(*ind), (c_double * n)(*val))
    assert rc in (0, 1), rc
    return h


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    env = new_env()
    lib.VRXsetintparam(env, b"OutputFlag", 0)
    m, data = build(env)
    h = highs_model(data)
    nnz = len(data[1])
    # the store's arrays for this model read from a file (names C<j>, R<i>):
    # 16-byte terms, a term vector, sense, side, lower side and name per
    # row, three doubles, a type and a name per column
    stored_kib = (nnz * 16 + ROWS * (24 + 1 + 8 + 8 + 32) + COLS * (24 + 1 + 32)) // 1024
    print(f"LP with {ROWS} rows, {COLS} columns, {nnz} nonzeros")
    print(f"{'kind':8} {'write':>8} {'HiGHS':>8} {'ratio':>6}   {'read':>8} {'HiGHS':>8} {'ratio':>6}"
          f"   {'read peak':>9} {'model':>6} {'ratio':>6} (MiB)")
    with tempfile.TemporaryDirectory() as tmp:
        for kind in ("mps", "lp", "mps.gz"):
            ours, theirs = os.path.join(tmp, "ours." + kind), os.path.join(tmp, "theirs." + kind)
            w_ours = timed(lambda: lib.VRXwrite(m, ours.encode()))
            w_theirs = timed(lambda: highs.Highs_writeModel(h, theirs.encode()))
            box = {}
            r_ours = timed(lambda: box.setdefault("m", read_model(env, ours)))
            peak, held = read_peak_mib(ours)
            assert box["m"][0] == 0
            lib.VRXfreemodel(box["m"][1])
            h2 = highs.Highs_create()
            highs.Highs_setBoolOptionValue(h2, b"output_flag", 0)
            r_theirs = timed(lambda: highs.Highs_readModel(h2, theirs.encode()))
            highs.Highs_destroy(h2)
            print(f"{kind:8} {w_ours:8.3f} {w_theirs:8.3f} {w_ours / w_theirs:6.2f}   "
                  f"{r_ours:8.3f} {r_theirs:8.3f} {r_ours / r_theirs:6.2f}   {peak:9.1f} {held:6.1f}"
                  f" {peak / held:6.2f}")
    print(f"model: memory the read model keeps (after malloc_trim); "
          f"estimate from the store's arrays: {stored_kib / 1024:.1f} MiB")
    print("HiGHS writes .mps.gz uncompressed; ours is gzip (level 1)")
    highs.Highs_destroy(h)
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)


if __name__ == "__main__":
    main()
