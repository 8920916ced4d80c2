"""HiGHS's log reaches its readers only, and never changes a run: HiGHS's
output is on in every run (its simplex takes another path with it off), and
a run whose log would reach no file, no console callback and no MESSAGE
callback puts no line anywhere, while every log someone reads carries
HiGHS's lines.  The HiGHS options are read back from the instance after the
run (test hook); optima are worked out by hand."""
import ctypes

import pytest
import vivazade as vz
from storelib import lib
from vivazade import VRX
from vrxlib import TEST_HOOKS

OPTIMAL = 2
# a line HiGHS writes in every LP and QP run it logs (its problem summary)
HIGHS_LINE = "Coefficient ranges"

if TEST_HOOKS:
    lib.vrx_highs_options_test.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_int]


def highs_output_flag():
    buf = ctypes.create_string_buffer(1 << 14)
    lib.vrx_highs_options_test(1, buf, len(buf))
    return dict(line.split("=", 1) for line in buf.value.decode().splitlines())["output_flag"]


def lp(m):
    """max 3x + 2y s.t. x + y <= 4, x + 3y <= 7, 0 <= x <= 3, y >= 0: 11 at (3, 1)."""
    x = m.addVar(ub=3)
    y = m.addVar()
    m.addConstr(x + y <= 4)
    m.addConstr(x + 3 * y <= 7)
    m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
    return 11.0, [x, y], (3.0, 1.0)


def qp(m):
    """min x^2 + y^2 - 2x - 4y s.t. x + y <= 2: the projection of (1, 2) onto
    the row, (0.5, 1.5), value 0.25 + 2.25 - 1 - 6 = -4.5."""
    x = m.addVar(lb=-10)
    y = m.addVar(lb=-10)
    m.addConstr(x + y <= 2)
    m.setObjective(x * x + y * y - 2 * x - 4 * y)
    return -4.5, [x, y], (0.5, 1.5)


# case -> (model, environment parameters, MESSAGE callback)
CASES = {
    "output off": (lp, {"OutputFlag": 0}, False),
    "console off, no file": (lp, {"OutputFlag": 1, "LogToConsole": 0}, False),
    "output off, a callback": (lp, {"OutputFlag": 0}, True),
    "console": (lp, {"OutputFlag": 1}, False),
    "file": (lp, {"OutputFlag": 1, "LogToConsole": 0, "LogFile": "FILE"}, False),
    "callback, console off": (lp, {"OutputFlag": 1, "LogToConsole": 0}, True),
    # a QP is the interior-point method's, which runs no HiGHS instance:
    # with no reader it too puts no line anywhere
    "QP, output off": (qp, {"OutputFlag": 0}, False),
}


@pytest.mark.parametrize("case", CASES)
def test_highs_log_reaches_only_a_reader(recording, tmp_path, capsys, case):
    build, params, with_callback = CASES[case]
    path = tmp_path / "run.log"
    env = vz.Env(params={k: (str(path) if v == "FILE" else v) for k, v in params.items()})
    m = vz.Model(env=env)
    best, xs, point = build(m)
    messages = []

    def callback(model, where):
        if where == VRX.Callback.MESSAGE:
            messages.append(model.cbGet(VRX.Callback.MSG_STRING))

    capsys.readouterr()
    m.optimize(callback) if with_callback else m.optimize()
    assert m.Status == OPTIMAL and m.ObjVal == pytest.approx(best, abs=1e-6)
    assert [v.X for v in xs] == pytest.approx(list(point), abs=1e-5)
    if build is lp:  # the run's own HiGHS instance, read back
        assert highs_output_flag() == "1"  # as HiGHS's default, whoever reads
    printed = capsys.readouterr().out
    # each reader still gets HiGHS's own lines; no reader, no line anywhere
    if params.get("OutputFlag") and params.get("LogToConsole", 1):
        assert HIGHS_LINE in printed
    else:
        assert printed == ""
    if "LogFile" in params:
        assert HIGHS_LINE in path.read_text()
    if with_callback and params["OutputFlag"]:
        assert any(HIGHS_LINE in line for line in messages)
    elif with_callback:
        assert messages == []
    m.dispose()
    env.dispose()
