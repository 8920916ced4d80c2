"""Data files: solutions, starts, hints, priorities, bases, attributes,
parameters, JSON and the IIS file."""
import bz2
import gzip
import json
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

import pytest

from filelib import FILE_READ, OPTIMAL, read_model, solve
from storelib import (DATA_NOT_AVAILABLE, LOGCB, add_row, dbl_list, dbls, errmsg, ints, lib,
                      new_env, new_model)
from solve_fixtures import env  # noqa: F401  (fixtures)


def lp(env):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6: x = 1.6, y = 1.2; a third,
    unnamed column z with objective -1 stays at 0."""
    m = new_model(env)
    for name, obj in ((b"x", 1.0), (b"y", 1.0), (None, -1.0)):
        assert lib.VRXaddvar(m, 0, None, None, obj, 0.0, 1e100, b"C", name) == 0
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0, b"c0") == 0
    assert add_row(m, [(0, 3.0), (1, 1.0), (2, 1.0)], b"<", 6.0, None) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def fresh(env, m, tmp_path):
    """The same model without any solution or attribute values, read from a file."""
    path = tmp_path / "plain.mps"
    assert lib.VRXwrite(m, str(path).encode()) == 0
    rc, back = read_model(env, path)
    assert rc == 0
    return back


def ints_of(m, name, n):
    vals = (c_int * n)()
    assert lib.VRXgetintattrlist(m, name.encode(), n, ints(*range(n)), vals) == 0, errmsg(m)
    return list(vals)


@pytest.mark.parametrize("kind", ["sol", "mst", "mst.gz"])
def test_solution_and_start_files_give_start_values(env, tmp_path, kind):
    m = lp(env)
    assert solve(m) == (OPTIMAL, pytest.approx(2.8))
    path = tmp_path / f"s.{kind}"
    assert lib.VRXwrite(m, str(path).encode()) == 0, errmsg(m)
    back = fresh(env, m, tmp_path)
    assert lib.VRXread(back, str(path).encode()) == 0, errmsg(back)
    assert lib.VRXupdatemodel(back) == 0
    assert dbl_list(back, "Start", [0, 1, 2]) == pytest.approx([1.6, 1.2, 0.0])
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_hints_priorities_and_attributes_round_trip(env, tmp_path):
    m = lp(env)
    assert lib.VRXsetdblattrlist(m, b"VarHintVal", 2, ints(0, 2), dbls(0.5, -1.25)) == 0
    assert lib.VRXsetintattrlist(m, b"VarHintPri", 2, ints(0, 2), ints(3, -2)) == 0
    assert lib.VRXsetintattrlist(m, b"BranchPriority", 2, ints(1, 2), ints(7, -1)) == 0
    assert lib.VRXsetdblattrlist(m, b"Start", 1, ints(1), dbls(1.0 / 3.0)) == 0
    assert lib.VRXsetintattrlist(m, b"Lazy", 1, ints(1), ints(2)) == 0
    assert lib.VRXupdatemodel(m) == 0
    for kind in ("hnt", "ord", "attr"):
        assert lib.VRXwrite(m, str(tmp_path / f"a.{kind}").encode()) == 0, errmsg(m)
    for kind, check in (("hnt", ("VarHintVal", "VarHintPri")), ("ord", ("BranchPriority",)),
                        ("attr", ("VarHintVal", "VarHintPri", "BranchPriority", "Start", "Lazy"))):
        back = fresh(env, m, tmp_path)
        assert lib.VRXread(back, str(tmp_path / f"a.{kind}").encode()) == 0, errmsg(back)
        assert lib.VRXupdatemodel(back) == 0
        for a in check:
            if a in ("VarHintVal", "Start"):
                assert dbl_list(back, a, [0, 1, 2]) == dbl_list(m, a, [0, 1, 2]), (kind, a)
            elif a == "Lazy":
                assert ints_of(back, a, 2) == [0, 2]
            else:
                assert ints_of(back, a, 3) == ints_of(m, a, 3), (kind, a)
        lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_basis_file_round_trip(env, tmp_path):
    m = lp(env)
    assert solve(m)[0] == OPTIMAL
    path = tmp_path / "b.bas"
    assert lib.VRXwrite(m, str(path).encode()) == 0, errmsg(m)
    text = path.read_text()
    # x and y are basic, paired with the two rows, both nonbasic at their bounds
    assert " XU x c0" in text or " XL x c0" in text
    back = fresh(env, m, tmp_path)
    assert lib.VRXread(back, str(path).encode()) == 0, errmsg(back)
    assert lib.VRXupdatemodel(back) == 0
    assert ints_of(back, "VBasis", 3) == ints_of(m, "VBasis", 3) == [0, 0, -1]
    assert ints_of(back, "CBasis", 2) == ints_of(m, "CBasis", 2)
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_unknown_names_are_reported_and_skipped(env, tmp_path):
    m = lp(env)
    lines = []
    cb = LOGCB(lambda msg, _ud: lines.append(msg.decode()) or 0)
    assert lib.VRXsetlogcallbackfunc(m, cb, None) == 0
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 1) == 0
    path = tmp_path / "s.mst"
    path.write_text("# start\nx 1.5\nnope 3\ny 0.5\nother 1\n")
    assert lib.VRXread(m, str(path).encode()) == 0, errmsg(m)
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "Start", [0, 1]) == [1.5, 0.5]
    text = "".join(lines)
    assert "2 unknown names" in text and "'nope'" in text
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("kind, text, line", [
    ("mst", "x 1\ny abc\n", 2),
    ("mst", "x 1\ny\n", 2),
    ("hnt", "x 1 2\ny 1\n", 2),
    ("ord", "x 1.5\n", 1),
    ("attr", "Var Start x 1\nVar NoSuchAttr y 2\n", 2),
    ("bas", "NAME m\n XU x c0\n ZZ y\nENDATA\n", 3),
    ("bas", "NAME m\n XU x c0\n", 2),
])
def test_malformed_data_files_change_nothing(env, tmp_path, kind, text, line):
    m = lp(env)
    path = tmp_path / f"bad.{kind}"
    path.write_text(text)
    assert lib.VRXread(m, str(path).encode()) == FILE_READ
    assert f"line {line}" in errmsg(m) and "bad." in errmsg(m)
    assert lib.VRXupdatemodel(m) == 0
    assert dbl_list(m, "Start", [0, 1]) == [1e101, 1e101]
    lib.VRXfreemodel(m)


def test_json_parameters_and_missing_data(env, tmp_path):
    m = lp(env)
    for kind in ("sol", "bas", "json", "ilp"):
        assert lib.VRXwrite(m, str(tmp_path / f"n.{kind}").encode()) == DATA_NOT_AVAILABLE
        assert not (tmp_path / f"n.{kind}").exists()
    assert solve(m)[0] == OPTIMAL
    assert lib.VRXwrite(m, str(tmp_path / "s.json").encode()) == 0
    data = json.loads((tmp_path / "s.json").read_text())
    assert data["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
    assert lib.VRXread(m, str(tmp_path / "s.json").encode()) == FILE_READ
    # parameters go through the model's environment
    menv = lib.VRXgetenv(m)
    assert lib.VRXsetintparam(menv, b"Threads", 3) == 0
    assert lib.VRXwrite(m, str(tmp_path / "p.prm").encode()) == 0
    back = fresh(env, m, tmp_path)
    assert lib.VRXread(back, str(tmp_path / "p.prm").encode()) == 0
    v = c_int()
    lib.VRXgetintparaminfo.argtypes = [c_void_p, c_char_p, c_void_p, c_void_p, c_void_p, c_void_p]
    assert lib.VRXgetintparaminfo(lib.VRXgetenv(back), b"Threads", byref(v), None, None, None) == 0
    assert v.value == 3
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("suffix, opener", [("gz", gzip.open), ("bz2", bz2.open)])
def test_parameter_files_are_packed_like_every_other_kind(env, tmp_path, suffix, opener):
    m = lp(env)
    menv = lib.VRXgetenv(m)
    assert lib.VRXsetintparam(menv, b"Threads", 3) == 0
    written = tmp_path / f"p.prm.{suffix}"
    assert lib.VRXwrite(m, str(written).encode()) == 0, errmsg(m)
    with opener(written, "rt") as f:
        assert "Threads 3" in f.read().splitlines()
    given = tmp_path / f"given.prm.{suffix}"
    with opener(given, "wt") as f:
        f.write("# packed by another program\nThreads 5\n")
    assert lib.VRXread(m, str(given).encode()) == 0, errmsg(m)
    v = c_int()
    lib.VRXgetintparaminfo.argtypes = [c_void_p, c_char_p, c_void_p, c_void_p, c_void_p, c_void_p]
    assert lib.VRXgetintparaminfo(menv, b"Threads", byref(v), None, None, None) == 0
    assert v.value == 5
    lib.VRXfreemodel(m)
