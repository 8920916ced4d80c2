"""cmake/library_objects_check.cmake, run before a build links the library
objects of another build folder: it lets through only objects compiled as
this build would compile them, all present, none older than a library
source or header of the tree."""
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
CMAKE = shutil.which("cmake")
pytestmark = pytest.mark.skipif(CMAKE is None, reason="cmake not on PATH")

KEY = "options: -Wall;-Wextra;-Werror\ndefinitions: VRX_BUILDING_LIBRARY;VIVAZADE_TESTING"
# Time stamps: the tree's files are written, then the objects compiled,
# then the library linked.
SOURCE_TIME, OBJECT_TIME, LIBRARY_TIME, LATER = 1_000_000, 1_000_100, 1_000_200, 1_000_300


def folders(tmp_path, key=KEY):
    """A tree with two library sources (one of them, a test source, not
    compiled by that build) and a header, and a build folder of it with
    its record; returns the command that checks it for a build of `key`."""
    tree, built = tmp_path / "tree", tmp_path / "build"
    lib = tree / "src" / "libvelrix"
    (lib / "testing").mkdir(parents=True)
    built.mkdir()
    files = {"source": lib / "solve.cpp", "test source": lib / "testing" / "hooks.cpp",
             "header": lib / "solve.hpp", "object": built / "solve.cpp.o",
             "library": built / "libvelrix110.so"}
    for path in files.values():
        path.write_text("")
    for name, path in files.items():
        t = {"object": OBJECT_TIME, "library": LIBRARY_TIME}.get(name, SOURCE_TIME)
        os.utime(path, (t, t))
    (built / "velrix110-objects.cmake").write_text(
        f"set(VELRIX_RECORDED_KEY [==[{KEY}]==])\n"
        f"set(VELRIX_RECORDED_OBJECTS [==[{files['object']}]==])\n"
        f"set(VELRIX_RECORDED_LIBRARY [==[{files['library']}]==])\n"
        "set(VELRIX_RECORDED_SOURCES [==[src/libvelrix/solve.cpp]==])\n")
    key_file = tmp_path / "velrix110-key.cmake"
    key_file.write_text(f"set(VELRIX_KEY [==[{key}]==])\n")
    command = [CMAKE, f"-DFROM={built}", f"-DKEY_FILE={key_file}", f"-DTREE={tree}",
               "-P", str(ROOT / "cmake" / "library_objects_check.cmake")]
    return command, files


CASES = {
    # case: (this build's key, the file made newer than the library or
    #        removed, the error's words or None)
    "same key, nothing changed": (KEY, None, None),
    "a source the folder did not compile changed": (KEY, ("touch", "test source"), None),
    "other definitions": (KEY.replace(";VIVAZADE_TESTING", ""), None, "here: definitions:"),
    "other options": (KEY.replace(";-Werror", ""), None, "here: options:"),
    "another kind of key": ("tree: elsewhere", None, "here: tree: elsewhere"),
    "a compiled source changed": (KEY, ("touch", "source"), "changed after"),
    "a header changed": (KEY, ("touch", "header"), "changed after"),
    "an object is missing": (KEY, ("remove", "object"), "is missing"),
    "the library is missing": (KEY, ("remove", "library"), "is missing"),
}


@pytest.mark.parametrize("case", CASES)
def test_objects_are_taken_only_as_this_build_would_compile_them(tmp_path, case):
    key, change, error = CASES[case]
    command, files = folders(tmp_path, key)
    if change:
        what, name = change
        if what == "touch":
            os.utime(files[name], (LATER, LATER))
        else:
            files[name].unlink()
    run = subprocess.run(command, capture_output=True, text=True)
    if error is None:
        assert run.returncode == 0, run.stderr
    else:
        # CMake wraps the message's lines
        assert run.returncode != 0 and error in " ".join(run.stderr.split()), run.stderr
