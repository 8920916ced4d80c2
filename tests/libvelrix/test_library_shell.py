import ctypes
import shutil
import subprocess

import pytest

from storelib import solve_small_lp
from vrxlib import LIBS, lib


def test_highs_solves_inside_the_library(env):
    rc, obj, x = solve_small_lp(env)
    assert rc == 0
    # max x + y s.t. x + 2y <= 4, 3x + y <= 6: vertex (1.6, 1.2)
    assert obj == pytest.approx(2.8)
    assert x == pytest.approx([1.6, 1.2])


@pytest.mark.parametrize("fn", ["VRXgeterrormsg", "VRXgetmerrormsg"])
def test_error_text_is_safe_on_null_and_unknown_handles(fn):
    f = getattr(lib, fn)
    f.restype = ctypes.c_char_p
    f.argtypes = [ctypes.c_void_p]
    assert f(None)  # a static text, never null
    bogus = ctypes.create_string_buffer(64)
    assert f(ctypes.addressof(bogus)).startswith(b"Invalid")


def test_version_platform_container():
    major, minor, tech = ctypes.c_int(-1), ctypes.c_int(-1), ctypes.c_int(-1)
    lib.VRXversion(ctypes.byref(major), ctypes.byref(minor), ctypes.byref(tech))
    assert (major.value, minor.value, tech.value) == (11, 0, 3)
    lib.VRXversion(None, None, None)  # null outputs are skipped
    lib.VRXplatform.restype = ctypes.c_char_p
    assert lib.VRXplatform()
    assert lib.VRXisContainer() in (0, 1)


@pytest.mark.skipif(shutil.which("ldd") is None, reason="ldd not available")
@pytest.mark.parametrize("name", ["libvelrix110.so", "libvzhs.so"])
def test_libraries_resolve_inside_the_package(name):
    out = subprocess.run(["ldd", str(LIBS / name)], capture_output=True, text=True).stdout
    assert "not found" not in out
    for line in out.splitlines():
        if "=>" in line and ("velrix" in line or "highs" in line or "vzhs" in line):
            assert str(LIBS) in line, line
