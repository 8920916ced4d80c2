"""What the optimize call adds to a process's resident memory, next to
PyOptInterface's (never a test): the JuMP paper's models of jump_models.py,
each side in a fresh process; the resident memory just before optimize, the
peak during it (the high-water mark is reset just before the call) and the
rise.  Both sides hand the model to HiGHS and run it, so the rises differ by
what each side holds next to HiGHS's copy while it runs.

Run: python bench/handover_memory.py [model-size ...]   e.g. lqcp-1000 fac-100
(PyOptInterface and highsbox in the interpreter's environment, the module on
its path.)
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import jump_models  # noqa: E402


def status_mb(key):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def one(side, name):
    marks = {}
    inner = jump_models.timed

    def timed(fn):
        marks["before"] = status_mb("VmRSS")
        with open("/proc/self/clear_refs", "w") as f:  # resets VmHWM
            f.write("5")
        try:
            return inner(fn)
        finally:
            marks["peak"] = status_mb("VmHWM")

    jump_models.timed = timed
    kind, size = name.split("-")
    if kind == "fac":
        (jump_models.peer_fac if side == "peer" else lambda n: jump_models.ours_fac(n, cones=False))(int(size))
    else:
        (jump_models.peer_lqcp if side == "peer" else jump_models.ours_lqcp)(int(size))
    print(marks["before"], marks["peak"])


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--one":
        return one(sys.argv[2], sys.argv[3])
    print(f"{'model':<11}{'side':<6}{'before MB':>10}{'peak MB':>9}{'rise MB':>9}")
    for name in sys.argv[1:] or ["lqcp-1000", "fac-100"]:
        rises = {}
        for side in ("ours", "peer"):
            p = subprocess.run([sys.executable, __file__, "--one", side, name], capture_output=True, text=True)
            if p.returncode != 0:
                print(f"{name:<11}{side:<6} failed: {p.stderr.strip().splitlines()[-1:]}")
                continue
            before, peak = map(float, p.stdout.split()[-2:])
            rises[side] = peak - before
            print(f"{name:<11}{side:<6}{before:10.0f}{peak:9.0f}{peak - before:9.0f}")
        if len(rises) == 2:
            print(f"{name:<11}optimize's rise: ours - peer {rises['ours'] - rises['peer']:+.0f} MB, "
                  f"ratio {rises['ours'] / rises['peer']:.2f}")


if __name__ == "__main__":
    main()
