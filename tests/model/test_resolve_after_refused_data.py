"""A re-solve after HiGHS refused the problem data: the kept instance must
not hold the refused problem and take the changes on top of it (its matrix
was still by rows, and a coefficient change wrote out of bounds).  Each
solve runs in a child process so that a crash fails the test instead of
ending the suite."""
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import sys
    import vivazade as vz
    from vivazade import VRX
    coef, rhs = (None if a == "-" else float(a) for a in sys.argv[1:3])
    m = vz.Model()
    m.Params.OutputFlag = 0
    x = m.addVar(ub=5, obj=1)
    m.ModelSense = VRX.MAXIMIZE
    c = m.addLConstr(x / -1, '=', 1e300)
    try:
        m.optimize()
        print("first solved")
    except vz.VelrixError as e:
        print("first refused:", e)
    if coef is not None:
        m.chgCoeff(c, x, coef)
    if rhs is not None:
        c.RHS = rhs
    m.optimize()
    print(m.Status, x.X)
""")


@pytest.mark.parametrize("coef, rhs, x", [
    (-7.0, -14.0, 2.0),   # -7x = -14
    (None, -3.0, 3.0),    # -x = -3
    (2.0, 8.0, 4.0),      # 2x = 8: the sign of the entry flips
])
def test_changes_after_a_refused_problem_solve_from_scratch(coef, rhs, x):
    args = ["-" if v is None else repr(v) for v in (coef, rhs)]
    out = subprocess.run([sys.executable, "-c", SCRIPT, *args], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr
    first, last = out.stdout.splitlines()[0], out.stdout.splitlines()[-1]
    assert first.startswith("first refused:"), out.stdout
    status, value = last.split()
    assert int(status) == 2  # OPTIMAL
    assert float(value) == pytest.approx(x, abs=1e-6)


def test_a_coefficient_change_alone_after_a_refused_problem_is_refused_again():
    # -7x = 1e300 is still what HiGHS refuses: refused again, and no crash
    out = subprocess.run([sys.executable, "-c", SCRIPT, "-7", "-"], capture_output=True, text=True, timeout=300)
    assert out.returncode != 0 and "Traceback" in out.stderr, (out.stdout, out.stderr)
    assert "HiGHS refused the problem data" in out.stderr
