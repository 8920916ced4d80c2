"""A callback that raises: its exception is printed once per call, and the
solve goes on to the optimum."""
import subprocess
import sys
import textwrap

# max 3a + 2b  s.t. a + b <= 4, a + 3b <= 6, a <= 3, a, b integer:
# a = 3, b = 1 gives 11 (a = 3, b = 1 is the only point reaching it).
SCRIPT = textwrap.dedent("""
    import sys
    import vivazade as vz
    from vivazade import VRX

    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    a = m.addVar(vtype=VRX.INTEGER, obj=3.0)
    b = m.addVar(vtype=VRX.INTEGER, obj=2.0)
    m.ModelSense = VRX.MAXIMIZE
    m.addConstr(a + b <= 4)
    m.addConstr(a + 3 * b <= 6)
    m.addConstr(a <= 3)
    calls = []

    def cb(model, where):
        calls.append(where)
        raise ValueError("raised in call %d" % len(calls))

    m.optimize(cb)
    print(len(calls), m.ObjVal, a.X, b.X)
    sys.stderr.flush()
""")


def test_each_call_prints_its_traceback_once():
    done = subprocess.run([sys.executable, "-c", SCRIPT], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0, done.stderr
    calls, obj, a, b = done.stdout.split()
    calls = int(calls)
    assert calls >= 1 and (float(obj), float(a), float(b)) == (11.0, 3.0, 1.0)
    err = done.stderr
    assert err.count("Traceback (most recent call last)") == calls
    assert [f"raised in call {k}" in err for k in range(1, calls + 1)] == [True] * calls
