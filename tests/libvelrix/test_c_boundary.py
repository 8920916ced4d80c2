"""The C boundary: every entry point is guarded, the header matches what the
library exports, and the tests' ctypes prototypes match the header."""
import ctypes
import pathlib
import re
import shutil
import subprocess

import pytest

from vrxlib import LIBS, TEST_HOOKS, lib

ROOT = pathlib.Path(__file__).resolve().parents[2]
SRC = ROOT / "src" / "libvelrix"
HEADER = SRC / "solverapi" / "velrix_c.h"
TEST_HEADER = SRC / "testing" / "velrix_test.h"
DECL = re.compile(r"VRX_API\s+([\w\s\*]*?)\b((?:VRX|vrx_)\w+)\s*\(([^)]*)\)\s*;", re.S)
DEF = re.compile(r"VRX_API\s+[\w\s\*]*?\b((?:VRX|vrx_)\w+(?:##Name)?)\s*\(")
MACRO = re.compile(r"#define (\w+)\(Name, \w+\)")
GUARD = re.compile(r"\s*return\s+vrx::guard(_env|_model)?\s*\(")


def declarations(path):
    """{name: (return type, [parameter types])} of a header."""
    text = re.sub(r"/\*.*?\*/", "", path.read_text(), flags=re.S)
    out = {}
    for ret, name, params in DECL.findall(text):
        types = []
        for p in params.split(","):
            p = " ".join(p.replace("\\", " ").split())
            if not p or p == "void":
                continue
            p = re.sub(r"\b\w+$", "", p).strip() if not p.endswith("*") else p
            types.append(p.replace("const ", "").replace(" *", "*").replace("* ", "*").strip())
        out[name] = (" ".join(ret.split()).replace(" *", "*"), types)
    return out


def matching(text, i, open_, close):
    """Index of the bracket closing the one at text[i]."""
    depth = 0
    while True:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j
        elif text.startswith("//", i):
            i = text.index("\n", i)
            continue
        elif c == open_:
            depth += 1
        elif c == close:
            depth -= 1
            if depth == 0:
                return i
        i += 1


def definitions():
    """(file, name, body) of every exported function defined in the sources."""
    for path in sorted(SRC.rglob("*.cpp")):
        text = path.read_text()
        for m in DEF.finditer(text):
            close = matching(text, m.end() - 1, "(", ")")
            rest = text[close + 1:]
            if not rest.lstrip().startswith("{"):
                continue
            start = close + 1 + rest.index("{")
            body = text[start + 1:matching(text, start, "{", "}")]
            name = m.group(1)
            if not name.endswith("##Name"):
                yield path.name, name, body
                continue
            # made by a macro: one function per use of the macro
            macro = [d for d in MACRO.finditer(text, 0, m.start())][-1].group(1)
            for use in re.finditer(rf"^{macro}\((\w+),", text, re.M):
                yield path.name, name[:-len("##Name")] + use.group(1), body


def test_every_entry_point_is_one_guarded_call():
    seen, bare = set(), []
    for file, name, body in definitions():
        seen.add(name)
        body = body.replace("\\\n", "\n")
        m = GUARD.match(body)
        if not m:
            bare.append(f"{file}: {name}")
            continue
        # nothing after the guard call but its semicolon
        end = matching(body, m.end() - 1, "(", ")")
        if body[end + 1:].strip() != ";":
            bare.append(f"{file}: {name} (work outside the guard)")
    assert bare == []
    declared = set(declarations(HEADER)) | set(declarations(TEST_HEADER))
    assert declared <= seen, sorted(declared - seen)


def exported():
    out = subprocess.run(["nm", "-D", "--defined-only", str(LIBS / "libvelrix110.so")],
                         capture_output=True, text=True, check=True).stdout
    return {parts[2]: parts[1] for parts in map(str.split, out.splitlines()) if len(parts) == 3}


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not available")
def test_declared_names_are_exactly_the_exported_ones():
    # every symbol counts: no C++ symbol and no test entry point of a
    # default build is exported
    symbols = exported()
    declared = set(declarations(HEADER))
    if TEST_HOOKS:
        declared |= set(declarations(TEST_HEADER))
    assert set(symbols) - declared == set()
    assert declared - set(symbols) == set()
    assert {k: v for k, v in symbols.items() if v != "T"} == {}  # no weak or data symbols
    assert {k: v for k, v in symbols.items() if v != "T"} == {}  # no weak or data symbols


@pytest.mark.skipif(shutil.which("nm") is None, reason="nm not available")
def test_the_module_needs_no_weak_library_symbol():
    module = next(LIBS.parent.glob("__init__.*.so"))
    out = subprocess.run(["nm", "-D", str(module)], capture_output=True, text=True,
                         check=True).stdout
    weak = [line for line in out.splitlines() if re.search(r"\b[wvWV]\s+VRX", line)]
    assert weak == []


POINTERS = (ctypes.c_void_p, ctypes.c_char_p)


def accepts(ctype, ptype):
    """Whether ctypes type `ptype` passes a C argument of type `ctype`."""
    scalars = {"int": ctypes.c_int, "double": ctypes.c_double, "char": ctypes.c_char,
               "size_t": ctypes.c_size_t}
    if ctype in scalars:
        return ptype is scalars[ctype]
    if ctype in ("VRXlogcallback", "VRXcallback"):
        return ptype is ctypes.c_void_p or getattr(ptype, "_flags_", 0) & ctypes._FUNCFLAG_CDECL
    assert ctype.endswith("*"), ctype
    if ptype is ctypes.c_void_p:
        return True
    target = ctype[:-1]
    if target == "char":
        return ptype is ctypes.c_char_p or ptype is ctypes.POINTER(ctypes.c_char)
    if not hasattr(ptype, "_type_"):
        return False
    if target.endswith("*"):
        return ptype._type_ in POINTERS or hasattr(ptype._type_, "_type_")
    return accepts(target, ptype._type_) if target in ("int", "double", "char", "size_t") \
        else False


def prototype_modules():
    import solve_text  # noqa: F401  (each declares prototypes on import)
    import storelib  # noqa: F401
    import test_env_library  # noqa: F401
    import test_busy_model  # noqa: F401
    import test_optimize  # noqa: F401
    import test_iis  # noqa: F401
    import cblib  # noqa: F401
    import batchlib  # noqa: F401


def test_ctypes_prototypes_match_the_header():
    prototype_modules()
    declared = declarations(HEADER) | declarations(TEST_HEADER)
    wrong, checked = [], 0
    for name, f in vars(lib).items():
        if not isinstance(f, ctypes._CFuncPtr) or name not in declared:
            continue
        ret, params = declared[name]
        if f.argtypes is not None:
            checked += 1
            if len(f.argtypes) != len(params) or not all(
                    accepts(c, p) for c, p in zip(params, f.argtypes)):
                wrong.append(f"{name}: {f.argtypes} for {params}")
        if ret.endswith("*") and f.restype not in POINTERS:
            wrong.append(f"{name}: returns {ret}, restype {f.restype}")
        if ret == "int" and f.restype is not ctypes.c_int:
            wrong.append(f"{name}: returns int, restype {f.restype}")
    assert wrong == []
    assert checked > 50  # the store's prototypes were seen at all


@pytest.mark.parametrize("filename", [b"/no/such/model.mps", b"/no/such/model.lp"])
def test_reading_a_missing_model_file_is_refused_with_a_text(filename):
    import storelib
    env = storelib.new_env()
    try:
        lib.VRXreadmodel.argtypes = [ctypes.c_void_p, ctypes.c_char_p,
                                     ctypes.POINTER(ctypes.c_void_p)]
        model = ctypes.c_void_p(1234)
        assert lib.VRXreadmodel(env, filename, ctypes.byref(model)) == 10012
        assert model.value is None
        lib.VRXgeterrormsg.restype = ctypes.c_char_p
        lib.VRXgeterrormsg.argtypes = [ctypes.c_void_p]
        assert filename in lib.VRXgeterrormsg(env)
    finally:
        lib.VRXfreeenv(env)
