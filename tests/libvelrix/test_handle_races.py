"""Handles freed while other threads still use them: every call on the
handle answers either as on a live handle or with the clear refusal, never
anything in between and never a crash, and once refused stays refused; of
two frees of one model at once exactly one succeeds.  Each case runs in a
subprocess (ctypes lets go of the interpreter lock for every call, so the
threads really race): a crash or a hang fails the test instead of the run."""
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from vrxlib import NO_HOOKS, TEST_HOOKS

HERE = pathlib.Path(__file__).parent

PRELUDE = """
    import threading
    from ctypes import byref, c_int, c_void_p
    from storelib import INVALID_ARGUMENT, errmsg, lib, new_env, new_model
    env = new_env()
    bad = 0
"""

# Per round a fresh handle; readers call `use` on it until told to stop while
# the main thread frees it once they are all running.
USE_WHILE_FREED = """
    def read_until_refused(h, started, stop, answers):
        started.wait()
        seen = []
        while not stop.is_set():
            seen.append(use(h))
        seen.append(use(h))  # after the free: refused for good
        answers.append(seen)

    for _ in range(150):
        h = make()
        started, stop, answers = threading.Barrier(5), threading.Event(), []
        readers = [threading.Thread(target=read_until_refused, args=(h, started, stop, answers))
                   for _ in range(4)]
        for r in readers: r.start()
        started.wait()
        free(h)
        stop.set()
        for r in readers: r.join(60)
        for seen in answers:
            first_refusal = seen.index(REFUSED) if REFUSED in seen else len(seen)
            bad += seen[-1] != REFUSED or any(a != LIVE for a in seen[:first_refusal])
            bad += any(a != REFUSED for a in seen[first_refusal:])
        bad += len(answers) != 4
    print(bad)
"""

CASES = {
    "model": """
        def make():
            return new_model(env)
        def use(m):
            v = c_int(-1)
            rc = lib.VRXgetintattr(m, b"NumVars", byref(v))
            return (rc, v.value if rc == 0 else None)
        def free(m):
            assert lib.VRXfreemodel(m) == 0
        LIVE, REFUSED = (0, 0), (INVALID_ARGUMENT, None)
    """,
    "model while adding": """
        def make():
            return new_model(env)
        def use(m):
            return lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1.0, b"C", None)
        def free(m):
            assert lib.VRXfreemodel(m) == 0
        LIVE, REFUSED = 0, INVALID_ARGUMENT
    """,
    "environment": """
        def make():
            return new_env()
        def use(e):
            return lib.VRXsetintparam(e, b"Threads", 1)
        def free(e):
            lib.VRXfreeenv(e)
        LIVE, REFUSED = 0, INVALID_ARGUMENT
    """,
    "environment while models are made in it": """
        def make():
            return new_env()
        def use(e):
            m = c_void_p()
            rc = lib.VRXnewmodel(e, byref(m), None, 0, None, None, None, None, None)
            if rc == 0:
                lib.VRXfreemodel(m)
            return rc
        def free(e):
            lib.VRXfreeenv(e)
        LIVE, REFUSED = 0, INVALID_ARGUMENT
    """,
}


def run(code):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=300, cwd=HERE,
                          env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


@pytest.mark.parametrize("case", CASES)
def test_a_handle_freed_while_other_threads_use_it(case):
    code = PRELUDE + textwrap.indent(textwrap.dedent(CASES[case]), "    ") + USE_WHILE_FREED
    assert run(code) == ["0"]


# The same races made visible: the memory of a freed handle that goes back
# to the system faults when touched (instead of reading as zeros, which
# hides a lock taken or held in it), and each look-up of a handle is
# followed by a pause that gives the free the time to run between a call's
# look-up and its work on the object.
VISIBLE = """
    from ctypes import c_int
    lib.vrx_handle_race_test.argtypes = [c_int]
    lib.vrx_handle_race_test.restype = None
    lib.vrx_handle_race_test(300)
"""
needs_hooks = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)


@needs_hooks
@pytest.mark.parametrize("case", CASES)
def test_no_call_touches_the_memory_of_a_handle_freed_meanwhile(case):
    code = (PRELUDE + VISIBLE + textwrap.indent(textwrap.dedent(CASES[case]), "    ") +
            USE_WHILE_FREED)
    assert run(code) == ["0"]


@pytest.mark.parametrize("visible", ["", pytest.param(VISIBLE, marks=needs_hooks)],
                         ids=["plain", "made visible"])
def test_two_threads_freeing_one_model_at_once(visible):
    assert run(PRELUDE + visible + """
    for _ in range(300):
        m = new_model(env)
        go, answers = threading.Barrier(2), []
        def free():
            go.wait()
            answers.append(lib.VRXfreemodel(m))
        both = [threading.Thread(target=free) for _ in range(2)]
        for t in both: t.start()
        for t in both: t.join(60)
        bad += sorted(answers) != [0, INVALID_ARGUMENT] or errmsg(m) != "Invalid model"
    print(bad)
""") == ["0"]
