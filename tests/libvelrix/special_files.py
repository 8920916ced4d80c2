"""Things at a file's path that are not regular files (a FIFO no one writes,
a listening socket, a link to a device), a way to drop root's rights for a
call, and a child process for reads that could hang or exhaust memory when
the readers are wrong."""
import contextlib
import json
import os
import pathlib
import resource
import socket
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).parent


# Opens the FIFO for writing after a while and closes it again: a reader
# blocked in open() is let go and reads an empty file.
_RELEASE = """import os, sys, time
time.sleep(float(sys.argv[2]))
try:
    os.close(os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK))
except OSError:
    pass
"""


@contextlib.contextmanager
def fifo_nobody_writes(path, patience=20):
    """A FIFO at path.  A reader still blocked in open() after `patience`
    seconds is let go by another process (a reader may hold the interpreter's
    lock while it waits), so a reader that waits on the FIFO fails its test
    instead of hanging the suite."""
    os.mkfifo(path)
    helper = subprocess.Popen([sys.executable, "-c", _RELEASE, str(path), str(patience)])
    try:
        yield path
    finally:
        helper.kill()
        helper.wait()


@contextlib.contextmanager
def listening_socket(path):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        s.bind(str(path))
        s.listen(1)
        yield path
    finally:
        s.close()


@contextlib.contextmanager
def shared_folder():
    """A folder anyone may write in (so a test can drop root's rights and
    still make files there)."""
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o777)
        yield pathlib.Path(d)


@contextlib.contextmanager
def without_root():
    """Runs the block as an ordinary user when the tests run as root (for
    whom the system lets every file be written)."""
    if os.geteuid() != 0:
        yield
        return
    os.setegid(65534)
    os.seteuid(65534)
    try:
        yield
    finally:
        os.seteuid(0)
        os.setegid(0)


def run_bounded(code, timeout=120, memory_mib=2048):
    """Runs `code` (Python, with the library tests' helpers importable) in a
    child whose memory is capped, and returns what it printed as one JSON
    value, or a text saying how the child ended when it did not finish."""
    env = dict(os.environ)
    preexec = None
    preload = env.get("LD_PRELOAD", "")
    if "asan" in preload or "tsan" in preload:
        # A sanitizer maps its shadow memory past any cap on the address
        # space: its own cap on resident memory holds the child instead (the
        # thread sanitizer's shadow takes several times what it shadows).
        key, mib = ("ASAN_OPTIONS", memory_mib) if "asan" in preload else ("TSAN_OPTIONS", 5 * memory_mib)
        env[key] = ":".join(filter(None, [env.get(key), f"hard_rss_limit_mb={mib}"]))
    else:
        limit = (memory_mib + 2048) << 20  # address space: room for the libraries

        def preexec():
            resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    prelude = f"import sys, json\nsys.path.insert(0, {str(HERE)!r})\n"
    try:
        out = subprocess.run([sys.executable, "-c", prelude + code], capture_output=True,
                             text=True, timeout=timeout, env=env, preexec_fn=preexec)
    except subprocess.TimeoutExpired:
        return f"no answer within {timeout} s"
    if out.returncode != 0:
        return f"exit {out.returncode}: {out.stderr[-2000:]}"
    return json.loads(out.stdout.splitlines()[-1])
