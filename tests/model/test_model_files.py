"""Model.read and Model.write: the library reads and writes the files, the
module expands wildcards, updates before model and attribute files, and
reports failures."""
import bz2
import glob
import gzip
import os
import stat

import pytest
import vivazade as vz

from filemodels import KNAPSACK, SHORT, from_lp, knapsack_optimum, optimize
from special_files import fifo_nobody_writes

VRX = vz.VRX


@pytest.mark.parametrize("suffix", [".mps", ".lp", ".rew", ".rlp", ".mps.gz", ".lp.bz2"])
def test_written_model_reads_back_to_the_same_optimum(tmp_path, env, suffix):
    m = from_lp(tmp_path, KNAPSACK, env)
    out = tmp_path / ("copy" + suffix)
    m.write(str(out))
    back = vz.read(str(out), env)
    assert (back.NumVars, back.NumConstrs, back.NumIntVars) == (2, 2, 2)
    assert back.ModelSense == VRX.MAXIMIZE
    assert optimize(back) == pytest.approx(knapsack_optimum())
    if suffix.endswith(".gz"):
        assert gzip.open(out).read().startswith(b"NAME")
    back.dispose()
    m.dispose()


def test_write_accepts_a_bytes_name(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.write(os.fsencode(tmp_path / "b.lp"))
    assert "c1:" in (tmp_path / "b.lp").read_text()
    m.dispose()


def test_write_of_a_model_file_applies_pending_removals(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.remove(m.getConstrs()[0])
    m.write(str(tmp_path / "w.lp"))
    text = (tmp_path / "w.lp").read_text()
    assert "c1:" not in text and "c2:" in text
    assert m.NumConstrs == 1
    m.dispose()


def test_write_of_another_file_kind_does_not_update(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.remove(m.getConstrs()[0])
    m.write(str(tmp_path / "p.prm"))
    assert m.NumConstrs == 2          # the removal is still pending
    m.update()
    assert m.NumConstrs == 1
    m.dispose()


def test_read_of_start_and_parameter_files(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    (tmp_path / "s.mst").write_text("# MIP start\nx 2\ny 1.5\n")
    (tmp_path / "t.prm").write_text("TimeLimit 7.5\n")
    m.read(str(tmp_path / "s.mst"))
    m.read(str(tmp_path / "t.prm"))
    assert [v.Start for v in m.getVars()] == [2.0, 1.5]
    assert m.Params.TimeLimit == 7.5
    m.dispose()


def test_read_of_a_pattern_reads_the_first_match_only(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    for name, value in (("p1.prm", 11), ("p2.prm", 22)):
        (tmp_path / name).write_text(f"TimeLimit {value}\n")
    pattern = str(tmp_path / "p?.prm")
    first = glob.glob(pattern)[0]
    m.read(pattern)
    assert m.Params.TimeLimit == (11 if first.endswith("p1.prm") else 22)
    m.dispose()


def test_read_of_a_pattern_without_match_only_prints_a_notice(tmp_path, env):
    class Recording(vz.Model):
        def message(self, msg):
            lines.append(msg)

    lines = []
    m = from_lp(tmp_path, KNAPSACK, env)
    m.__class__ = Recording
    pattern = str(tmp_path / "none*.mst")
    assert m.read(pattern) is None
    assert lines == [f"No file matching '{pattern}' found"]
    m.dispose()


def test_read_refuses_a_bytes_name_before_anything_else(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with pytest.raises(TypeError):
        m.read(b"start.mst")
    m.dispose()


@pytest.mark.parametrize("name,text,code", [
    ("bad.mst", "# MIP start\nx notanumber\n", VRX.ERROR_FILE_READ),
    ("bad.prm", "NoSuchParameter 1\n", None),
    ("missing.mst", None, VRX.ERROR_FILE_READ),
    ("data.xyz", "x 1\n", VRX.ERROR_FILE_READ),
])
def test_failed_read_raises_with_the_model_text_and_changes_nothing(tmp_path, env, name, text,
                                                                    code):
    m = from_lp(tmp_path, KNAPSACK, env)
    limit = m.Params.TimeLimit
    if text is not None:
        (tmp_path / name).write_text(text)
    with pytest.raises(vz.VelrixError) as e:
        m.read(str(tmp_path / name))
    if code is not None:
        assert e.value.errno == code
    assert e.value.message
    assert [v.Start for v in m.getVars()] == [VRX.UNDEFINED] * 2
    assert m.Params.TimeLimit == limit
    m.dispose()


def test_write_of_an_unknown_kind_names_the_suffix(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with pytest.raises(vz.VelrixError) as e:
        m.write(str(tmp_path / "m.xyz"))
    assert e.value.errno == VRX.ERROR_FILE_WRITE and "xyz" in e.value.message
    assert not (tmp_path / "m.xyz").exists()
    m.dispose()


def test_failed_write_keeps_the_old_file(tmp_path, env):
    m = from_lp(tmp_path, SHORT, env)
    target = tmp_path / "keep.sol"
    target.write_text("old\n")
    with pytest.raises(vz.VelrixError):
        m.write(str(target))          # no solution to write
    assert target.read_text() == "old\n"
    m.dispose()


@pytest.mark.parametrize("call", [
    lambda m, p: m.read(str(p / "s.mst")),
    lambda m, p: m.write(str(p / "w.lp")),
    lambda m, p: m.write(str(p / "w.prm")),
])
def test_disposed_model_refuses_files(tmp_path, env, call):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.dispose()
    with pytest.raises(vz.VelrixError, match="Model has already been freed"):
        call(m, tmp_path)
    assert not (tmp_path / "w.lp").exists()


def test_module_read_of_a_malformed_file_raises(tmp_path, env):
    (tmp_path / "bad.lp").write_text("Maximize\n obj: 5 x +\nSubject To\n c1: x <=\nEnd\n")
    with pytest.raises(vz.VelrixError, match="bad.lp"):
        vz.read(str(tmp_path / "bad.lp"), env)


def test_ilp_file_of_a_computed_iis_reads_back_infeasible(tmp_path, env):
    # x + y >= 10 is out of reach of x <= 3, y <= 4; the spare row is not
    # part of the subsystem
    m = from_lp(tmp_path, SHORT.replace(" need:", " spare: x - y <= 50\n need:"), env)
    with pytest.raises(vz.VelrixError) as e:
        m.write(str(tmp_path / "before.ilp"))
    assert e.value.errno == VRX.ERROR_DATA_NOT_AVAILABLE
    m.computeIIS()
    m.write(str(tmp_path / "iis.ilp"))
    (tmp_path / "iis.lp").write_bytes((tmp_path / "iis.ilp").read_bytes())   # an LP file
    back = vz.read(str(tmp_path / "iis.lp"), env)
    assert [c.ConstrName for c in back.getConstrs()] == ["need"]
    back.optimize()
    assert back.Status in (VRX.INFEASIBLE, VRX.INF_OR_UNBD)
    back.dispose()
    m.dispose()


@pytest.mark.parametrize("suffix", [".mst", ".sol", ".mst.gz"])
def test_solution_written_as_start_data_reads_into_another_model(tmp_path, env, suffix):
    m = from_lp(tmp_path, KNAPSACK, env)
    optimize(m)
    m.write(str(tmp_path / ("s" + suffix)))
    other = from_lp(tmp_path, KNAPSACK, env, name="other.lp")
    other.read(str(tmp_path / ("s" + suffix)))
    assert [v.Start for v in other.getVars()] == [4.0, 0.0]
    other.dispose()
    m.dispose()


def test_write_of_a_model_file_places_an_added_variable(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.addVar(lb=-2.0, ub=5.0, obj=3.0, name="added")
    m.write(str(tmp_path / "a.mps"))
    back = vz.read(str(tmp_path / "a.mps"), env)
    added = back.getVarByName("added")
    assert (added.LB, added.UB, added.Obj) == (-2.0, 5.0, 3.0)
    assert optimize(back) == pytest.approx(knapsack_optimum() + 15.0)
    back.dispose()
    m.dispose()


def test_a_fifo_is_refused_at_once_by_both_reads(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    with fifo_nobody_writes(tmp_path / "f.lp") as path:
        with pytest.raises(vz.VelrixError, match="f.lp': it is a FIFO, not a regular file"):
            vz.read(str(path), env)
    with fifo_nobody_writes(tmp_path / "f.mst.gz") as path:
        with pytest.raises(vz.VelrixError) as e:
            m.read(str(path))
    assert e.value.errno == VRX.ERROR_FILE_READ and "a FIFO" in e.value.message
    m.dispose()


def test_write_goes_through_a_link_and_never_onto_a_fifo(tmp_path, env):
    m = from_lp(tmp_path, KNAPSACK, env)
    (tmp_path / "real").mkdir()
    os.symlink("real/m.mps.bz2", tmp_path / "link.mps.bz2")
    m.write(str(tmp_path / "link.mps.bz2"))
    assert os.readlink(tmp_path / "link.mps.bz2") == "real/m.mps.bz2"
    back = vz.read(str(tmp_path / "link.mps.bz2"), env)
    assert optimize(back) == knapsack_optimum()
    back.dispose()
    with fifo_nobody_writes(tmp_path / "f.lp") as path:
        with pytest.raises(vz.VelrixError) as e:
            m.write(str(path))
        assert e.value.errno == VRX.ERROR_FILE_WRITE and "a FIFO" in e.value.message
        assert stat.S_ISFIFO(os.lstat(path).st_mode)
    m.dispose()


@pytest.mark.parametrize("suffix", [".prm.gz", ".prm.bz2"])
def test_packed_parameter_files_round_trip(tmp_path, env, suffix):
    m = from_lp(tmp_path, KNAPSACK, env)
    m.Params.TimeLimit = 7.5
    m.write(str(tmp_path / ("p" + suffix)))
    opener = gzip.open if suffix.endswith("gz") else bz2.open
    with opener(tmp_path / ("p" + suffix), "rt") as f:
        assert "TimeLimit 7.5" in f.read().splitlines()
    other = from_lp(tmp_path, KNAPSACK, env, name="other.lp")
    other.read(str(tmp_path / ("p" + suffix)))
    assert other.Params.TimeLimit == 7.5
    other.dispose()
    m.dispose()
