"""The solver library's environments and parameters, driven through ctypes."""
import ctypes
import math
import pathlib
import pytest

from vrxlib import lib as LIB
c_p = ctypes.c_void_p
LIB.VRXgeterrormsg.restype = ctypes.c_char_p
LIB.VRXgeterrormsg.argtypes = [c_p]
LIB.VRXgettuneenv.restype = c_p
LIB.VRXgettuneenv.argtypes = [c_p, ctypes.c_int]
for fn in ("VRXstartenv", "VRXgetnumparams", "VRXresetparams"):
    getattr(LIB, fn).argtypes = [c_p]
for fn in ("VRXfreeenv", "VRXdiscardtuneenvs"):
    getattr(LIB, fn).argtypes = [c_p]
    getattr(LIB, fn).restype = None
LIB.VRXmsg.argtypes = [c_p, ctypes.c_char_p]
LIB.VRXmsg.restype = None
LIB.VRXgetparamtype.argtypes = [c_p, ctypes.c_char_p]
LIB.VRXsetintparam.argtypes = [c_p, ctypes.c_char_p, ctypes.c_int]
LIB.VRXsetdblparam.argtypes = [c_p, ctypes.c_char_p, ctypes.c_double]
LIB.VRXsetstrparam.argtypes = [c_p, ctypes.c_char_p, ctypes.c_char_p]
LIB.VRXreadparams.argtypes = [c_p, ctypes.c_char_p]
LIB.VRXwriteparams.argtypes = [c_p, ctypes.c_char_p]
LIB.VRXgetparamname.argtypes = [c_p, ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]
LIB.VRXgetparamflags.argtypes = [c_p, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
LIB.VRXgetlongstrparam.argtypes = [c_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
                                   ctypes.POINTER(ctypes.c_int)]
LIB.VRXgetdblparaminfo.argtypes = [c_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_double)] * 4
LIB.VRXgetintparaminfo.argtypes = [c_p, ctypes.c_char_p] + [ctypes.POINTER(ctypes.c_int)] * 4
LIB.VRXsetlogcallbackfuncenv.argtypes = [c_p, c_p, c_p]
LIB.VRXgetcommstats.argtypes = [c_p] + [ctypes.POINTER(ctypes.c_double)] * 6
LIB.VRXtunemodels.argtypes = [c_p, ctypes.c_int, c_p]
LIB.VRXemptyenvadvinternal.argtypes = [ctypes.POINTER(c_p), ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                       ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p,
                                       ctypes.c_int, ctypes.c_int, ctypes.c_char_p]
LOGCB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p, c_p)
PARAMNAMES = [line[len("VRX_PARAM("):-1] for line in
              (pathlib.Path(__file__).parents[2] / "src/libvelrix/solverapi/paramnames.def")
              .read_text().splitlines() if line.startswith("VRX_PARAM(")]


def create(version=(11, 0, 3), server=None, cloud=None):
    env = c_p()
    rc = LIB.VRXemptyenvadvinternal(ctypes.byref(env), 0, *version, server, None, None,
                                    None, 0, 0, cloud)
    return rc, env


@pytest.fixture
def env():
    rc, e = create()
    assert rc == 0 and e.value
    yield e
    LIB.VRXfreeenv(e)


@pytest.fixture
def logged(env):
    """The environment with a log callback collecting what it receives."""
    lines = []
    cb = LOGCB(lambda msg, _: lines.append(msg.decode()) or 0)
    assert LIB.VRXsetlogcallbackfuncenv(env, cb, None) == 0
    env.cb = cb  # keep the callback alive
    return env, lines


def errmsg(env):
    return LIB.VRXgeterrormsg(env).decode()


def dblinfo(env, name):
    vals = [ctypes.c_double() for _ in range(4)]
    rc = LIB.VRXgetdblparaminfo(env, name, *map(ctypes.byref, vals))
    return rc, [v.value for v in vals]


def test_names_come_in_list_order_and_lookup_ignores_case(env):
    assert LIB.VRXgetnumparams(env) == len(PARAMNAMES) == 174
    name = ctypes.c_char_p()
    got = []
    for i in range(len(PARAMNAMES)):
        assert LIB.VRXgetparamname(env, i, ctypes.byref(name)) == 0
        got.append(name.value.decode())
    assert got == PARAMNAMES
    assert LIB.VRXgetparamtype(env, b"tImElImIt") == 2
    assert LIB.VRXgetparamtype(env, b"Threads") == 1
    assert LIB.VRXgetparamtype(env, b"LogFile") == 3
    assert LIB.VRXgetparamtype(env, b"NoSuchParam") == -1
    assert LIB.VRXgetparamname(env, 174, ctypes.byref(name)) == 10006 and name.value is None


@pytest.mark.parametrize("name, ptype", [
    (b"TIMELIMIT", 2), (b"timelimit", 2), (b"MipGapAbs", 2), (b"mipgap", 2),
    (b"TimeLimi", -1), (b"TimeLimitt", -1), (b"", -1), (b"Time Limit", -1),
    (b"T\xc4\xb1meLimit", -1),  # a dotless i is no letter i, whatever the case
])
def test_lookup_matches_whole_names_in_any_letter_case(env, name, ptype):
    assert LIB.VRXgetparamtype(env, name) == ptype


@pytest.mark.parametrize("call, code", [
    (lambda e: LIB.VRXsetintparam(e, b"Nope", 1), 10007),
    (lambda e: LIB.VRXsetintparam(e, None, 1), 10002),
    (lambda e: LIB.VRXsetintparam(e, b"Threads", -1), 10008),
    (lambda e: LIB.VRXsetdblparam(e, b"TimeLimit", -1.0), 10008),
    (lambda e: LIB.VRXsetdblparam(e, b"TimeLimit", math.nan), 10008),
    (lambda e: LIB.VRXsetstrparam(e, b"LogFile", None), 10002),
    (lambda e: LIB.VRXsetstrparam(e, b"ResultFile", b"\xff\xfe"), 10003),
    (lambda e: LIB.VRXsetstrparam(e, b"Threads", b"4"), 10003),
    (lambda e: LIB.VRXsetstrparam(e, b"LogFile", b"/no/such/dir/x.log"), 10013),
])
def test_refused_values_leave_the_parameter_unchanged(env, call, code):
    before = [dblinfo(env, b"TimeLimit")]
    assert call(env) == code
    assert errmsg(env)  # a text says why
    assert [dblinfo(env, b"TimeLimit")] == before
    assert LIB.VRXgetparamtype(env, b"Threads") == 1


def test_int_given_to_double_parameter_and_defaults(env):
    assert LIB.VRXsetintparam(env, b"TimeLimit", 100) == 0
    rc, (cur, lo, hi, default) = dblinfo(env, b"TimeLimit")
    assert (rc, cur, lo, hi, default) == (0, 100.0, 0.0, math.inf, math.inf)
    assert LIB.VRXresetparams(env) == 0
    assert dblinfo(env, b"TimeLimit")[1][0] == math.inf


@pytest.mark.parametrize("handle", [None, 0x1234])
def test_null_and_unknown_handles_are_refused(handle):
    h = c_p(handle)
    assert LIB.VRXstartenv(h) in (10002, 10003)
    assert LIB.VRXsetintparam(h, b"Threads", 1) in (10002, 10003)
    assert LIB.VRXgetparamtype(h, b"Threads") in (-10002, -10003)
    assert LIB.VRXgetnumparams(h) in (-10002, -10003)
    assert LIB.VRXgettuneenv(h, 0) is None
    assert errmsg(h) in ("No environment (null pointer)", "Invalid environment")
    LIB.VRXfreeenv(h)
    LIB.VRXmsg(h, b"x")


def test_freed_environment_is_unknown():
    rc, e = create()
    LIB.VRXfreeenv(e)
    LIB.VRXfreeenv(e)  # a second free is harmless
    assert LIB.VRXsetintparam(e, b"Threads", 1) == 10003
    assert errmsg(e) == "Invalid environment"


def test_version_mismatch_still_returns_the_environment():
    rc, e = create(version=(10, 0, 0))
    assert rc == 10003 and e.value
    assert "Version mismatch" in errmsg(e)
    LIB.VRXfreeenv(e)


@pytest.mark.parametrize("param, value, code", [
    (b"ComputeServer", b"server1:61000", 10022),
    (b"CSRouter", b"router1", 10022),
    (b"CloudHost", b"cloud.example", 10028),
    (b"CSManager", b"https://manager.example", 10028),
])
def test_remote_configuration_cannot_start(env, param, value, code):
    assert LIB.VRXsetstrparam(env, param, value) == 0
    assert LIB.VRXstartenv(env) == code
    assert "remote solving is not available" in errmsg(env)


def test_remote_server_given_at_creation_cannot_start():
    rc, e = create(server=b"server1")
    assert rc == 0
    assert LIB.VRXstartenv(e) == 10022
    LIB.VRXfreeenv(e)


def test_start_is_idempotent_and_connection_settings_freeze(env):
    assert LIB.VRXstartenv(env) == 0
    assert LIB.VRXstartenv(env) == 0
    assert LIB.VRXsetstrparam(env, b"ServerPassword", b"pw") == 10003
    assert "before the environment is started" in errmsg(env)


def test_log_goes_to_callback_and_file_and_nowhere_when_off(logged, tmp_path, capfd):
    env, lines = logged
    logfile = tmp_path / "run.log"
    assert LIB.VRXsetstrparam(env, b"LogFile", str(logfile).encode()) == 0
    LIB.VRXmsg(env, b"hello")
    LIB.VRXmsg(env, b"bad \xff byte\n")
    assert lines[-2:] == ["hello\n", "bad \ufffd byte\n"]
    assert logfile.read_text(encoding="utf-8").endswith("hello\nbad \ufffd byte\n")
    assert LIB.VRXsetintparam(env, b"OutputFlag", 0) == 0
    n, size = len(lines), logfile.stat().st_size
    LIB.VRXmsg(env, b"quiet")
    assert len(lines) == n and logfile.stat().st_size == size
    assert capfd.readouterr().out == ""  # the library never prints


def test_parameter_changes_are_logged_but_secrets_are_not(logged):
    env, lines = logged
    assert LIB.VRXsetintparam(env, b"Threads", 4) == 0
    assert LIB.VRXsetstrparam(env, b"CSAPISecret", b"s3cr3t") == 0
    assert "Set parameter Threads to value 4\n" in lines
    assert not any("s3cr3t" in line for line in lines)


def test_secrets_are_opaque_and_selectors_silent(env):
    flags = ctypes.c_int(-1)
    for name in (b"ServerPassword", b"WorkerPassword", b"CSAPISecret", b"CSAuthToken",
                 b"CSAPIAccessID"):
        assert LIB.VRXgetparamflags(env, name, ctypes.byref(flags)) == 0
        assert flags.value & 0x20
    assert LIB.VRXgetparamflags(env, b"ObjNumber", ctypes.byref(flags)) == 0
    assert flags.value & 0x10


def test_long_string_read_reports_full_length(env):
    value = b"x" * 2000
    assert LIB.VRXsetstrparam(env, b"ResultFile", value) == 0
    buf = ctypes.create_string_buffer(512)
    length = ctypes.c_int()
    assert LIB.VRXgetlongstrparam(env, b"ResultFile", buf, 512, ctypes.byref(length)) == 0
    assert length.value == 2000 and buf.value == b"x" * 511


def test_param_file_round_trip_without_secrets(env, tmp_path):
    f = tmp_path / "p.prm"
    assert LIB.VRXsetdblparam(env, b"TimeLimit", 0.1) == 0
    assert LIB.VRXsetintparam(env, b"Threads", 3) == 0
    assert LIB.VRXsetstrparam(env, b"ResultFile", b"  two words \"q\"\n") == 0
    assert LIB.VRXsetstrparam(env, b"NodefileDir", b"") == 0
    assert LIB.VRXsetstrparam(env, b"WorkerPassword", b"hunter2") == 0
    assert LIB.VRXwriteparams(env, str(f).encode()) == 0
    text = f.read_text()
    assert "hunter2" not in text
    rc, other = create()
    try:
        assert LIB.VRXreadparams(other, str(f).encode()) == 0
        assert dblinfo(other, b"TimeLimit")[1][0] == 0.1
        buf, n = ctypes.create_string_buffer(512), ctypes.c_int()
        LIB.VRXgetlongstrparam(other, b"ResultFile", buf, 512, ctypes.byref(n))
        assert buf.value == b"  two words \"q\"\n"
        LIB.VRXgetlongstrparam(other, b"NodefileDir", buf, 512, ctypes.byref(n))
        assert buf.value == b""
        LIB.VRXgetlongstrparam(other, b"WorkerPassword", buf, 512, ctypes.byref(n))
        assert buf.value == b""
    finally:
        LIB.VRXfreeenv(other)


@pytest.mark.parametrize("content, code, text", [
    ("Threads 2\nNoSuch 1\n", 10007, "line 2"),
    ("Threads 2\nTimeLimit abc\n", 10003, "Invalid value 'abc'"),
    ("Threads 2\nThreads\n", 10003, "line 2"),
    ("Threads 2\nMIPFocus 9\n", 10008, "out of range"),
    ("Threads 2\nServerPassword \"unterminated\n", 10003, "Invalid value for"),
])
def test_bad_param_file_changes_nothing(env, tmp_path, content, code, text):
    f = tmp_path / "bad.prm"
    f.write_text(content)
    assert LIB.VRXreadparams(env, str(f).encode()) == code
    assert text in errmsg(env)
    assert "unterminated" not in errmsg(env)  # a secret's text is never echoed
    ints = [ctypes.c_int() for _ in range(4)]
    LIB.VRXgetintparaminfo(env, b"Threads", *map(ctypes.byref, ints))
    assert ints[0].value == 0


def test_param_file_errors(env, tmp_path):
    assert LIB.VRXreadparams(env, str(tmp_path / "missing.prm").encode()) == 10012
    assert LIB.VRXreadparams(env, str(tmp_path).encode()) == 10012
    assert LIB.VRXwriteparams(env, str(tmp_path / "no" / "x.prm").encode()) == 10013


def test_comm_stats_zero_and_tuning(env):
    stats = [ctypes.c_double(-1) for _ in range(6)]
    assert LIB.VRXgetcommstats(env, *map(ctypes.byref, stats)) == 0
    assert [s.value for s in stats] == [0.0] * 6
    assert LIB.VRXsetintparam(env, b"Threads", 2) == 0
    t1 = LIB.VRXgettuneenv(env, 1)
    assert t1 and LIB.VRXgettuneenv(env, 1) == t1
    ints = [ctypes.c_int() for _ in range(4)]
    assert LIB.VRXgetintparaminfo(c_p(t1), b"Threads", *map(ctypes.byref, ints)) == 0
    assert ints[0].value == 2  # starts from the environment's settings
    assert LIB.VRXgettuneenv(env, -1) is None
    LIB.VRXdiscardtuneenvs(env)
    assert LIB.VRXsetintparam(c_p(t1), b"Threads", 1) == 10003
    assert LIB.VRXtunemodels(env, 0, None) == 10003
