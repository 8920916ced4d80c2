"""The bundled HiGHS is loaded under its private soname: another libhighs.so
already in the process (here a stand-in with none of HiGHS's functions) is
neither used by the library nor replaced by ours."""
import pathlib
import shutil
import subprocess
import sys
import textwrap

import pytest

CC = shutil.which("cc") or shutil.which("gcc")

SCRIPT = textwrap.dedent("""
    import ctypes, sys
    other = ctypes.CDLL(sys.argv[1])          # some other libhighs.so, loaded first
    assert other.foreign_highs_marker() == 42
    import vivazade
    from storelib import new_env, solve_small_lp
    from vrxlib import LIBS
    rc, obj, _ = solve_small_lp(new_env())
    assert rc == 0 and abs(obj - 2.8) < 1e-9
    maps = open("/proc/self/maps").read()
    assert str(LIBS / "libvzhs.so") in maps, "bundled HiGHS not mapped"
    assert sys.argv[1] in maps
    print("ok")
""")


@pytest.mark.skipif(CC is None, reason="no C compiler to make a stand-in libhighs.so")
def test_another_libhighs_in_the_process_is_not_confused(tmp_path):
    src = tmp_path / "fake.c"
    src.write_text("int foreign_highs_marker(void) { return 42; }\n")
    fake = tmp_path / "libhighs.so"
    subprocess.run([CC, "-shared", "-fPIC", "-o", str(fake), str(src),
                    "-Wl,-soname,libhighs.so"], check=True)
    run = subprocess.run([sys.executable, "-c", SCRIPT, str(fake)], capture_output=True,
                         text=True, cwd=str(pathlib.Path(__file__).parent))
    assert run.returncode == 0, run.stderr
    assert run.stdout.strip() == "ok"
