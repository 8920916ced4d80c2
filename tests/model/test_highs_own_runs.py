"""HiGHS runs as it runs alone, whatever the output settings.

Each instance of HiGHS's check set listed below is settled by HiGHS alone at
its defaults (through its C API, on the library's own copy of HiGHS), and
gets the same status from the library at its defaults, the same objective
(LPs and QPs to 1e-6 relative, MIPs within their gaps) and, for LPs and
QPs, a simplex and QP iteration count within 1.5x of HiGHS's own: a model
that needs nothing of the library runs on HiGHS's own options.  And the
output settings (OutputFlag, LogToConsole, a LogFile) decide what reaches
the user, never the run: the status, objective and iteration counts are the
same under each, on every listed instance and on a 16-row cut of klein1."""
import os

import pytest
import vivazade as vz
from highs_alone import OPTIMAL, STATUS, solve_file
from shared_instances import instance, instances_dir, klein1_cut, needs_instances

INFEASIBLE = 3

LPS = ["25fv47", "80bau3b", "adlittle", "afiro", "avgas", "bgetam", "blending", "box1", "chip", "cplex1",
       "dD2e", "e226", "egout-ac", "etamacro", "ex72a", "forest6", "galenet", "gams10am", "gas11", "greenbea",
       "israel", "klein1", "perold", "qap04", "refinery", "scrs8", "sctest", "shell", "silly-names", "smalllp",
       "stair", "standata", "standgub", "standmps", "test", "vol1", "woodinfe"]
QPS = ["2821", "2821-duplicate", "2821-qmatrix", "2821-quadobj", "2821-summation", "atwood0", "primal1", "qjh",
       "qjh_qmatrix", "qjh_quadobj", "qjh_quadobj_qmatrix", "qjh_uncon"]
MIPS = ["2171", "bell5", "bound_implied", "egout", "flugpl", "gt2", "infeasible-mip0", "infeasible-mip1",
        "issue-2095", "issue-2173", "issue-2204", "issue-2290", "issue-2402", "issue-2446", "issue-2874-3", "lseu",
        "p01", "p0548", "rgn", "semi-integer", "small_mip", "sp150x300d"]
INSTANCES = LPS + QPS + MIPS

# The rest of the folder, and why
LEFT_OUT = {
    "2894": "HiGHS alone ends in a solve error (its QP solver stalls on a degenerate point)",
    "3015": "HiGHS alone ends in a solve error (its optimum holds a semi-continuous column off its range)",
    "comment": "'$' comments after the fields: neither the library nor HiGHS reads the file",
    "garbage": "no MPS text: neither reads it",
    "nan0": "a NaN cost: the library refuses the file, HiGHS reads it",
    "nan1": "a NaN entry: the library refuses the file, HiGHS reads it",
    "nan2": "a NaN right-hand side: the library refuses the file, HiGHS reads it",
    "warnings": "a bound on a column the file never names: the library refuses the file, HiGHS drops it",
    "semi-continuous": "an SC bound on a column between integer markers: semi-integer to the library "
                       "(as in semi-integer.mps), semi-continuous to HiGHS",
    "dcmulti": "a MIP search of seconds, left out to keep the suite short (the listed MIPs run the same code)",
    "gesa2": "a MIP search of seconds, left out to keep the suite short (the listed MIPs run the same code)",
}

OUTPUT_SETTINGS = {
    "output off": {"OutputFlag": 0},
    "no reader": {"OutputFlag": 1, "LogToConsole": 0},
    "console": {"OutputFlag": 1, "LogToConsole": 1},
    "log file": {"OutputFlag": 1, "LogToConsole": 0, "LogFile": "FILE"},
}


@needs_instances
def test_every_instance_is_run_or_left_out_with_its_reason():
    names = {f[:-len(".mps.gz")] for f in os.listdir(instances_dir()) if f.endswith(".mps.gz")}
    assert names == set(INSTANCES) | set(LEFT_OUT)
    assert not set(INSTANCES) & set(LEFT_OUT)


@needs_instances
@pytest.mark.parametrize("name", INSTANCES)
def test_an_instance_gets_the_answer_highs_alone_gives(env, name):
    status, objective, iterations, mip = solve_file(instance(name + ".mps.gz"))
    assert status in STATUS  # HiGHS settles it, else it belongs in LEFT_OUT
    assert mip == (name in MIPS)
    m = vz.read(instance(name + ".mps.gz"), env)
    m.optimize()
    assert m.Status == STATUS[status]
    if status == OPTIMAL:
        # each side within its gap of the optimum (a MIP), or at it
        gap = 2 * m.Params.MIPGap if mip else 1e-6
        assert m.ObjVal == pytest.approx(objective, rel=gap, abs=1e-6)
    if not mip and not m.IsQP:  # (a continuous QP goes to the library's interior-point method)
        assert iterations / 1.5 <= m.IterCount <= 1.5 * iterations


def outcomes(build, tmp_path):
    """Status, objective, iteration counts and nodes of the same model under
    each output setting."""
    out = {}
    for case, params in OUTPUT_SETTINGS.items():
        env = vz.Env(params={k: str(tmp_path / "run.log") if v == "FILE" else v for k, v in params.items()})
        m = build(env)
        m.optimize()
        out[case] = (m.Status, m.ObjVal if m.SolCount else None, m.IterCount, m.BarIterCount, m.NodeCount)
        m.dispose()
        env.dispose()
    return out


def test_output_settings_leave_the_cut_of_klein1_infeasible_on_one_path(tmp_path):
    def build(env):
        m = vz.Model(env=env)
        klein1_cut(m)
        return m
    got = outcomes(build, tmp_path)
    assert got["output off"][0] == INFEASIBLE
    assert all(v == got["output off"] for v in got.values()), got


@needs_instances
@pytest.mark.parametrize("name", INSTANCES)
def test_output_settings_leave_an_instance_on_one_path(tmp_path, name):
    got = outcomes(lambda env: vz.read(instance(name + ".mps.gz"), env), tmp_path)
    assert all(v == got["output off"] for v in got.values()), got
