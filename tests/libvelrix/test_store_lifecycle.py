"""Model life cycle: creation, the model's own environment, copies, logging,
error texts, and refusal of null and freed handles."""
import ctypes
import os
import pathlib
import subprocess
import sys
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from storelib import (INF, INVALID_ARGUMENT, NULL_ARGUMENT, LOGCB, add_row, add_vars,
                      dbl_list, errmsg, geti, lib, new_env, new_model)


def test_newmodel_with_initial_variables_is_committed(env):
    m = c_void_p()
    lb, ub, obj = (c_double * 2)(1.0, -INF), (c_double * 2)(float("inf"), 5.0), (c_double * 2)(3.0, 4.0)
    names = (c_char_p * 2)(b"a", None)
    assert lib.VRXnewmodel(env, byref(m), b"named", 2, obj, lb, ub, b"IC", names) == 0
    assert geti(m, "NumVars") == 2
    assert dbl_list(m, "LB", [0, 1]) == [1.0, -INF]
    assert dbl_list(m, "UB", [0, 1]) == [INF, 5.0]
    p = c_char_p()
    assert lib.VRXgetstrattr(m, b"ModelName", byref(p)) == 0 and p.value == b"named"
    assert lib.VRXgetstrattrelement(m, b"VarName", 1, byref(p)) == 0 and p.value == b""
    lib.VRXfreemodel(m)


def test_newmodel_refuses_bad_input_and_leaves_null(env):
    m = c_void_p(1234)
    assert lib.VRXnewmodel(env, byref(m), b"x", 1, None, None, None, b"Q", None) == INVALID_ARGUMENT
    assert m.value is None
    assert lib.VRXnewmodel(None, byref(m), b"x", 0, None, None, None, None, None) == NULL_ARGUMENT
    assert m.value is None


def test_model_keeps_its_own_environment_and_outlives_the_creator():
    env = new_env()
    m = new_model(env)
    own = lib.VRXgetenv(m)
    assert own and own != env.value
    lib.VRXfreeenv(env)
    add_vars(m, 2)  # still fully usable
    assert lib.VRXupdatemodel(m) == 0 and geti(m, "NumVars") == 2
    lib.VRXfreemodel(m)


def test_log_callback_of_the_model_receives_messages_of_its_environment(env):
    m = new_model(env)
    seen = []
    cb = LOGCB(lambda msg, ud: seen.append(msg) or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    lib.VRXmsg(lib.VRXgetenv(m), b"hello")
    lib.VRXmsg(env, b"not for the model")
    assert seen == [b"hello\n"]
    lib.VRXfreemodel(m)


def test_copy_is_deep_and_independent(env):
    m = new_model(env)
    add_vars(m, 2)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 1.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    add_vars(m, 1)  # queued, copied along
    c = c_void_p()
    assert lib.VRXcopymodeltoenv(m, None, byref(c)) == 0
    assert lib.VRXgetenv(c) not in (None, lib.VRXgetenv(m))
    assert lib.VRXsetdblattrelement(c, b"UB", 0, 7.0) == 0
    assert lib.VRXupdatemodel(c) == 0
    assert geti(c, "NumVars") == 3 and geti(m, "NumVars") == 2
    assert dbl_list(m, "UB", [0]) == [INF] and dbl_list(c, "UB", [0]) == [7.0]
    lib.VRXfreemodel(m)
    assert geti(c, "NumConstrs") == 1
    lib.VRXfreemodel(c)


def test_error_text_is_per_model(env):
    a, b = new_model(env), new_model(env)
    assert lib.VRXgetintattr(a, b"NoSuchThing", byref(c_int())) != 0
    assert "NoSuchThing" in errmsg(a)
    assert errmsg(b) == ""
    lib.VRXfreemodel(a)
    lib.VRXfreemodel(b)


# One representative call per entry point family, each given a bad handle.
CALLS = [
    lambda m: lib.VRXupdatemodel(m),
    lambda m: lib.VRXaddvar(m, 0, None, None, 0.0, 0.0, 1.0, b"C", None),
    lambda m: lib.VRXaddconstr(m, 0, None, None, b"<", 0.0, None),
    lambda m: lib.VRXgetintattr(m, b"NumVars", byref(c_int())),
    lambda m: lib.VRXsetdblattrelement(m, b"LB", 0, 1.0),
    lambda m: lib.VRXgetdblattrlist(m, b"LB", 0, None, None),
    lambda m: lib.VRXdelvars(m, 0, None),
    lambda m: lib.VRXsetobjective(m, 0, 0, None, None, 0, None, None, None, 0.0),
    lambda m: lib.VRXgetq(m, byref(c_int()), None, None, None),
    lambda m: lib.VRXaddgenconstrAbs(m, None, 0, 1),
    lambda m: lib.VRXgetgenconstrAbs(m, 0, None, None),
    lambda m: lib.VRXcopymodeltoenv(m, None, byref(c_void_p())),
    lambda m: lib.VRXsetlogcallbackfunc(m, LOGCB(lambda *a: 0), None),
]


@pytest.mark.parametrize("call", CALLS)
def test_null_and_freed_handles_are_refused(env, call):
    assert call(None) == NULL_ARGUMENT
    m = new_model(env)
    lib.VRXfreemodel(m)
    assert call(m) == INVALID_ARGUMENT
    foreign = ctypes.create_string_buffer(256)
    assert call(ctypes.addressof(foreign)) == INVALID_ARGUMENT
    assert bytes(foreign) == bytes(256)  # never written through


def test_free_and_getenv_are_safe_on_bad_handles(env):
    m = new_model(env)
    lib.VRXfreemodel(m)
    lib.VRXfreemodel(m)
    lib.VRXfreemodel(None)
    assert lib.VRXgetenv(m) is None and lib.VRXgetenv(None) is None


plain_allocator = pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                                     reason="the sanitizer's allocator aborts instead of throwing")


def run_capped(tmp_path, body):
    """Runs `body` in a child process with the store test helpers imported
    and returns what it printed; there `capped(extra, call)` runs `call`
    with the address space capped at `extra` bytes above what is in use."""
    script = tmp_path / "capped.py"
    script.write_text(
        "import resource, sys\n"
        f"sys.path.insert(0, {str(pathlib.Path(__file__).parent)!r})\n"
        "from storelib import *\n"
        "def capped(extra, call):\n"
        "    vm = int(open('/proc/self/statm').read().split()[0]) * 4096\n"
        "    resource.setrlimit(resource.RLIMIT_AS, (vm + extra, resource.RLIM_INFINITY))\n"
        "    try:\n"
        "        return call()\n"
        "    finally:\n"
        "        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))\n"
        + body)
    out = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         timeout=120)
    assert out.returncode == 0, out.stderr
    return out.stdout


@plain_allocator
def test_running_out_of_memory_is_an_error_code_and_changes_nothing(tmp_path):
    # In a child process whose address space is capped, an add that cannot
    # get its memory half-way must answer 10001 and leave the model as it was.
    out = run_capped(tmp_path,
        "env = new_env(); m = new_model(env); add_vars(m, 3)\n"
        "rc = capped(1_200_000_000, lambda: lib.VRXaddvars(\n"
        "    m, 100_000_000, 0, None, None, None, None, None, None, None, None))\n"
        "assert lib.VRXupdatemodel(m) == 0\n"
        "add_vars(m, 1); assert lib.VRXupdatemodel(m) == 0\n"
        "print(rc, geti(m, 'NumVars'), errmsg(m))\n")
    assert out.strip() == "10001 4 Out of memory"


@plain_allocator
def test_row_pool_out_of_memory_is_an_error_code_and_changes_nothing(tmp_path):
    # A row the pool cannot make room for (its arrays cannot double under
    # the capped address space) must answer 10001 and leave the rows as they
    # were; with the cap lifted the same row goes in, and both rows read back
    # whole.
    out = run_capped(tmp_path,
        "n = 1 << 20\n"
        "env = new_env(); m = new_model(env); add_vars(m, n)\n"
        "idx = ints(*range(n)); val = dbls(*[1.0 + (j % 7) for j in range(n)])\n"
        "assert lib.VRXaddconstr(m, n, idx, val, b'<', 1.0, None) == 0\n"
        "assert lib.VRXupdatemodel(m) == 0\n"
        "rc = capped(6_000_000, lambda: lib.VRXaddconstr(m, n, idx, val, b'>', 2.0, None))\n"
        "assert lib.VRXupdatemodel(m) == 0\n"
        "kept = geti(m, 'NumConstrs'), geti(m, 'NumNZs')\n"
        "assert lib.VRXaddconstr(m, n, idx, val, b'>', 2.0, None) == 0\n"
        "assert lib.VRXupdatemodel(m) == 0\n"
        "first, second = row(m, 0), row(m, 1)\n"
        "whole = all(first[j] == second[j] == 1.0 + (j % 7) for j in range(n))\n"
        "print(rc, *kept, geti(m, 'NumConstrs'), geti(m, 'NumNZs'), len(first), len(second), whole)\n")
    n = 1 << 20
    assert out.split() == ["10001", "1", str(n), "2", str(2 * n), str(n), str(n), "True"]


def test_newmodel_needs_a_started_environment():
    e = c_void_p()
    assert lib.VRXemptyenvadvinternal(byref(e), 0, 11, 0, 3, None, None, None, None, 0, 0,
                                      None) == 0
    m = c_void_p()
    try:
        assert lib.VRXnewmodel(e, byref(m), b"x", 0, None, None, None, None, None) == INVALID_ARGUMENT
        assert m.value is None
    finally:
        lib.VRXfreeenv(e)


def test_freeing_a_model_environment_directly_is_refused(env):
    """The model owns its environment: freeing it through VRXgetenv must not
    leave the model with a dangling environment."""
    m = new_model(env)
    lib.VRXgetenv.restype = c_void_p
    lib.VRXgetenv.argtypes = [c_void_p]
    menv = lib.VRXgetenv(m)
    lib.VRXfreeenv(menv)
    add_vars(m, 2)
    assert lib.VRXupdatemodel(m) == 0
    assert geti(m, "NumVars") == 2
    assert lib.VRXsetintparam(menv, b"OutputFlag", 0) == 0  # still alive
    lib.VRXfreemodel(m)


def test_freeing_a_tuning_environment_directly_is_refused(env):
    lib.VRXgettuneenv.restype = c_void_p
    lib.VRXgettuneenv.argtypes = [c_void_p, c_int]
    t = lib.VRXgettuneenv(env, 0)
    assert t
    lib.VRXfreeenv(t)  # ignored: the parent frees it
    assert lib.VRXsetintparam(t, b"OutputFlag", 0) == 0
    lib.VRXdiscardtuneenvs(env)
