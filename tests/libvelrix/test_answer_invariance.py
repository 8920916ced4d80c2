"""One answer whatever surrounds the model: the fixtures of the answer
checks' tests and a few of HiGHS's check instances, each solved as it is and
again under a callback that does nothing, under Threads 0, 1 and 4, under
an iteration limit it does not reach, under a Cutoff its optimum meets, and
with its log on (to the console, to neither, to a file), end with the same
status, and with the same objective within the gap.

Each variant solves a model of its own (no kept instance, no warm start).
The fixtures' own tests check their answers against the true optima; this
one checks that nothing around a model moves its answer."""
import ctypes
from ctypes import byref, c_char_p, c_double, c_void_p

import pytest

import test_answer_checks as answer_checks
import test_mip_open_and_gap as open_and_gap
import test_unpresolved_search as unpresolved
from cblib import Recorder
from filelib import read_model
from shared_instances import instance, needs_instances
from solve_text import Builder
from storelib import errmsg, getd, geti, lib, new_env
from test_checks_on_every_path import M2001, MIN_MAX, UNBOUNDED_MIP, UNBOUNDED_PWL, UNBOUNDED_SEMI
from test_huge_row_points import TABLE as HUGE_ROWS

OPTIMAL = 2
lib.VRXsetdblparam.argtypes = [c_void_p, c_char_p, c_double]
lib.VRXsetstrparam.argtypes = [c_void_p, c_char_p, c_char_p]
lib.VRXgetdblparaminfo.argtypes = [c_void_p, c_char_p] + [ctypes.POINTER(c_double)] * 4

FIXTURES = {
    "2001": M2001, "min-max": MIN_MAX, "unbounded-mip": UNBOUNDED_MIP, "unbounded-pwl": UNBOUNDED_PWL,
    "unbounded-semi": UNBOUNDED_SEMI,
    **{name: text for name, text, _ in HUGE_ROWS},
    **{name.lower(): getattr(answer_checks, name) for name in (
        "MIP_GAP", "MIP_NUMERIC", "LP_UNBOUNDED", "MIP_UNBOUNDED", "MIP_UNBOUNDED_NO_RAY",
        "MIP_FALSE_INFEASIBLE", "QP_UNBOUNDED", "QP_BOUNDED", "EVEN_SUM")},
    **{name.lower(): getattr(unpresolved, name) for name in (
        "PWL_SEGMENT", "PWL_FLAT_RAY", "SEMI_INTEGER", "PWL_STEEP_ROW", "SEMI_RAY_MIN", "SEMI_RAY_MAX")},
    **{name.lower(): getattr(open_and_gap, name) for name in (
        "MIP_EVEN_ROW", "MIP_TOLERANCE_GAP", "SEMI_TOLERANCE_GAP", "PWL_SEMI_INFEASIBLE_POINT",
        "PWL_LEANING_ON_A_FRACTION", "BOUND_SHORT_BY_TOLERANCE")},
}
# small instances of both kinds, solved in well under a second each
INSTANCES = ["afiro.mps.gz", "adlittle.mps.gz", "egout.mps.gz"]

# name: settings (a callback is the name "callback"); a limit the solves do
# not reach and a Cutoff their optimum meets are set from the plain answer,
# the log file in the test's own folder.  The plain answer is solved with
# OutputFlag 0 (LogToConsole at its default, 1).
VARIANTS = {
    "callback": {},
    "threads-0": {"Threads": 0},
    "threads-1": {"Threads": 1},
    "threads-4": {"Threads": 4},
    "limit-not-reached": {"IterationLimit": 1e9, "NodeLimit": 1e9},
    "cutoff-met": {},
    "output-on": {"OutputFlag": 1, "LogToConsole": 1},
    "output-on-console-off": {"OutputFlag": 1, "LogToConsole": 0},
    "output-off-console-off": {"OutputFlag": 0, "LogToConsole": 0},
    "log-file": {"OutputFlag": 1, "LogToConsole": 0},
}
LOG_FILE = "solve.log"

_ENV = None


def env():
    global _ENV
    if _ENV is None:
        _ENV = new_env()
    return _ENV


def from_text(text):
    m = c_void_p()
    assert lib.VRXnewmodel(env(), byref(m), b"text", 0, None, None, None, None, None) == 0
    b = Builder(m)
    for line in text.splitlines():
        tokens = line.split("#", 1)[0].split()
        if tokens:
            b.statement(tokens)
    b.finish()
    return m


def from_file(name):
    rc, m = read_model(env(), instance(name))
    assert rc == 0
    return m


def set_param(m, name, value):
    e = lib.VRXgetenv(m)
    if isinstance(value, str):
        assert lib.VRXsetstrparam(e, name.encode(), value.encode()) == 0
    elif lib.VRXgetparamtype(e, name.encode()) == 1:
        assert lib.VRXsetintparam(e, name.encode(), int(value)) == 0
    else:
        assert lib.VRXsetdblparam(e, name.encode(), float(value)) == 0


def answer(make, settings=None, callback=False):
    """(status, objective or None, MIPGap, MIPGapAbs, model sense) of a
    fresh model from make() solved with the settings."""
    m = make()
    keep = []
    try:
        set_param(m, "OutputFlag", 0)
        for name, value in (settings or {}).items():
            set_param(m, name, value)
        if callback:
            keep.append(Recorder(m, lambda where, cbdata: None))
        assert lib.VRXoptimize(m) == 0, errmsg(m)
        status = geti(m, "Status")
        obj = getd(m, "ObjVal") if geti(m, "SolCount") > 0 else None
        e = lib.VRXgetenv(m)
        gaps = []
        for name in (b"MIPGap", b"MIPGapAbs"):
            v = c_double()
            assert lib.VRXgetdblparaminfo(e, name, byref(v), None, None, None) == 0
            gaps.append(v.value)
        return status, obj, gaps[0], gaps[1], geti(m, "ModelSense")
    finally:
        lib.VRXfreemodel(m)


def same_answer(variant, base, other):
    """The same status, and the same objective within the gap."""
    status, obj, gap, gap_abs, _ = base
    assert other[0] == status and (other[1] is None) == (obj is None), (variant, base, other)
    if obj is not None:
        allowed = max(gap_abs, gap * abs(obj)) + 1e-6 * (1 + abs(obj))
        assert abs(other[1] - obj) <= allowed, (variant, base, other)


def variant_settings(name, base, folder):
    """The settings of variant `name` given the plain answer `base`; a log
    file goes into `folder`."""
    status, obj, gap, gap_abs, sense = base
    if name == "cutoff-met":
        # a Cutoff the optimum meets: beyond it by 1 and 1% (worse side)
        return {"Cutoff": obj + sense * (1 + 0.01 * abs(obj))}
    if name == "log-file":
        return {**VARIANTS[name], "LogFile": str(folder / LOG_FILE)}
    return VARIANTS[name]


def check_invariance(make, folder):
    base = answer(make)
    for name in VARIANTS:
        if name == "cutoff-met" and (base[0] != OPTIMAL or base[1] is None):
            continue
        same_answer(name, base, answer(make, variant_settings(name, base, folder), callback=name == "callback"))
    assert (folder / LOG_FILE).stat().st_size > 0  # the log-file variant logged


@pytest.mark.parametrize("name", list(FIXTURES))
def test_a_check_fixture_gets_one_answer(name, tmp_path):
    check_invariance(lambda: from_text(FIXTURES[name]), tmp_path)


@needs_instances
@pytest.mark.parametrize("name", INSTANCES)
def test_an_instance_gets_one_answer(name, tmp_path):
    check_invariance(lambda: from_file(name), tmp_path)
