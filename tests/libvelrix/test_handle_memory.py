"""Freed handles give their memory back and stay refused: models and
environments made and freed by the tens of thousands leave the process's
resident memory where it was, and no later handle takes a freed one's
address, even once the memory behind it went back to the system."""
import os
import threading
from ctypes import byref, c_int

import pytest

from storelib import INVALID_ARGUMENT, errmsg, lib, new_env, new_model


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4096


def library_models(n):
    env = new_env()
    for _ in range(n):
        assert lib.VRXfreemodel(new_model(env)) == 0
    lib.VRXfreeenv(env)


def library_envs(n):
    for _ in range(n):
        lib.VRXfreeenv(new_env())


def module_models(n):
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    for _ in range(n):
        vz.Model(env=env).dispose()
    env.dispose()


# AddressSanitizer holds freed memory in a quarantine of its own (up to
# 256 MB) before it reuses it, so the resident size grows under it until
# that quarantine is full, however well the handles are freed.
@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer's quarantine keeps freed memory resident")
@pytest.mark.parametrize("make_and_free", [library_models, library_envs, module_models],
                         ids=["library models", "environments", "module models"])
def test_freed_handles_keep_no_memory(make_and_free):
    """Each freed model kept 2 kB (its object and its environment's) before:
    80,000 of them grew the process by 174 MB."""
    make_and_free(20_000)  # allocators and caches settle
    before = resident_bytes()
    make_and_free(80_000)
    assert resident_bytes() - before < 8 << 20


def num_vars(model):
    v = c_int()
    return lib.VRXgetintattr(model, b"NumVars", byref(v)), v.value


def refusals(model):
    v = c_int()
    return (lib.VRXgetintattr(model, b"NumVars", byref(v)), lib.VRXupdatemodel(model),
            lib.VRXfreemodel(model), errmsg(model))


def test_freed_models_stay_refused_once_their_memory_went_back():
    """All models of a stretch are freed, so their pages went back; one of
    them was last used on another thread, which remembers it."""
    env = new_env()
    models = [new_model(env) for _ in range(64)]
    used_elsewhere = models[10]
    answers = {}
    go, freed = threading.Event(), threading.Event()

    def other_thread():
        answers["live"] = num_vars(used_elsewhere)
        go.set()
        freed.wait(60)
        answers["freed"] = refusals(used_elsewhere)
    worker = threading.Thread(target=other_thread)
    worker.start()
    assert go.wait(60)
    for m in models:
        assert lib.VRXfreemodel(m) == 0
    freed.set()
    worker.join(60)
    later = [new_model(env) for _ in range(128)]
    try:
        assert answers["live"] == (0, 0)
        gone = (INVALID_ARGUMENT,) * 3 + ("Invalid model",)
        assert answers["freed"] == gone
        assert all(refusals(m) == gone for m in models)
        assert not {m.value for m in models} & {m.value for m in later}
    finally:
        for m in later:
            lib.VRXfreemodel(m)
        lib.VRXfreeenv(env)


def test_freed_environments_stay_refused_and_are_not_reused():
    envs = [new_env() for _ in range(64)]
    for e in envs:
        lib.VRXfreeenv(e)
    later = [new_env() for _ in range(64)]
    try:
        assert all(lib.VRXsetintparam(e, b"Threads", 1) == INVALID_ARGUMENT for e in envs)
        assert not {e.value for e in envs} & {e.value for e in later}
    finally:
        for e in later:
            lib.VRXfreeenv(e)
