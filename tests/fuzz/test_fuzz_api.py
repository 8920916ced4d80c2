"""The API fuzzer as a tool: its replay judges a journal's operations as the
fuzzing does, and a short seeded run goes through without a failure."""
import pathlib
import re
import subprocess
import sys

import pytest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "tools" / "fuzz_api.py"
START = ["import numpy as np, scipy.sparse as sp, vivazade as vz",
         "env = vz.Env(params={'OutputFlag': 0})",
         "m = vz.Model('m', env=env)",
         "x = m.addVar(ub=4.0, obj=-1.0, name='x')"]


def run(*args, cwd):
    return subprocess.run([sys.executable, str(SCRIPT), *map(str, args)], cwd=cwd,
                          capture_output=True, text=True, timeout=600)


@pytest.mark.parametrize("ops, options, status, said", [
    # refused operations (the documented exception classes) are no failure,
    # nor is a user's callback that raises
    (["m.addVar(vtype='X')", "x / x", "m.addVar(lb='a')", "vz.LinExpr(x) / 0",
      "m.addVars(['\u00e9'], name='\u00e9')", "m.optimize(lambda model, where: 1 / 0)",
      "assert abs(m.ObjVal + 4.0) < 1e-9"], [], 0, "replayed 11 operations"),
    # a worker that dies is one, and --upto stops before it
    (["m.optimize()", "import os; os.abort()", "m.update()"], [], 1, "the worker died"),
    (["m.optimize()", "import os; os.abort()", "m.update()"], ["--upto", 5], 0,
     "replayed 5 operations"),
    # an exception the API does not document, or a VelrixError without text
    (["raise RuntimeError('boom')"], [], 1, "5: raise RuntimeError"),
    (["1 // 0"], [], 1, "ZeroDivisionError: integer division"),
    (["assert m.NumVars == 2, 'counts differ'"], [], 1, "AssertionError: counts differ"),
    (["raise vz.VelrixError(10003, '')"], [], 1, "with message ''"),
    # an exception raised while an object is freed
    (["type('A', (), {'__del__': lambda self: 1 / 0})()"], [], 1, "unraisable ZeroDivisionError"),
    # an operation past the time bound
    (["import time; time.sleep(120)"], ["--timeout", 1], 1, "no answer within 1 s"),
])
def test_replay_judges_a_journal(tmp_path, ops, options, status, said):
    journal = tmp_path / "journal.py"
    journal.write_text("# a hand-written journal\n\n" + "\n".join(START + ops) + "\n")
    r = run("--replay", journal, *options, cwd=tmp_path)
    assert r.returncode == status, r.stdout + r.stderr
    assert said in r.stdout, r.stdout


def test_shrink_keeps_the_lines_the_failure_needs(tmp_path):
    journal = tmp_path / "journal.py"
    journal.write_text("\n".join([
        "a = 1", "b = [2] * 3", "import vivazade as vz", "c = a + 1", "m = vz.Model('m')",
        "if c == 2: import os; os.abort()", "d = 4"]) + "\n")
    r = run("--replay", journal, "--shrink", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    kept = (tmp_path / "journal.min.py").read_text().splitlines()
    assert kept[0].startswith("# ") and "the worker died" in kept[0]
    assert kept[1:] == ["a = 1", "c = a + 1", "if c == 2: import os; os.abort()"]


def test_a_short_seeded_run_passes(tmp_path):
    # bounded by operations, so that every machine runs the same program
    # (the time given is a bound for a run that hangs, under run()'s own)
    r = run(540, "--seed", 1, "--max-ops", 600, "--keep", tmp_path / "kept", cwd=tmp_path)
    assert r.returncode == 0, r.stdout + r.stderr
    last = r.stdout.splitlines()[-1]
    assert last.startswith("fuzz_api: seed 1: ") and last.endswith(" 0 failed"), r.stdout
    ran, refused = (int(w) for w in re.findall(r"(\d+) (?:operations ran|refused)", last))
    assert ran + refused >= 600 and ran > refused, last  # and the last program's clean-up
    assert not (tmp_path / "kept").exists()
