"""Builds and runs bench/handles_ref.cpp against the installed library."""
import os
import pathlib
import subprocess
import tempfile

import vivazade

ROOT = pathlib.Path(__file__).resolve().parent.parent


def reference_figures(n):
    libs = pathlib.Path(vivazade.__file__).parent / ".libs"
    exe = pathlib.Path(tempfile.gettempdir()) / f"vz_handles_ref_{os.getpid()}"
    subprocess.run(["g++", "-O2", "-std=c++20", f"-I{ROOT / 'src' / 'libvelrix'}",
                    str(ROOT / "bench" / "handles_ref.cpp"), f"-L{libs}", "-lvelrix110",
                    f"-Wl,-rpath,{libs}", "-o", str(exe)], check=True)
    try:
        out = subprocess.run([str(exe), str(n)], check=True, capture_output=True, text=True)
    finally:
        exe.unlink(missing_ok=True)
    return {k: float(v) for k, v in (line.split() for line in out.stdout.splitlines())}
