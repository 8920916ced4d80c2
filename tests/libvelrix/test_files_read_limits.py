"""What the readers refuse: a NUL byte, a line past the line limit, a packed
file that unpacks past its bound, and anything at the path that is not a
regular file (a FIFO, a socket, a device, a folder), each with a text that
names the file (and the line where there is one), before anything is changed."""
import bz2
import gzip
import os
import re

import pytest

from filelib import FILE_READ, read_model
from special_files import fifo_nobody_writes, listening_socket, run_bounded
from storelib import dbl_list, errmsg, lib, new_model
from solve_fixtures import env  # noqa: F401  (fixtures)

MIB = 1 << 20
LINE_LIMIT = 64 * MIB
LP = b"Minimize\n obj: x + y\nSubject To\n c: x + y >= 1\nEnd\n"


def two_columns(env):
    m = new_model(env)
    for name in (b"x", b"y"):
        assert lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"C", name) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def read_any(env, m, path):
    """(code, text) of reading path: a model file as a new model (freed at
    once), anything else into m."""
    if lib.VRXismodelfile(str(path).encode()):
        rc, back = read_model(env, path)
        if back is not None:
            lib.VRXfreemodel(back)
        return rc, lib.VRXgeterrormsg(env).decode()
    rc = lib.VRXread(m, str(path).encode())
    return rc, errmsg(m)


# One NUL byte per file, at the line given.  The first is 22 bytes long.
NUL_FILES = [
    ("n.lp", b"Minimize\n obj: x\0\nEnd\n", 2),
    ("n.lp.gz", gzip.compress(b"Minimize\n obj: x\n\0\nEnd\n"), 3),
    ("n.mps", b"NAME n\nROWS\n N obj\n L c\nCOLUMNS\n    x c 1\0\nRHS\nENDATA\n", 6),
    ("n.mst", b"x 1\ny\0 2\n", 2),
    ("n.bas", b"NAME n\n LL x\0\nENDATA\n", 2),
    ("n.prm", b"Threads 2\nMethod\0 1\n", 2),
]

CHILD = """
from filelib import read_model
from storelib import lib, errmsg, new_env, new_model
env = new_env()
lib.VRXsetintparam(env, b"OutputFlag", 0)
m = new_model(env)
for name in (b"x", b"y"):
    lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"C", name)
lib.VRXupdatemodel(m)
out = []
for p in {paths!r}:
    if lib.VRXismodelfile(p.encode()):
        rc, back = read_model(env, p)
        out.append([rc, lib.VRXgeterrormsg(env).decode()])
    else:
        out.append([lib.VRXread(m, p.encode()), errmsg(m)])
print(json.dumps(out))
"""


def test_a_nul_byte_or_a_link_to_an_endless_device_is_refused(tmp_path):
    """Read in a child with its memory capped: a reader that takes NUL bytes
    for empty names, or reads /dev/zero, would never end."""
    paths = []
    for name, data, _ in NUL_FILES:
        (tmp_path / name).write_bytes(data)
        paths.append(str(tmp_path / name))
    for name in ("zero.lp", "zero.mst", "zero.prm"):
        os.symlink("/dev/zero", tmp_path / name)
        paths.append(str(tmp_path / name))
    got = run_bounded(CHILD.format(paths=paths))
    assert isinstance(got, list), got
    for (name, _, line), (rc, msg) in zip(NUL_FILES, got):
        assert rc == FILE_READ and name in msg and f"line {line}" in msg and "NUL" in msg, msg
    for rc, msg in got[len(NUL_FILES):]:
        assert rc == FILE_READ and "zero." in msg and "a device" in msg, msg


@pytest.mark.parametrize("name", ["f.lp", "f.mps.gz", "f.mst", "f.prm", "f.bas.bz2"])
def test_a_fifo_is_refused_without_waiting_for_a_writer(env, tmp_path, name):
    m = two_columns(env)
    with fifo_nobody_writes(tmp_path / name) as path:
        rc, msg = read_any(env, m, path)
    assert rc == FILE_READ and name in msg and "a FIFO, not a regular file" in msg, msg
    assert dbl_list(m, "Start", [0, 1]) == [1e101, 1e101]
    lib.VRXfreemodel(m)


def test_sockets_devices_and_folders_are_refused(env, tmp_path):
    m = two_columns(env)
    os.symlink("/dev/null", tmp_path / "null.lp")
    os.symlink("/dev/null", tmp_path / "null.mst")
    os.mkdir(tmp_path / "folder.mps")
    os.mkdir(tmp_path / "folder.prm")
    with fifo_nobody_writes(tmp_path / "fifo"), listening_socket(tmp_path / "s.lp"):
        os.symlink(tmp_path / "fifo", tmp_path / "to_fifo.hnt")
        for name, what in [("null.lp", "a device"), ("null.mst", "a device"),
                           ("folder.mps", "a folder"), ("folder.prm", "a folder"),
                           ("s.lp", "a socket"), ("to_fifo.hnt", "a FIFO")]:
            rc, msg = read_any(env, m, tmp_path / name)
            assert rc == FILE_READ and name in msg and what in msg, msg
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("name, head, tail, line", [
    ("long.lp", b"Minimize\n obj: x\n\\", b"\nEnd\n", 3),
    ("long.mps", b"NAME long\nROWS\n N obj\n*", b"\nENDATA\n", 4),
    ("long.mst", b"x 1\n#", b"\ny 2\n", 2),
])
def test_a_line_past_the_limit_is_refused_with_its_number(env, tmp_path, name, head, tail, line):
    """A comment line of exactly the limit is read; one byte more is not."""
    m = two_columns(env)
    path = tmp_path / name
    fill = LINE_LIMIT - 1  # the comment's text after its mark
    path.write_bytes(head + b"c" * fill + tail)
    rc, msg = read_any(env, m, path)
    assert rc == 0, msg
    path.write_bytes(head + b"c" * (fill + 1) + tail)
    rc, msg = read_any(env, m, path)
    assert rc == FILE_READ and name in msg and f"line {line}" in msg and "64 MiB" in msg, msg
    lib.VRXfreemodel(m)


def comment_lines_gz(mib):
    """An LP file padded with `mib` MiB of comment lines, packed as repeated
    gzip members of one MiB each (as gzip itself reads them)."""
    member = gzip.compress(b"\\ a comment line of 32 bytes ..\n" * (MIB // 32), 9)
    return gzip.compress(LP[:9], 9) + member * mib + gzip.compress(LP[9:], 9)


def test_packed_files_unpack_within_their_bound(env, tmp_path):
    """At most 100 times the packed size or 64 MiB, whichever is more: 60 MiB
    of comments read at any ratio, 70 MiB at a ratio of about 500 do not."""
    m = two_columns(env)
    small = tmp_path / "small.lp.gz"
    small.write_bytes(comment_lines_gz(60))
    rc, msg = read_any(env, m, small)
    assert rc == 0, msg
    big = tmp_path / "big.lp.gz"
    big.write_bytes(comment_lines_gz(70))
    assert os.path.getsize(big) * 300 < 70 * MIB
    with bz2.open(tmp_path / "big.mst.bz2", "wb") as f:
        f.write(b"x 1\n" + (b"#" + b" " * 1023 + b"\n") * (70 * 1024) + b"y 2\n")
    for path, lines in ((big, 70 * MIB // 32 + 2), (tmp_path / "big.mst.bz2", 70 * 1024 + 2)):
        rc, msg = read_any(env, m, path)
        assert rc == FILE_READ and path.name in msg and "100 times its packed size" in msg, msg
        at = int(re.search(r"at line (\d+)", msg).group(1))
        assert 1 < at < lines
    assert dbl_list(m, "Start", [0, 1]) == [1e101, 1e101]
    lib.VRXfreemodel(m)
