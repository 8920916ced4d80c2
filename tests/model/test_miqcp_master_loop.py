"""A small MIQCP whose MIP masters, with cuts scaled up to keep their tiny
terms, sent HiGHS's branch and bound into a loop that heeds no time limit.
The solve runs in a child process so that a loop fails the test instead of
hanging the suite."""
import subprocess
import sys
import textwrap

import vivazade as vz

SCRIPT = textwrap.dedent("""
    import vivazade as vz
    from vivazade import VRX
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.TimeLimit = 20
    inf = VRX.INFINITY
    x0 = m.addVar(lb=-inf, vtype=VRX.INTEGER)
    x1 = m.addVar(lb=2.1, vtype=VRX.INTEGER)
    x2 = m.addVar(vtype=VRX.INTEGER)
    x3 = m.addVar()
    m.addQConstr(x1 * x1 - x2 * x3 <= 0)
    m.setObjective(9 * x0 + x2 - 2.9 * x3 - 5.5 * x1 * x1 + 3 * x1 * x2 + 6 * x1 * x3
                   - 0.5 * x2 * x2 - 2 * x2 * x3 - 2 * x3 * x3, VRX.MAXIMIZE)
    m.optimize()
    print(m.Status)
""")


def test_unbounded_miqcp_comes_back_unbounded():
    # x0 is in no row and its cost is 9 in a maximisation, and the rows hold
    # at x1 = 3, x2 = 9, x3 = 1: the objective grows without end along x0
    out = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    assert int(out.stdout.split()[-1]) == vz.VRX.UNBOUNDED
