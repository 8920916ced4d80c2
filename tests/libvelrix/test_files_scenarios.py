"""Scenarios in model files: every scenario's changes and name written in our
own section and read back, in MPS and LP files alike."""
from ctypes import byref, c_char_p

import pytest

from filelib import FILE_READ, read_model, round_trip
from storelib import INF, add_row, dbl_list, dbls, errmsg, geti, ints, lib, new_model
from solve_fixtures import env  # noqa: F401  (fixtures)
from test_files_model import var

UNSET = 1e101   # a scenario value that leaves the base model's


def scen_model(env):
    """Three columns, two linear rows with a quadratic row between them in
    the file, and four scenarios: odd names, infinite, negative and
    17-digit values, one with no change at all."""
    m = new_model(env)
    var(m, b"x", 0.0, 4.0, 1.0)
    var(m, b"y", -2.0, INF, 2.0)
    var(m, b"z", 0.0, 1.0, 0.0, b"B")
    assert add_row(m, [(0, 1.0), (1, 1.0)], b"<", 5.0, b"c0") == 0
    assert lib.VRXaddqconstr(m, 1, ints(0), dbls(1.0), 1, ints(1), ints(1), dbls(1.0),
                             b"<", 9.0, b"q") == 0
    assert add_row(m, [(1, 1.0), (2, 3.0)], b">", -1.0, b"c1") == 0
    assert lib.VRXsetintattr(m, b"NumScenarios", 4) == 0
    assert lib.VRXupdatemodel(m) == 0
    menv = lib.VRXgetenv(m)
    changes = [
        ("first scenario", {"ScenNLB": {1: -INF}, "ScenNUB": {0: INF, 2: 0.0},
                            "ScenNObj": {0: 1.0 / 3.0}, "ScenNRHS": {1: -7.25}}),
        ("-50% off", {"ScenNRHS": {0: 2.0, 1: 0.1}}),
        ("", {}),
        ("x", {"ScenNObj": {1: -1e-300, 2: 12345.678901234567}, "ScenNLB": {0: 1.5}}),
    ]
    for k, (name, attrs) in enumerate(changes):
        assert lib.VRXsetintparam(menv, b"ScenarioNumber", k) == 0
        assert lib.VRXsetstrattr(m, b"ScenNName", name.encode()) == 0
        for attr, values in attrs.items():
            for i, v in values.items():
                assert lib.VRXsetdblattrelement(m, attr.encode(), i, v) == 0, errmsg(m)
    assert lib.VRXupdatemodel(m) == 0
    return m


def scenarios(m):
    """Per scenario: its name and every column's and row's scenario values."""
    menv = lib.VRXgetenv(m)
    nv, nr = geti(m, "NumVars"), geti(m, "NumConstrs")
    out = []
    for k in range(geti(m, "NumScenarios")):
        assert lib.VRXsetintparam(menv, b"ScenarioNumber", k) == 0
        p = c_char_p()
        assert lib.VRXgetstrattr(m, b"ScenNName", byref(p)) == 0
        out.append((p.value.decode(),
                    {a: dbl_list(m, a, list(range(nv))) for a in ("ScenNLB", "ScenNUB", "ScenNObj")},
                    dbl_list(m, "ScenNRHS", list(range(nr)))))
    assert lib.VRXsetintparam(menv, b"ScenarioNumber", 0) == 0
    return out


@pytest.mark.parametrize("kind", ["mps", "lp", "mps.gz", "rlp"])
def test_scenarios_round_trip(env, tmp_path, kind):
    m = scen_model(env)
    want = scenarios(m)
    assert want[0][1]["ScenNUB"] == [INF, UNSET, 0.0] and want[1][2] == [2.0, 0.1]
    path = tmp_path / f"s.{kind}"
    back = round_trip(env, m, path)
    assert geti(back, "NumScenarios") == 4
    got = scenarios(back)
    if kind == "rlp":   # generated names leave scenario names out
        want = [("",) + w[1:] for w in want]
    assert got == want
    assert geti(back, "NumQConstrs") == 1
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)


def test_model_without_scenarios_writes_no_section(env, tmp_path):
    m = new_model(env)
    var(m, b"x", 0.0, 1.0, 1.0)
    assert lib.VRXupdatemodel(m) == 0
    for kind in ("mps", "lp"):
        path = tmp_path / f"n.{kind}"
        assert lib.VRXwrite(m, str(path).encode()) == 0
        assert "scenarios" not in path.read_text().lower()
    lib.VRXfreemodel(m)


MPS_HEAD = "NAME s\nROWS\n N obj\n L c\n L q\n G d\nCOLUMNS\n x obj 1 c 1\n x d 1\n" \
           "QCMATRIX q\n x x 1\n"
LP_HEAD = "Minimize\n obj: x\nSubject To\n c: x <= 1\n d: x >= 0\n"


def test_mps_scenario_rows_are_counted_among_linear_rows(env, tmp_path):
    """d follows the quadratic row q in ROWS; it is the second linear row."""
    path = tmp_path / "h.mps"
    path.write_text(MPS_HEAD + "SCENARIOS\n 0 s 0 0 0 1 d 3\nENDATA\n")
    rc, m = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    assert scenarios(m)[0][2] == [UNSET, 3.0]
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("name, text, expected", [
    ("a.mps", MPS_HEAD + "SCENARIOS\n 0 s 0 0 0 1 q 3\nENDATA\n", "a linear row"),
    ("b.mps", MPS_HEAD + "SCENARIOS\n 0 s 0 0 0 1 obj 3\nENDATA\n", "known linear row"),
    ("c.mps", MPS_HEAD + "SCENARIOS\n 1 s 0 0 0 0\nENDATA\n", "scenario index 0"),
    ("d.lp", LP_HEAD + "Scenarios\n 0 s 1 w 2 0 0 0\nEnd\n", "known variable name instead of 'w'"),
    ("e.lp", LP_HEAD + "Scenarios\n 0 s%2 0 0 0 0\nEnd\n", "%XX"),
    ("f.lp", LP_HEAD + "Scenarios\n 0 s 0 0 0 1 c\nEnd\n", "a value"),
    ("g.lp", LP_HEAD + "Scenarios\n 0 s 0 0 0 0 extra\nEnd\n", "end of the line"),
])
def test_malformed_scenario_lines_make_no_model(env, tmp_path, name, text, expected):
    path = tmp_path / name
    path.write_text(text)
    rc, m = read_model(env, path)
    assert rc == FILE_READ and m is None
    msg = lib.VRXgeterrormsg(env).decode()
    assert name in msg and expected in msg, msg


def test_a_column_named_like_the_section_is_renamed_in_lp_files(env, tmp_path):
    """Its line in Generals would open the section."""
    from storelib import str_elem
    m = new_model(env)
    var(m, b"Scenarios", 1.0, 3.0, 1.0, b"I")
    assert lib.VRXupdatemodel(m) == 0
    path = tmp_path / "k.lp"
    assert lib.VRXwrite(m, str(path).encode()) == 0
    rc, back = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    assert dbl_list(back, "LB", [0]) == [1.0] and dbl_list(back, "UB", [0]) == [3.0]
    assert geti(back, "NumIntVars") == 1
    assert str_elem(back, "VarName", 0) != "Scenarios"
    lib.VRXfreemodel(back)
    lib.VRXfreemodel(m)
