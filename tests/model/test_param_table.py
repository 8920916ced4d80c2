"""docs/PARAMETERS.md is the one table of what every parameter does here:
each parameter of the library's list appears in it exactly once, in one of
the three groups, and every HiGHS option an "acts" row names is one the
library's runs set."""
import ctypes
import pathlib
import re

import pytest
import vivazade as vz
from storelib import lib
from vrxlib import NO_HOOKS, TEST_HOOKS

ROOT = pathlib.Path(__file__).resolve().parents[2]
DOC = (ROOT / "docs" / "PARAMETERS.md").read_text()
ROW = re.compile(r"^\| `(\w+)` \| ([a-z ]+) \| (.+) \|$", re.M)
GROUPS = {"acts", "no meaning here", "not supported"}


def library_names():
    text = (ROOT / "src" / "libvelrix" / "solverapi" / "paramnames.def").read_text()
    return re.findall(r"^VRX_PARAM\((\w+)\)$", text, re.M)


def test_every_parameter_appears_once_in_one_group():
    names = library_names()
    assert len(names) == len(set(names)) and names
    # the module's constants are the same list
    assert set(names) == {k for k in vars(vz.ParamConstClass) if not k.startswith("_")}
    rows = ROW.findall(DOC)
    listed = [name for name, _, _ in rows]
    assert sorted(listed) == sorted(names)  # each once, nothing else
    for name, group, text in rows:
        assert group in GROUPS, name
        assert len(text) >= 15, name  # says what it does, or why not
    for group in GROUPS:
        count = sum(1 for _, g, _ in rows if g == group)
        assert f"**{group}** ({count})" in DOC


def differs_section(heading):
    """The parameters a part of the section on help texts is about: the
    first cells of its table's rows, or else every name it gives outside
    parentheses (those point elsewhere)."""
    section = DOC.split("## Where the effect differs from the help text", 1)[1].split("\n## ", 1)[0]
    part = section.split(f"### {heading}", 1)[1].split("\n### ", 1)[0]
    cells = re.findall(r"^\| (`[^|]*) \|", part, re.M)
    text = " ".join(cells) if cells else re.sub(r"\([^)]*\)", "", part)
    return re.findall(r"`([A-Z]\w*)`", text)


def test_help_text_section_names_real_parameters_and_whole_groups():
    names = set(library_names())
    group_of = {name: group for name, group, _ in ROW.findall(DOC)}
    acts = differs_section("Parameters that act")
    assert acts and set(acts) <= names, set(acts) - names
    assert all(group_of[n] == "acts" for n in acts), [n for n in acts if group_of[n] != "acts"]
    # each other group is listed whole, each name once
    for heading, group in [("Parameters with no meaning here", "no meaning here"),
                           ("Parameters not supported", "not supported")]:
        listed = differs_section(heading)
        assert sorted(listed) == sorted(n for n, g in group_of.items() if g == group), heading


def test_readme_names_the_not_supported_group():
    readme = (ROOT / "README.md").read_text()
    section = readme.split("## What it does not do", 1)[1].split("\n## ", 1)[0]
    assert '"not supported"' in section and "docs/PARAMETERS.md" in section


@pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)
def test_named_highs_options_are_the_ones_the_runs_set():
    lib.vrx_highs_options_test.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    lib.vrx_highs_options_test(1, None, 0)
    try:
        env = vz.Env(params={"OutputFlag": 0})
        m = vz.Model(env=env)
        x = m.addVar(ub=1)
        m.setObjective(x)
        m.optimize()
        buf = ctypes.create_string_buffer(1 << 14)
        lib.vrx_highs_options_test(0, buf, len(buf))
        set_by_runs = {line.split("=", 1)[0] for line in buf.value.decode().splitlines()}
        m.dispose()
        env.dispose()
    finally:
        lib.vrx_highs_options_test(0, None, 0)
    named = set()
    for name, group, text in ROW.findall(DOC):
        if group == "acts":
            named |= set(re.findall(r"`([a-z]+(?:_[a-z]+)+)`", text))
    assert named and named <= set_by_runs, named - set_by_runs
