"""Where a write lands: through symbolic links onto the file they lead to
(replaced whole, by a temporary file in that file's folder), never onto a
FIFO, a device or a socket, and never over a file the process may not
write."""
import bz2
import errno
import gzip
import os
import stat

import pytest

from filelib import FILE_WRITE
from special_files import fifo_nobody_writes, listening_socket, shared_folder, without_root
from storelib import errmsg, lib, new_model
from solve_fixtures import env  # noqa: F401  (fixtures)

OPEN = {"gz": gzip.open, "bz2": bz2.open}


def one_column(env):
    m = new_model(env, b"linked")
    assert lib.VRXaddvar(m, 0, None, None, 1.0, 0.0, 1e100, b"C", b"x") == 0
    assert lib.VRXsetintparam(lib.VRXgetenv(m), b"Threads", 3) == 0
    assert lib.VRXupdatemodel(m) == 0
    return m


def text_of(path):
    opener = OPEN.get(str(path).rsplit(".", 1)[-1], open)
    with opener(path, "rb") as f:
        return f.read()


def leftovers(*folders):
    return [p.name for d in folders for p in d.iterdir() if ".tmp" in p.name]


# (link name, where the link points relative to its folder, the file it leads to)
LINKS = [
    ("rel", "real/t.{k}", "real/t.{k}"),
    ("abs", "{tmp}/real/t.{k}", "real/t.{k}"),
    ("chain", "hop.{k}", "real/t.{k}"),       # hop.{k} -> real/t.{k}
    ("dangling", "real/new.{k}", "real/new.{k}"),
]


@pytest.mark.parametrize("kind, starts", [("lp", b"\\ LP format"), ("mps.gz", b"NAME linked"),
                                          ("prm.bz2", b"# Parameter"), ("mst", b"# MIP start")])
@pytest.mark.parametrize("how, points, leads", LINKS, ids=[x[0] for x in LINKS])
def test_a_write_through_a_link_replaces_the_file_it_leads_to(env, tmp_path, kind, starts,
                                                               how, points, leads):
    m = one_column(env)
    (tmp_path / "real").mkdir()
    target = tmp_path / leads.format(k=kind)
    if how != "dangling":
        target.write_bytes(b"old")
        os.chmod(target, 0o640)
    if how == "chain":
        os.symlink(f"real/t.{kind}", tmp_path / f"hop.{kind}")
    link = tmp_path / f"link.{kind}"
    os.symlink(points.format(k=kind, tmp=tmp_path), link)
    assert lib.VRXwrite(m, str(link).encode()) == 0, errmsg(m)
    assert os.readlink(link) == points.format(k=kind, tmp=tmp_path)
    assert text_of(target).startswith(starts)
    assert stat.S_IMODE(target.stat().st_mode) == (0o640 if how != "dangling" else
                                                   0o666 & ~current_umask())
    assert leftovers(tmp_path, tmp_path / "real") == []
    lib.VRXfreemodel(m)


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def test_fifos_devices_and_sockets_are_not_written(env, tmp_path):
    m = one_column(env)
    os.symlink("/dev/null", tmp_path / "null.lp")
    with fifo_nobody_writes(tmp_path / "f.mps"), listening_socket(tmp_path / "s.lp"):
        os.symlink("f.mps", tmp_path / "to_fifo.mps.gz")
        cases = [("f.mps", "a FIFO", stat.S_ISFIFO), ("to_fifo.mps.gz", "a FIFO", stat.S_ISLNK),
                 ("null.lp", "a device", stat.S_ISLNK), ("s.lp", "a socket", stat.S_ISSOCK)]
        for name, what, still in cases:
            assert lib.VRXwrite(m, str(tmp_path / name).encode()) == FILE_WRITE
            assert name in errmsg(m) and f"{what}, not a regular file" in errmsg(m), errmsg(m)
            assert still(os.lstat(tmp_path / name).st_mode), name
    assert stat.S_ISCHR(os.stat("/dev/null").st_mode)
    assert leftovers(tmp_path) == []
    lib.VRXfreemodel(m)


@pytest.mark.parametrize("kind", ["lp", "sol.gz", "prm"])
def test_a_read_only_file_stays_as_it_was(env, kind):
    """In a folder anyone may write in, a read-only file is refused with the
    system's text; a writable one beside it is written."""
    m = one_column(env)
    assert lib.VRXoptimize(m) == 0
    with shared_folder() as folder:
        ro, rw = folder / f"ro.{kind}", folder / f"rw.{kind}"
        for path, mode in ((ro, 0o444), (rw, 0o666)):
            path.write_bytes(b"old")
            os.chmod(path, mode)
        with without_root():
            assert lib.VRXwrite(m, str(ro).encode()) == FILE_WRITE
            msg = errmsg(m)
            assert lib.VRXwrite(m, str(rw).encode()) == 0, errmsg(m)
        assert "ro." in msg and os.strerror(errno.EACCES) in msg, msg
        assert ro.read_bytes() == b"old" and stat.S_IMODE(ro.stat().st_mode) == 0o444
        assert text_of(rw) != b"old"
        assert leftovers(folder) == []
    lib.VRXfreemodel(m)
