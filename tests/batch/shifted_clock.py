"""Processes whose real-time clock runs ahead of or behind the machine's:
a small preloaded library (made with the system's C compiler) adds
VZ_TEST_CLOCK_SHIFT seconds to every reading of CLOCK_REALTIME.  The
kernel's own times (a file's modification and change times) stay the
machine's, as they do when a person's clock is set wrong in one process's
view alone; a process whose clock runs behind sees files made now as made
ahead of its clock."""
import os
import shutil
import subprocess

import pytest

SHIFT = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

int clock_gettime(clockid_t clock, struct timespec *tp) {
  static int (*real)(clockid_t, struct timespec *);
  if (!real) real = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "clock_gettime");
  const int rc = real(clock, tp);
  const char *shift = getenv("VZ_TEST_CLOCK_SHIFT");
  if (rc == 0 && shift && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE))
    tp->tv_sec += atol(shift);
  return rc;
}
"""


@pytest.fixture(scope="session")
def clock_shift_library(tmp_path_factory):
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        pytest.skip("no C compiler to make the clock-shifting library")
    folder = tmp_path_factory.mktemp("clock-shift")
    src, out = folder / "clock_shift.c", folder / "clock_shift.so"
    src.write_text(SHIFT)
    subprocess.run([cc, "-shared", "-fPIC", "-o", str(out), str(src), "-ldl"], check=True)
    return str(out)


def shifted_environ(library, seconds, base=None):
    """An environment for a child process whose real-time clock reads
    `seconds` off the machine's (after any library already preloaded, such
    as a sanitizer's runtime)."""
    env = dict(os.environ if base is None else base)
    env["LD_PRELOAD"] = " ".join(p for p in (env.get("LD_PRELOAD", ""), library) if p)
    env["VZ_TEST_CLOCK_SHIFT"] = str(int(seconds))
    return env
