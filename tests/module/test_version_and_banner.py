"""vivazade.__version__ and the line that opens the log of a solve."""
import ctypes
import importlib.metadata

import vivazade as vz

from filelib import highs
from storelib import lib


def test_version_is_the_installed_packages():
    assert vz.__version__ == importlib.metadata.version("vivazade")


def banner():
    major, minor, tech = ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
    lib.VRXversion(ctypes.byref(major), ctypes.byref(minor), ctypes.byref(tech))
    highs.Highs_version.restype = ctypes.c_char_p
    h = highs.Highs_version().decode().lstrip("vV")
    return (f"vivazade {vz.__version__} (solver library {major.value}.{minor.value}."
            f"{tech.value}) on HiGHS {h}")


def test_the_first_line_of_a_solve_names_the_system_and_versions(capfd):
    env = vz.Env(params={"LogToConsole": 1})
    m = vz.Model(env=env)
    x = m.addVar(ub=2.0, obj=-1.0)
    m.update()
    capfd.readouterr()
    m.optimize()
    lines = [ln for ln in capfd.readouterr().out.splitlines() if ln.strip()]
    assert lines[0] == banner()
    assert lines.count(banner()) == 1
    assert x.X == 2.0  # and the solve is what it was: min -x, x <= 2
    m.dispose()
    env.dispose()


def test_no_line_when_output_is_off(capfd):
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    m.addVar(ub=2.0, obj=-1.0)
    m.optimize()
    assert "vivazade" not in capfd.readouterr().out
    m.dispose()
    env.dispose()
