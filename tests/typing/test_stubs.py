"""The type stubs as a user's type checker reads them (the installed copy):
mypy --strict accepts everyday code (usage.py) and flags every mistake in
typos.py, and the types they promise are the ones the module returns."""
import ast
import importlib.util
import io
import os
import pathlib
import re
import subprocess
import sys
import types

import pytest

import vivazade as vz

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent.parent
mypy_api = pytest.importorskip("mypy.api", reason="mypy (test extra) is missing")


def mypy_errors(path):
    """{line: [message, ...]} of mypy --strict's errors in one file."""
    # No cache: the suites of several interpreters run side by side here.
    out, err, _ = mypy_api.run(["--strict", "--cache-dir", os.devnull, "--show-error-codes", str(path)])
    assert not err, err
    errors = {}
    for m in re.finditer(rf"^[^:\n]*{re.escape(path.name)}:(\d+): error: (.*)$", out, re.M):
        errors.setdefault(int(m.group(1)), []).append(m.group(2))
    assert errors or "Success" in out, out
    return errors


def test_the_installed_stubs_are_the_source_stubs():
    installed = pathlib.Path(vz.__file__).with_name("__init__.pyi")
    assert installed.read_text() == (ROOT / "src" / "vivazade" / "__init__.pyi").read_text(), \
        "rebuild and reinstall: type checkers read the installed stubs"
    assert installed.with_name("py.typed").exists()


def test_the_stubs_themselves_pass_strict_checking(tmp_path):
    # (Checked as a file of their own: mypy is silent about installed packages.)
    stub = tmp_path / "vivazade.pyi"
    stub.write_text((ROOT / "src" / "vivazade" / "__init__.pyi").read_text())
    assert mypy_errors(stub) == {}


def test_everyday_code_passes_strict_checking():
    assert mypy_errors(HERE / "usage.py") == {}


def test_everyday_code_gets_the_types_the_stubs_promise():
    # Its own interpreter: the code makes models in the default environment,
    # which other tests expect not to exist.
    code = ("import importlib.util, sys\n"
            "spec = importlib.util.spec_from_file_location('typing_usage', sys.argv[1])\n"
            "usage = importlib.util.module_from_spec(spec)\n"
            "spec.loader.exec_module(usage)\n"
            "usage.run()\n")
    r = subprocess.run([sys.executable, "-c", code, str(HERE / "usage.py")],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr


def test_every_marked_mistake_is_flagged_and_nothing_else():
    path = HERE / "typos.py"
    expected = {}
    for no, line in enumerate(path.read_text().splitlines(), 1):
        m = re.search(r"# E: ([\w-]+)$", line)
        if m:
            expected[no] = m.group(1)
    assert len(expected) > 20
    errors = mypy_errors(path)
    assert sorted(errors) == sorted(expected)
    for no, code in expected.items():
        assert any(msg.endswith(f"[{code}]") for msg in errors[no]), (no, errors[no])


def test_generated_declarations_are_current():
    tool = ROOT / "tools" / "gen_stub_attrs.py"
    r = subprocess.run([sys.executable, str(tool), "--check"], capture_output=True, text=True)
    assert r.returncode == 0, r.stdout + r.stderr


def stub_members():
    """{class name: names it declares, its stub bases' included} and the
    module-level names, from the source stubs."""
    tree = ast.parse((ROOT / "src" / "vivazade" / "__init__.pyi").read_text())
    own, bases, top = {}, {}, set()
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            names = set()
            for item in node.body:
                if isinstance(item, (ast.FunctionDef, ast.AsyncFunctionDef)):
                    names.add(item.name)
                elif isinstance(item, ast.AnnAssign) and isinstance(item.target, ast.Name):
                    names.add(item.target.id)
            own[node.name] = names
            bases[node.name] = [b.id for b in node.bases if isinstance(b, ast.Name)]
            # The interpreter's own bases (dict[...], list[...], io.StringIO)
            # declare what they have.
            for b in node.bases:
                base = {"dict": dict, "list": list, "io.StringIO": io.StringIO}.get(
                    ast.unparse(b.value if isinstance(b, ast.Subscript) else b))
                if base is not None:
                    names |= set(dir(base))
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign) and isinstance(node.target, ast.Name):
            top.add(node.target.id)
        elif isinstance(node, ast.Assign):
            top.update(t.id for t in node.targets if isinstance(t, ast.Name))

    def members(name):
        out = set(own.get(name, ()))
        for b in bases.get(name, ()):
            out |= members(b)
        return out
    return {name: members(name) for name in own}, top


def module_classes():
    return [n for n in dir(vz) if not n.startswith("_") and isinstance(getattr(vz, n), type)
            and getattr(vz, n).__module__ == "vivazade"]


def test_stubs_declare_every_public_name_of_the_module():
    classes, top = stub_members()
    public = {n for n in dir(vz) if not n.startswith("_")
              and not isinstance(getattr(vz, n), types.ModuleType)
              and getattr(getattr(vz, n), "__module__", "vivazade") == "vivazade"}
    assert public - top == set()
    missing = {}
    for cname in module_classes():
        cls = getattr(vz, cname)
        names = {n for b in cls.__mro__ if b.__module__ == "vivazade" for n in vars(b)
                 if not n.startswith("_")}
        if cname == "VRX":  # its namespaces are instances of the constant classes
            names |= {f"{ns}.{n}" for ns in ("Attr", "Param", "Status", "Error")
                      for n in vars(type(getattr(vz.VRX, ns))) if not n.startswith("_")}
        declared = classes[cname] | {f"{ns}.{n}" for ns in ("Attr", "Param", "Status", "Error")
                                     for n in classes[f"{ns}ConstClass"]}
        if names - declared:
            missing[cname] = sorted(names - declared)
    assert missing == {}


@pytest.mark.parametrize("cls, owner", [
    ("Model", 0), ("Var", 1), ("Constr", 2), ("SOS", 3), ("QConstr", 4), ("GenConstr", 5),
    ("Batch", 6)])
def test_stubs_declare_every_attribute_of_the_table(cls, owner):
    """Every attribute the library keeps for an object type is declared on its
    class (the Model also reads each element attribute as a list)."""
    classes, _ = stub_members()
    env = vz.Env(params={"OutputFlag": 0})  # not the default environment
    m = vz.Model(env=env)
    table = [n for n in vars(type(vz.VRX.Attr)) if not n.startswith("_")]
    info = {n: vz._getattrinfo(m, n) for n in table}
    m.dispose()
    env.dispose()
    wanted = {n for n, (_, o, _) in info.items() if o == owner or (cls == "Model" and 0 < o < 6)}
    assert wanted and wanted <= classes[cls]
    assert set(info) & classes[cls] == wanted  # and none of another type


def test_stubs_declare_every_parameter():
    classes, _ = stub_members()
    assert set(n for n in vars(type(vz.VRX.Param)) if not n.startswith("_")) <= classes["ParamClass"]
