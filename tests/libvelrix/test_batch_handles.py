"""The job store's safety rules and the job handles: IDs of another form,
stores open to others, links planted in a store, and null, freed and stale
handles."""
import ctypes
import os
from ctypes import byref, c_char_p, c_int, c_void_p

import pytest

from batchlib import (COMPLETED, DATA_NOT_AVAILABLE, SECURITY, benv, env_text, int_attr,  # noqa: F401
                      lib, local_only, open_job, store, store_env, submitted_lp, tagged_lp,
                      wait_status)

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

UNKNOWN_ATTRIBUTE, CLOUD, NETWORK = 10004, 10028, 10022
INVALID_ARGUMENT = 10003
BATCH_ATTRS = {"BatchErrorCode": 1, "BatchErrorMessage": 3, "BatchID": 3, "BatchStatus": 1}


@pytest.mark.parametrize("batchid", [
    b"../x", b"0123456789abcdef0123456789abcde", b"0123456789ABCDEF0123456789ABCDEF",
    b"0123456789abcdef0123456789abcdef0", b"", b"../" + b"a" * 29, b"0123456789abcdef/123456789abcdef",
])
def test_an_id_of_another_form_is_no_such_job_and_touches_no_file(tmp_path, batchid):
    missing = tmp_path / "never-made"
    env = store_env(missing)
    try:
        job = c_void_p(1234)
        assert lib.VRXgetbatch(env, batchid, byref(job)) == DATA_NOT_AVAILABLE
        assert job.value is None and "No batch job" in env_text(env)
        assert not missing.exists()  # the store was not even made
    finally:
        lib.VRXfreeenv(env)


def test_a_well_formed_id_the_store_does_not_hold_is_no_such_job(store, benv):
    job = c_void_p(1234)
    assert lib.VRXgetbatch(benv, b"0" * 32, byref(job)) == DATA_NOT_AVAILABLE
    assert job.value is None and "0" * 32 in env_text(benv)


@pytest.mark.parametrize("spoil, why", [
    (lambda p: os.chmod(p, 0o750), "group or other"),
    (lambda p: os.chmod(p, 0o707), "group or other"),
    (lambda p: os.chown(p, 54321, -1), "another user"),
])
def test_a_store_open_to_others_or_of_another_owner_is_refused(tmp_path, spoil, why):
    path = tmp_path / "store"
    path.mkdir(mode=0o700)
    if "another" in why and os.geteuid() != 0:
        pytest.skip("only the superuser can give a folder away")
    spoil(path)
    env = store_env(path)
    try:
        m = tagged_lp(env)
        buf = ctypes.create_string_buffer(512)
        assert lib.VRXoptimizebatch(m, buf) == SECURITY and buf.value == b""
        text = lib.VRXgetmerrormsg(m).decode()
        assert str(path) in text and why in text
        lib.VRXfreemodel(m)
        job = c_void_p()
        assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == SECURITY
        assert str(path) in env_text(env) and job.value is None
        assert not (path / "jobs").exists()
    finally:
        lib.VRXfreeenv(env)


def test_a_store_reached_through_a_link_is_refused(tmp_path):
    real = tmp_path / "real"
    real.mkdir(mode=0o700)
    link = tmp_path / "link"
    link.symlink_to(real)
    env = store_env(link)
    try:
        job = c_void_p()
        assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == SECURITY
        assert not (real / "jobs").exists()
    finally:
        lib.VRXfreeenv(env)


@local_only
def test_a_link_planted_as_a_job_folder_is_not_followed(store, benv, tmp_path):
    # a real job, completed, whose folder is then copied elsewhere and linked in
    batchid = submitted_lp(benv)
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    lib.VRXfreebatch(job)
    decoy = tmp_path / "decoy"
    decoy.mkdir(mode=0o700)
    (decoy / "state").write_bytes((store / "jobs" / batchid.decode() / "state").read_bytes())
    planted = "f" * 32
    (store / "jobs" / planted).symlink_to(decoy)
    job = c_void_p(1234)
    assert lib.VRXgetbatch(benv, planted.encode(), byref(job)) == DATA_NOT_AVAILABLE
    assert job.value is None


def test_relative_job_managers_and_remote_settings_keep_their_refusal():
    # a relative path is a malformed name, told so; another service's URI is remote solving
    for name, value, code in [(b"CSManager", b"relative/store", INVALID_ARGUMENT),
                              (b"CSManager", b"https://manager.invalid", CLOUD),
                              (b"ComputeServer", b"server.invalid", NETWORK)]:
        env = c_void_p()
        assert lib.VRXemptyenvadvinternal(byref(env), 0, 11, 0, 3, None, None, None, None,
                                          0, 0, None) == 0
        assert lib.VRXsetstrparam(env, name, value) == 0
        assert lib.VRXstartenv(env) == code
        lib.VRXfreeenv(env)


def test_the_attributes_of_a_job_match_without_regard_to_case(store, benv):
    batchid = submitted_lp(benv)
    job = open_job(benv, batchid)
    try:
        assert wait_status(job) == COMPLETED
        for name, vtype in BATCH_ATTRS.items():
            for spelled in (name, name.lower(), name.upper()):
                flags = c_int(-1)
                assert lib.VRXgetbatchattrflags(job, spelled.encode(), byref(flags)) == 0
                assert flags.value == vtype | 0x10
        assert int_attr(job, "batchstatus") == int_attr(job, "BATCHSTATUS") == COMPLETED
        jenv = lib.VRXgetbatchenv(job)
        assert jenv
        n = lib.VRXgetnumbatchattributes(jenv)
        names = set()
        for i in range(n):
            p = c_char_p()
            assert lib.VRXgetbatchattrname(jenv, i, byref(p)) == 0
            names.add(p.value.decode())
        assert names == set(BATCH_ATTRS)
        # unknown names and wrong types fail with a text on the job's environment
        flags, value, text = c_int(5), c_int(5), c_char_p(b"x")
        assert lib.VRXgetbatchattrflags(job, b"ObjVal", byref(flags)) == UNKNOWN_ATTRIBUTE
        assert flags.value == 0 and "ObjVal" in env_text(jenv)
        assert lib.VRXgetbatchintattr(job, b"BatchID", byref(value)) != 0 and value.value == 0
        assert lib.VRXgetbatchstrattr(job, b"Nope", byref(text)) == UNKNOWN_ATTRIBUTE
        assert text.value is None and "Nope" in env_text(jenv)
    finally:
        lib.VRXfreebatch(job)


def test_null_freed_and_stale_job_handles_are_refused_with_outputs_cleared(store, benv):
    batchid = submitted_lp(benv)
    freed = open_job(benv, batchid)
    assert lib.VRXfreebatch(freed) == 0
    live = open_job(benv, batchid)  # made after the free: never the freed one's address
    assert live.value != freed.value
    stale = c_void_p(live.value + 8)
    for job in (None, freed, stale):
        value, text, flags = c_int(7), c_char_p(b"x"), c_int(7)
        assert lib.VRXgetbatchintattr(job, b"BatchStatus", byref(value)) != 0
        assert lib.VRXgetbatchstrattr(job, b"BatchID", byref(text)) != 0
        assert lib.VRXgetbatchattrflags(job, b"BatchID", byref(flags)) != 0
        assert (value.value, text.value, flags.value) == (0, None, 0)
        assert lib.VRXupdatebatch(job) != 0
        assert lib.VRXgetbatchenv(job) is None
        assert lib.VRXfreebatch(job) != 0
    assert wait_status(live) == COMPLETED  # the live handle is untouched
    assert lib.VRXfreebatch(live) == 0
    assert lib.VRXgetnumbatchattributes(None) <= 0
    name = c_char_p(b"x")
    assert lib.VRXgetbatchattrname(None, 0, byref(name)) != 0 and name.value is None
    job = c_void_p(1234)
    assert lib.VRXgetbatch(None, batchid, byref(job)) != 0 and job.value is None
