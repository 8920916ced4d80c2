"""The model's entry lock is biased to the thread that uses the model, which
then enters without atomic instructions; a second thread revokes the bias.
The library's stress entry runs many fresh locks through that moment: the
biased thread enters both ways the library does while a second thread
arrives, and no entry may find the other thread inside or be lost.  It runs
in a subprocess with a timeout: two threads let in at once can also corrupt
the lock's own count and hang."""
import ctypes
import os
import pathlib
import platform
import subprocess
import sys
import textwrap

HERE = pathlib.Path(__file__).parent


def kernel_offers_asymmetric_fence():
    """The expedited private membarrier, which the bias needs (x86-64 Linux)."""
    if platform.system() != "Linux" or platform.machine() != "x86_64":
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long
    cmds = libc.syscall(ctypes.c_long(324), 0, 0, 0)  # membarrier(MEMBARRIER_CMD_QUERY)
    return cmds > 0 and cmds & 8 != 0


def test_revoking_the_bias_lets_no_two_threads_in():
    rounds, iters = 1500, 300
    code = textwrap.dedent(f"""
        import ctypes
        from ctypes import byref, c_int, c_size_t
        from vrxlib import lib
        lib.vrx_entry_lock_test.argtypes = [c_int, c_int, ctypes.POINTER(c_int),
                                            ctypes.POINTER(c_size_t), ctypes.POINTER(c_int)]
        biased, count, overlaps = c_int(), c_size_t(), c_int()
        rc = lib.vrx_entry_lock_test({rounds}, {iters}, byref(biased), byref(count),
                                     byref(overlaps))
        print(rc, biased.value, count.value, overlaps.value)
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120, cwd=HERE, env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr
    rc, biased, count, overlaps = map(int, done.stdout.split())
    assert rc == 0  # 10000: an entry was lost
    assert overlaps == 0
    assert count >= rounds * (1 + 2 * iters)
    if os.environ.get("VRX_TEST_LIBRARY"):  # other builds (ThreadSanitizer) keep the plain lock
        assert biased in (0, rounds)
    elif kernel_offers_asymmetric_fence():
        assert biased == rounds
