"""A batch job's solution is JSON text, which holds UTF-8 only: a model with
a name or tag the JSON would carry that is not UTF-8 is refused at its
submission (no job made, the model unchanged), never turned into a
COMPLETED job whose result reads as damaged.  UTF-8 beyond ASCII is served
as it was set."""
import ctypes
import json
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from batchlib import (COMPLETED, JOB_REJECTED, benv, job_count, lib, local_only,  # noqa: F401
                      needs_hooks, open_job, store, submit, tagged_lp, wait_status)
from storelib import add_vars, errmsg, ints, new_model

pytestmark = needs_hooks

lib.VRXgetbatchjsonsolution.argtypes = [c_void_p, ctypes.POINTER(c_void_p)]
lib.VRXgetbatchjsonsolution.restype = c_int


def set_text(m, attr, k, value):
    assert lib.VRXsetstrattrelement(m, attr.encode(), k, value) == 0, errmsg(m)


def add_tagged_qconstr(m, name, tag):
    """x^2 + y^2 <= 10, which the LP's optimum (1.6, 1.2) keeps slack."""
    assert lib.VRXaddqconstr(m, 0, None, None, 2, ints(0, 1), ints(0, 1),
                             (c_double * 2)(1.0, 1.0), b"<", 10.0, name) == 0, errmsg(m)
    assert lib.VRXupdatemodel(m) == 0
    set_text(m, "QCTag", 0, tag)


def read_text(m, attr, k):
    p = c_char_p()
    assert lib.VRXgetstrattrelement(m, attr.encode(), k, byref(p)) == 0, errmsg(m)
    return p.value


@local_only
@pytest.mark.parametrize("attr, k, value, named", [
    ("VTag", 0, b"\xff\xfe", "the VTag of variable 0"),
    ("VarName", 1, b"y\xff", "the VarName of variable 1"),
    ("CTag", 1, b"t\xc3", "the CTag of constraint 1"),  # a sequence cut short
    ("ConstrName", 0, b"c\xe9", "the ConstrName of constraint 0"),  # Latin-1
    ("QCTag", 0, b"\xed\xa0\x80", "the QCTag of quadratic constraint 0"),  # a surrogate
    ("QCName", 0, b"\xc0\xae", "the QCName of quadratic constraint 0"),  # overlong
])
def test_a_text_the_json_cannot_hold_is_refused_at_submission(store, benv, attr, k, value,
                                                              named):
    m = tagged_lp(benv)
    if attr.startswith("QC"):
        add_tagged_qconstr(m, b"q", b"tq")
    set_text(m, attr, k, value)  # taken as it is: the solver keeps any bytes
    buf = ctypes.create_string_buffer(512)
    assert lib.VRXoptimizebatch(m, buf) == JOB_REJECTED
    text = lib.VRXgetmerrormsg(m).decode()
    assert named in text and "is not UTF-8 text" in text, text
    assert buf.value == b"" and job_count(store) == 0
    assert read_text(m, attr, k) == value
    assert lib.VRXfreemodel(m) == 0


def test_texts_beyond_ascii_are_served_as_set(store, benv):
    # UTF-8 tags and names come back as set; a constraint name that is not
    # UTF-8 is no obstacle where the JSON lists no constraint (no CTag,
    # JSONSolDetail 0)
    # max x + y s.t. x + 2y <= 4, 3x + y <= 6, the rows untagged: 2.8 at (1.6, 1.2)
    m = new_model(benv)
    add_vars(m, 2, obj=1.0, names=["x", "y"])
    for k, (coefs, rhs) in enumerate([((1.0, 2.0), 4.0), ((3.0, 1.0), 6.0)]):
        assert lib.VRXaddconstr(m, 2, ints(0, 1), (c_double * 2)(*coefs), b"<", rhs,
                                b"r\xe9" if k else b"r0") == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert lib.VRXupdatemodel(m) == 0
    set_text(m, "VTag", 0, "x\u00e9".encode())
    set_text(m, "VTag", 1, "\u65e5\U0001f600".encode())
    set_text(m, "VarName", 1, "\u00fc".encode())
    batchid = submit(m)
    assert lib.VRXfreemodel(m) == 0
    job = open_job(benv, batchid)
    assert wait_status(job) == COMPLETED
    p = c_void_p()
    assert lib.VRXgetbatchjsonsolution(job, byref(p)) == 0
    doc = json.loads(ctypes.string_at(p.value).decode())
    lib.VRXfree(p)
    lib.VRXfreebatch(job)
    assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
    got = {v["VTag"]: (v["VarName"], v["X"]) for v in doc["Vars"]}
    assert got.keys() == {"x\u00e9", "\u65e5\U0001f600"}
    assert got["x\u00e9"][1] == pytest.approx(1.6)
    assert got["\u65e5\U0001f600"] == ("\u00fc", pytest.approx(1.2))
    assert "Constrs" not in doc
