"""tools/differential.py end to end: a short run writes its table and the
list of disagreeing models, and --recheck runs the models of such a list."""
import os
import subprocess
import sys

import pytest

pytestmark = pytest.mark.differential

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "tools", "differential.py")


def _run(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True,
                          timeout=600, check=True)


def test_a_run_lists_its_disagreements_and_a_recheck_runs_a_list(tmp_path):
    out = tmp_path / "run"
    got = _run("18", "3", "--out", str(out), "--workers", "2")
    assert "seed 3, 18 of 18 models" in got.stdout
    listed = (out / "disagree.list").read_text().split()
    written = os.listdir(out / "disagree") if (out / "disagree").exists() else []
    # three words (class, seed, index) a line against three files (.lp, .mps,
    # .txt) a model
    assert len(listed) == len(written)

    todo = tmp_path / "todo.list"
    todo.write_text("LP 3 0\nMIP 3 1\n\n")
    got = _run("--recheck", str(todo), "--out", str(tmp_path / "again"), "--workers", "2")
    assert "2 of 2 models" in got.stdout
    verdicts = [line.split(":")[0] for line in got.stderr.splitlines()
                if line.startswith(("LP 3 ", "MIP 3 "))]
    assert sorted(verdicts) == ["LP 3 0", "MIP 3 1"]


def test_a_list_names_class_seed_and_index(tmp_path):
    sys.path.insert(0, os.path.dirname(TOOL))
    try:
        import differential
    finally:
        sys.path.remove(os.path.dirname(TOOL))
    todo = tmp_path / "todo.list"
    todo.write_text("QCP 55 12\n\nPWL 54 2865 extra words\n")
    assert differential.listed(str(todo)) == [("QCP", 55, 12), ("PWL", 54, 2865)]
