"""A sine or cosine over a wide range approximated to an error target: each
piece is measured by sampling, which over many waves can sit near the chord
at every sample, so that a few thousand pieces spanning whole periods passed
as within the error and HiGHS got a huge, wrong model (its presolve then ran
past the time limit).  A range that would need more pieces than the
approximation may take is refused with the reason.  Each solve runs in a
child process so that a hang fails the test instead of blocking the suite."""
import math
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import sys
    import vivazade as vz
    from vivazade import VRX
    func, vtype, lb, ub = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.TimeLimit = 2
    x = m.addVar(lb=lb, ub=ub, vtype=vtype)
    add = m.addGenConstrCos if func == "cos" else m.addGenConstrSin
    add(x, x, options="FuncPieces=-1")
    try:
        m.optimize()
        print("status", m.Status)
    except vz.VelrixError as e:
        print("refused", e)
""")


@pytest.mark.parametrize("func, vtype, lb, ub", [
    ("cos", "S", 4.0, 1e6),      # semi-continuous: the range is [0, 1e6]
    ("cos", "C", 0.0, 1e6),
    ("sin", "C", -5e5, 5e5),
    ("cos", "C", 0.0, 2e5),      # 1e5 quarter periods and more
])
def test_a_range_of_too_many_waves_is_refused_by_its_pieces(func, vtype, lb, ub):
    out = subprocess.run([sys.executable, "-c", SCRIPT, func, vtype, repr(lb), repr(ub)],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("refused"), out.stdout
    assert "needs more than 100000 pieces" in out.stdout


@pytest.mark.parametrize("func", ["sin", "cos"])
@pytest.mark.parametrize("x0", [0.37, 3.1, 7.85, 11.0, 29.9])
def test_values_over_several_waves_stay_within_the_error(func, x0):
    # y = f(x) over x in [0, 30] with x held at x0: the approximation's y is
    # the true value within FuncPieceError
    import vivazade as vz
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVar(ub=30.0)
    y = m.addVar(lb=-2.0, ub=2.0)
    add = m.addGenConstrCos if func == "cos" else m.addGenConstrSin
    add(x, y, options="FuncPieces=0 FuncPieceError=0.001")
    m.addConstr(x == x0)
    m.optimize()
    assert m.Status == vz.VRX.OPTIMAL
    assert abs(y.X - getattr(math, func)(x0)) <= 1e-3
