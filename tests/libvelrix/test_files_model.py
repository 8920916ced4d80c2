"""Model files (.mps, .lp, .rew, .rlp, packed or not) written and read back.

A round trip must give the same model; HiGHS must read our files to the
same optimum and we must read HiGHS's files to it.  Optima are worked out
by hand in each case."""
import gzip
import os
from ctypes import byref, c_void_p

import pytest

from filelib import (FILE_READ, FILE_WRITE, OPTIMAL, Highs, dump, read_model, round_trip, solve)
from storelib import INF, add_row, dbls, errmsg, ints, lib, new_env, new_model
from solve_fixtures import env  # noqa: F401  (fixtures)

KINDS = ["mps", "lp", "mps.gz", "lp.gz", "mps.bz2", "lp.bz2"]


def var(m, name, lb=0.0, ub=INF, obj=0.0, vtype=b"C"):
    assert lib.VRXaddvar(m, 0, None, None, obj, lb, ub, vtype, name) == 0


def rich_model(env):
    """Every feature a file carries; odd names, infinite and negative bounds,
    a two-sided row, all variable types, quadratic parts and SOS."""
    m = new_model(env, b"rich")
    var(m, b"x[1,2]", -INF, INF, 1.5)          # free
    var(m, "é_y(3)".encode(), -5.0, 2.5, -2.0)  # negative lower bound
    var(m, b"b", 0.0, 1.0, 0.1, b"B")
    var(m, b"i", -3.0, 7.0, 1.0 / 3.0, b"I")    # a double needing 17 digits
    var(m, b"s", 1.0, 4.0, 0.0, b"S")
    var(m, b"n", 2.0, 9.0, 0.0, b"N")
    var(m, b"fixed", 3.25, 3.25)
    var(m, b"upneg", -INF, -1.0)
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0, b"c<") == 0
    assert add_row(m, [(2, -1.0), (3, 1e-7)], b">", -INF, b"g") == 0
    assert add_row(m, [(4, 3.0), (5, 1.0), (6, 1.0)], b"=", 0.1, b"e") == 0
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"UpdateMode", 0) == 0
    assert lib.VRXaddrangeconstr(m, 2, ints(0, 7), dbls(1.0, 1.0), -2.0, 5.5, b"rng") == 0
    assert add_row(m, [], b"<", 3.0, None) == 0          # empty, unnamed
    assert lib.VRXaddqconstr(m, 1, ints(0), dbls(1.0), 2, ints(0, 0), ints(0, 1),
                             dbls(1.0, -3.0), b"<", 10.0, b"qc") == 0
    assert lib.VRXaddsos(m, 1, 2, ints(1), ints(0), ints(4, 5), dbls(1.0, 2.0)) == 0
    assert lib.VRXsetobjective(m, -1, 2, ints(0, 1), dbls(1.5, -2.0), 2, ints(0, 1),
                               ints(0, 0), dbls(-1.0, 0.5), 7.25) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


@pytest.mark.parametrize("kind", KINDS)
def test_round_trip_gives_the_same_model(env, tmp_path, kind):
    m = rich_model(env)
    path = tmp_path / f"model.{kind}"
    back = round_trip(env, m, path)
    want, got = dump(m), dump(back)
    # Names a format cannot carry come back generated: the unnamed row in
    # both formats, and in LP files the row whose name holds "<".
    renamed = {"": "R4"}
    if kind.startswith("lp"):
        renamed["c<"] = "R0"
    want["rows"] = [(renamed.get(r[0], r[0]),) + r[1:] for r in want["rows"]]
    assert got == want
    from storelib import getd  # noqa: F401
    from test_derived_models import str_attr
    assert str_attr(back, "ModelName") == "rich"
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def lp_model(env, ranged=True):
    """max x + y + 10 s.t. x + 2y <= 4, 3x + y <= 6, 1 <= x - y <= 2 (a
    two-sided row), x, y >= 0.  Vertex 3x + y = 6, x - y = 1: (7/4, 3/4),
    objective 2.5 + 10 = 12.5 (the other vertices give 2 and infeasible).
    Without the two-sided row: the vertex (1.6, 1.2), 2.8 + 10 = 12.8."""
    m = new_model(env)
    var(m, b"x", obj=1.0)
    var(m, b"y", obj=1.0)
    assert add_row(m, [(0, 1.0), (1, 2.0)], b"<", 4.0, b"a") == 0
    assert add_row(m, [(0, 3.0), (1, 1.0)], b"<", 6.0, b"b") == 0
    if ranged:
        assert lib.VRXsetintparam(lib.VRXgetenv(m), b"UpdateMode", 0) == 0
        assert lib.VRXaddrangeconstr(m, 2, ints(0, 1), dbls(1.0, -1.0), 1.0, 2.0, b"r") == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert lib.VRXsetdblattr(m, b"ObjCon", 10.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m, 12.5 if ranged else 12.8


def mip_model(env):
    """max 5x + 4y + 3b s.t. 6x + 4y <= 24, x + 2y + 4b <= 6, x, y integer,
    b binary: the optimum is found by enumeration."""
    m = new_model(env)
    var(m, b"x", 0.0, 10.0, 5.0, b"I")
    var(m, b"y", 0.0, 10.0, 4.0, b"I")
    var(m, b"b", 0.0, 1.0, 3.0, b"B")
    assert add_row(m, [(0, 6.0), (1, 4.0)], b"<", 24.0, b"c0") == 0
    assert add_row(m, [(0, 1.0), (1, 2.0), (2, 4.0)], b"<", 6.0, b"c1") == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert lib.VRXupdatemodel(m) == 0
    best = max(5 * x + 4 * y + 3 * b for x in range(11) for y in range(11) for b in (0, 1)
               if 6 * x + 4 * y <= 24 and x + 2 * y + 4 * b <= 6)
    return m, float(best)


def qp_model(env):
    """min x^2 + y^2 - 2x - 4y + 5 = (x-1)^2 + (y-2)^2 s.t. x + y <= 2, x, y
    free: the projection of (1, 2) is (0.5, 1.5), objective 0.5."""
    m = new_model(env)
    var(m, b"x", -INF, INF)
    var(m, b"y", -INF, INF)
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 2.0, b"c") == 0
    assert lib.VRXsetobjective(m, 1, 2, ints(0, 1), dbls(-2.0, -4.0), 2, ints(0, 1),
                               ints(0, 1), dbls(1.0, 1.0), 5.0) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m, 0.5


MODELS = {"lp": lp_model, "mip": mip_model, "qp": qp_model}


@pytest.mark.parametrize("kind", ["mps", "lp", "mps.gz", "lp.gz"])
@pytest.mark.parametrize("which", sorted(MODELS))
def test_highs_reads_our_files_to_the_optimum(env, tmp_path, which, kind):
    if which == "lp" and kind.startswith("lp"):
        # HiGHS's LP reader takes no two-sided rows ("lo <= a'x <= up"):
        # the LP file is checked without one, the MPS file with one
        m, best = lp_model(env, ranged=False)
    else:
        m, best = MODELS[which](env)
    path = tmp_path / f"ours.{kind}"
    assert lib.VRXwrite(m, str(path).encode()) == 0, errmsg(m)
    h = Highs()
    try:
        assert h.read(path) in (0, 1)  # ok or warning
        assert h.solve() == pytest.approx(best, abs=1e-6)
    finally:
        h.close()
    rc, back = read_model(env, path)
    assert rc == 0
    assert solve(back) == (OPTIMAL, pytest.approx(best, abs=1e-6))
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("kind", ["mps", "lp"])
@pytest.mark.parametrize("which", sorted(MODELS))
def test_we_read_highs_files_to_the_optimum(env, tmp_path, which, kind):
    m, best = MODELS[which](env)
    ours = tmp_path / "ours.mps"
    assert lib.VRXwrite(m, str(ours).encode()) == 0
    theirs = tmp_path / f"theirs.{kind}"
    h = Highs()
    try:
        assert h.read(ours) in (0, 1)
        assert h.write(theirs) in (0, 1)
    finally:
        h.close()
    rc, back = read_model(env, theirs)
    assert rc == 0, lib.VRXgeterrormsg(env)
    assert solve(back) == (OPTIMAL, pytest.approx(best, abs=1e-6))
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("opener, suffix", [(gzip.open, "gz"), (__import__("bz2").open, "bz2")])
def test_packed_files_are_standard(env, tmp_path, opener, suffix):
    m, best = lp_model(env)
    packed = tmp_path / f"m.mps.{suffix}"
    plain = tmp_path / "m.mps"
    assert lib.VRXwrite(m, str(packed).encode()) == 0
    assert lib.VRXwrite(m, str(plain).encode()) == 0
    assert opener(packed).read() == plain.read_bytes()
    # a file packed by the standard tools reads back
    repacked = tmp_path / f"r.lp.{suffix}"
    assert lib.VRXwrite(m, str(tmp_path / "r.lp").encode()) == 0
    with opener(repacked, "wb") as f:
        f.write((tmp_path / "r.lp").read_bytes())
    rc, back = read_model(env, repacked)
    assert rc == 0
    assert solve(back)[1] == pytest.approx(best)
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def fixed_line(*fields):
    """One fixed-format line: fields start in columns 2, 5, 15, 25, 40, 50."""
    line = ""
    for start, text in zip((1, 4, 14, 24, 39, 49), fields):
        line = line.ljust(start) + text
    return line


FIXED_MPS = "\n".join([
    "NAME          FIXED", "ROWS", fixed_line("N", "COST"), fixed_line("L", "LIM 1"),
    fixed_line("G", "LIM 2"), "COLUMNS",
    fixed_line("", "X ONE", "COST", "1.0", "LIM 1", "1.0"),
    fixed_line("", "X ONE", "LIM 2", "1.0"),
    fixed_line("", "Y", "COST", "2.0", "LIM 1", "1.0"),
    "RHS", fixed_line("", "RHS", "LIM 1", "4.0", "LIM 2", "1.0"),
    "BOUNDS", fixed_line("UP", "BND", "Y", "3.0"), "ENDATA", ""])


def test_fixed_mps_with_blanks_in_names(env, tmp_path):
    """min x + 2y s.t. x + y <= 4, x >= 1, y <= 3: x = 1, y = 0, objective 1."""
    path = tmp_path / "fixed.mps"
    path.write_text(FIXED_MPS)
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    d = dump(m)
    assert [c[0] for c in d["cols"]] == ["X ONE", "Y"]
    assert [r[0] for r in d["rows"]] == ["LIM 1", "LIM 2"]
    assert d["cols"][1][2] == 3.0
    assert solve(m) == (OPTIMAL, pytest.approx(1.0))
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("name, text, line, expected", [
    ("bad.mps", "NAME x\nROWS\n N obj\n L c\nCOLUMNS\n    x c abc\nRHS\nENDATA\n", 6, "a number"),
    ("bad.mps", "NAME x\nROWS\n N obj\n L c\nCOLUMNS\n    x c 1\nQCMATRIX nosuchrow\n    x x 1\nENDATA\n",
     7, "known row"),
    ("bad.mps", "NAME x\nROWS\n N obj\n Q c\nENDATA\n", 4, "row type"),
    ("cut.mps", "NAME x\nROWS\n N obj\n L c\nCOLUMNS\n    x c 1\n", 7, "ENDATA"),
    ("bad.lp", "Minimize\n obj: x + y\nSubject To\n c: x + y <= \nEnd\n", 5, "a number"),
    ("bad.lp", "Minimize\n obj: x\nSubject To\n c: x + y 3\nEnd\n", 4, "comparison"),
    ("bad.lp", "Minimize\n obj: x +\nBounds\n x >= 1\nEnd\n", 2, "term"),
    ("cut.lp", "Minimize\n obj: x\nSubject To\n c: x >= 1\n", 5, "End"),
    ("bad.lp", "hello x\nEnd\n", 1, "section"),
])
def test_malformed_files_make_no_model(env, tmp_path, name, text, line, expected):
    path = tmp_path / name
    path.write_text(text)
    rc, m = read_model(env, path)
    assert rc == FILE_READ and m is None
    msg = lib.VRXgeterrormsg(env).decode()
    assert name in msg and f"line {line}" in msg and expected in msg, msg


@pytest.mark.parametrize("name", ["model.xyz", "model", "model.mps.7z"])
def test_unknown_kinds_are_named(env, tmp_path, name):
    m, _ = lp_model(env)
    path = str(tmp_path / name).encode()
    assert lib.VRXwrite(m, path) == FILE_WRITE
    suffix = name.rsplit(".", 1)[-1] if "." in name else "(none)"
    assert suffix in errmsg(m)
    rc, none = read_model(env, tmp_path / name)
    assert rc == FILE_READ and none is None
    assert lib.VRXread(m, path) == FILE_READ
    assert not lib.VRXismodelfile(path) and not lib.VRXisattrfile(path)
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("name, model_kind, attr_kind", [
    ("a.mps", 1, 0), ("a.MPS.gz", 1, 0), ("a.lp.bz2", 1, 0), ("a.rew", 1, 0), ("a.rlp", 1, 0),
    ("a.attr", 0, 1), ("a.mst", 0, 1), ("a.hnt.gz", 0, 1), ("a.ord", 0, 1),
    ("a.sol", 0, 0), ("a.bas", 0, 0), ("a.prm", 0, 0), ("a.json", 0, 0), ("dir.mps/a", 0, 0),
])
def test_file_kinds(name, model_kind, attr_kind):
    assert lib.VRXismodelfile(name.encode()) == model_kind
    assert lib.VRXisattrfile(name.encode()) == attr_kind


def test_failed_write_keeps_the_old_file(env, tmp_path):
    """The target cannot be replaced (it is a folder): the write fails, the
    old content stays and no temporary file is left behind."""
    m, _ = lp_model(env)
    target = tmp_path / "keep.lp"
    target.mkdir()
    (target / "inside").write_text("old content")
    assert lib.VRXwrite(m, str(target).encode()) == FILE_WRITE
    assert "keep.lp" in errmsg(m)
    assert (target / "inside").read_text() == "old content"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["keep.lp"]
    # a folder that does not exist: nothing is created
    assert lib.VRXwrite(m, str(tmp_path / "no" / "x.mps").encode()) == FILE_WRITE
    lib.VRXfreemodel(m)


def test_generated_names_in_rew_and_rlp(env, tmp_path):
    m = rich_model(env)
    for kind in ("rew", "rlp"):
        path = tmp_path / f"g.{kind}"
        assert lib.VRXwrite(m, str(path).encode()) == 0
        text = path.read_text()
        assert "x[1,2]" not in text and "rng" not in text
        rc, back = read_model(env, path)
        assert rc == 0, lib.VRXgeterrormsg(env)
        got, want = dump(back), dump(m)
        assert [c[0] for c in got["cols"]] == [f"C{j}" for j in range(len(want["cols"]))]
        assert [c[1:] for c in got["cols"]] == [c[1:] for c in want["cols"]]
        assert [r[1:] for r in got["rows"]] == [r[1:] for r in want["rows"]]
        lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def gen_obj_model(env):
    """General constraints of several kinds, three objectives and a
    piecewise-linear objective: parts written in our own sections."""
    m = new_model(env)
    for k in range(5):
        var(m, f"v{k}".encode(), -10.0, 10.0)
    var(m, b"flag", 0.0, 1.0, 0.0, b"B")
    assert lib.VRXaddgenconstrMax(m, b"gmax", 0, 2, ints(1, 2), -1.5) == 0
    assert lib.VRXaddgenconstrAbs(m, b"gabs", 3, 4) == 0
    assert lib.VRXaddgenconstrIndicator(m, b"gind", 5, 1, 2, ints(0, 1), dbls(1.0, -2.0),
                                        b">", 0.25) == 0
    assert lib.VRXaddgenconstrPWL(m, b"gpwl", 1, 2, 3, dbls(0, 1, 2), dbls(0, 2, 3)) == 0
    assert lib.VRXaddgenconstrPoly(m, None, 3, 4, 3, dbls(1.0, 0.0, -2.0), b"FuncPieces=5") == 0
    assert lib.VRXaddgenconstrExpA(m, b"gexpa", 0, 1, None, 2.5) == 0
    assert lib.VRXsetobjectiven(m, 1, 2, b"second", 2, ints(0, 3), dbls(1.0, -1.0),
                                0.5, 1e-3, 0.1, 4.0) == 0
    assert lib.VRXsetobjectiven(m, 2, 0, None, 1, ints(4), dbls(2.0), 1.0, 1e-6, 0.0, 0.0) == 0
    assert lib.VRXsetpwlobj(m, 2, 3, dbls(-1, 0, 1), dbls(1, 0, 1)) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def gen_records(m):
    """The stored general constraints, objectives and PWL parts via the getters."""
    from ctypes import c_char, c_double, c_int
    out = []
    n = geti_(m, "NumGenConstrs")
    for k in range(n):
        t = c_int()
        assert lib.VRXgetintattrelement(m, b"GenConstrType", k, byref(t)) == 0
        out.append(t.value)
    a, b, cnt = c_int(), c_int(), c_int()
    vars_ = (c_int * 8)()
    const = c_double()
    assert lib.VRXgetgenconstrMax(m, 0, byref(a), byref(cnt), vars_, byref(const)) == 0
    out.append((a.value, list(vars_[:cnt.value]), const.value))
    bv, bval, sense, rhs, vals = c_int(), c_int(), c_char(), c_double(), (c_double * 8)()
    assert lib.VRXgetgenconstrIndicator(m, 2, byref(bv), byref(bval), byref(cnt), vars_, vals,
                                        byref(sense), byref(rhs)) == 0
    out.append((bv.value, bval.value, list(vars_[:cnt.value]), list(vals[:cnt.value]),
                sense.value, rhs.value))
    p = (c_double * 8)()
    assert lib.VRXgetgenconstrPoly(m, 4, byref(a), byref(b), byref(cnt), p) == 0
    out.append((a.value, b.value, list(p[:cnt.value])))
    out.append([str_elem_(m, "GenConstrName", k) for k in range(n)])
    xs, ys = (c_double * 8)(), (c_double * 8)()
    assert lib.VRXgetpwlobj(m, 2, byref(cnt), xs, ys) == 0
    out.append((list(xs[:cnt.value]), list(ys[:cnt.value])))
    env = lib.VRXgetenv(m)
    for k in range(geti_(m, "NumObj")):
        assert lib.VRXsetintparam(env, b"ObjNumber", k) == 0
        out.append((_dlist(m, "ObjN", geti_(m, "NumVars")), getd_(m, "ObjNCon"),
                    geti_(m, "ObjNPriority"), getd_(m, "ObjNWeight"),
                    getd_(m, "ObjNRelTol"), getd_(m, "ObjNAbsTol"), str_(m, "ObjNName")))
    return out


from storelib import dbl_list as _dbl_list, geti as geti_, getd as getd_, str_elem as str_elem_  # noqa: E402


def _dlist(m, name, n):
    return _dbl_list(m, name, list(range(n)))


def str_(m, name):
    from ctypes import c_char_p
    p = c_char_p()
    assert lib.VRXgetstrattr(m, name.encode(), byref(p)) == 0
    return p.value.decode()


@pytest.mark.parametrize("kind", ["mps", "lp", "rlp.gz"])
def test_general_constraints_and_objectives_round_trip(env, tmp_path, kind):
    m = gen_obj_model(env)
    path = tmp_path / f"g.{kind}"
    back = round_trip(env, m, path)
    want, got = gen_records(m), gen_records(back)
    if kind.startswith("rlp"):
        want[9] = [f"GC{k}" for k in range(6)]
    else:
        want[9][4] = "GC4"  # the unnamed one
    assert got == want
    assert dump(back)["cols"][1:] == dump(m)["cols"][1:] or kind.startswith("rlp")
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


HAND_FILES = [
    # min x + y, x + y >= 2 written with a constant moved across, x <= 1.5
    # through "=<" in Bounds: optimum 2 (a comment, "st", "=>" included)
    ("a.lp", "\\ a comment\nminimize\n obj: x + y + 3\nst\n c: x + y - 1 => 1\nbounds\n x =< 1.5\nend\n",
     5.0),
    # max 2x + 3y, x + y <= 4, 1 <= x - y <= 2 written as a two-sided row,
    # y integer through "Integers": y = 1, x = 3 gives 9 (y = 1.5 is not integer)
    ("b.lp", "Maximize\n 2 x + 3 y\nSubject To\n r: x + y <= 4\n s: 1 <= x - y <= 2\n"
             "Integers\n y\nEnd\n", 9.0),
    # a free MPS file: OBJSENSE MAX on one line, the objective constant as
    # minus the objective's RHS, an E row with a negative range (so
    # 2 <= x + y <= 3), and a negative UP bound that frees the lower bound:
    # max x + y + 10 with y <= -1 gives x = 4, y = -1: 3 + 10 = 13
    ("c.mps", "NAME c\nOBJSENSE MAX\nROWS\n N obj\n E r\nCOLUMNS\n x obj 1 r 1\n y obj 1 r 1\n"
              "RHS\n rhs obj -10 r 3\nRANGES\n rng r -1\nBOUNDS\n UP bnd y -1\n UP bnd x 4\n"
              "ENDATA\n", 13.0),
    # bounds broken over lines (taken a statement at a time): x >= 1, y >= 2,
    # -3 <= z <= 4, v free; min x + y - z + v with v >= x - 5: v = -4 at
    # x = 1, y = 2, z = 4 gives -5 (v held at 0 would give -1)
    ("e.lp", "Minimize\n obj: x + y - z + v\nSubject To\n c: x + y + z <= 10\n d: v - x >= -5\n"
             "Bounds\n x\n >= 1\n y >=\n 2\n -3\n <= z <= 4\n v\n free\nEnd\n", -5.0),
    # integer columns between markers without bounds are [0, inf); "*" comments
    # min 3i + 2j with i + j >= 2.5: i = 0, j = 3 gives 6 (i = 1, j = 2 gives 7)
    ("d.mps", "* comment\nNAME d\nROWS\n N cost\n G g\nCOLUMNS\n M1 'MARKER' 'INTORG'\n"
              " i cost 3 g 1\n j cost 2 g 1\n M2 'MARKER' 'INTEND'\nRHS\n r g 2.5\nENDATA\n", 6.0),
]


@pytest.mark.parametrize("name, text, best", HAND_FILES, ids=[h[0] for h in HAND_FILES])
def test_hand_written_files_reach_the_hand_worked_optimum(env, tmp_path, name, text, best):
    path = tmp_path / name
    path.write_text(text)
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    assert solve(m) == (OPTIMAL, pytest.approx(best))
    # and what we write of it reaches the optimum again, in HiGHS too (as
    # MPS: HiGHS's LP reader takes no two-sided rows)
    again = tmp_path / "again.mps"
    assert lib.VRXwrite(m, str(again).encode()) == 0
    h = Highs()
    try:
        assert h.read(again) in (0, 1)
        assert h.solve() == pytest.approx(best)
    finally:
        h.close()
    lib.VRXfreemodel(m)


VANISHED = {
    "v.lp": "Minimize\n obj: x\nSubject To\n c: x + y >= 1\n q: x + [ 0 y ^ 2 ] <= 9\nEnd\n",
    "v.mps": "NAME v\nROWS\n N obj\n G c\n L q\nCOLUMNS\n    x obj 1 c 1\n    x q 1\n"
             "    y c 1\nRHS\n    rhs c 1 q 9\nQCMATRIX q\n    y y 0\nENDATA\n",
}


@pytest.mark.parametrize("kind", ["mps", "lp", "lp.gz"])
@pytest.mark.parametrize("source", sorted(VANISHED))
def test_a_quadratic_row_whose_part_vanished_stays_quadratic(env, tmp_path, source, kind):
    """A row written as quadratic whose quadratic terms are all zero stays a
    quadratic row, with its place among the rows, through any round trip."""
    (tmp_path / source).write_text(VANISHED[source])
    rc, m = read_model(env, tmp_path / source)
    assert rc == 0, lib.VRXgeterrormsg(env)
    d = dump(m)
    assert [r[0] for r in d["rows"]] == ["c"]
    assert d["qc"] == [(([(0, 1.0)], []), b"<", 9.0, "q")]
    back = round_trip(env, m, tmp_path / f"again.{kind}")
    assert dump(back) == d
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_long_objective_is_read_in_pieces(env, tmp_path):
    """An objective of thousands of terms, a constant and a quadratic part
    comes back whole (the reader takes long objectives a line at a time)."""
    n = 5000
    m = new_model(env)
    obj = [((j * 7919) % 1000 - 500) / 8.0 or 1.0 for j in range(n)]
    for j in range(n):
        var(m, f"v{j}".encode(), 0.0, 1.0, obj[j])
    assert lib.VRXupdatemodel(m) == 0
    assert lib.VRXsetdblattr(m, b"ObjCon", -2.5) == 0
    assert lib.VRXsetobjective(m, 0, n, ints(*range(n)), dbls(*obj), 1, ints(n - 1), ints(0),
                               dbls(3.0), -2.5) == 0
    assert lib.VRXupdatemodel(m) == 0
    path = tmp_path / "long.lp"
    assert lib.VRXwrite(m, str(path).encode()) == 0
    rc, back = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    got, want = dump(back), dump(m)
    assert got == want
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_written_files_get_the_usual_mode(env, tmp_path):
    """A new file gets the mode any new file gets (not the private mode of
    the temporary file); a replaced file keeps its mode."""
    m, _ = lp_model(env)
    old = os.umask(0o022)
    try:
        fresh_file = tmp_path / "new.lp"
        assert lib.VRXwrite(m, str(fresh_file).encode()) == 0
        assert fresh_file.stat().st_mode & 0o777 == 0o644
        kept = tmp_path / "kept.mps"
        kept.write_text("x")
        os.chmod(kept, 0o640)
        assert lib.VRXwrite(m, str(kept).encode()) == 0
        assert kept.stat().st_mode & 0o777 == 0o640
        assert kept.read_text().startswith("NAME")
    finally:
        os.umask(old)
    lib.VRXfreemodel(m)
