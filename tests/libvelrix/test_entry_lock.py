"""The model's entry lock excludes from a model's very first entry on: per
round a fresh model, which two threads start adding to at once (ctypes lets
go of the interpreter lock for each call), one taking the model's first
entry while the other arrives.  No variable may be lost or torn.  It runs in
a subprocess with a timeout: two threads let in at once can also corrupt
the lock's own count and hang."""
import os
import pathlib
import subprocess
import sys
import textwrap

HERE = pathlib.Path(__file__).parent


def test_two_threads_from_a_fresh_models_first_entry_lose_nothing():
    code = textwrap.dedent("""
        import threading
        from ctypes import byref, c_double, c_int
        from storelib import ints, lib, new_env, new_model
        env = new_env()
        rounds, n = 300, 200
        bad = 0
        for r in range(rounds):
            m = new_model(env)
            go = threading.Barrier(2)
            def add(k):
                go.wait()
                for i in range(n):
                    assert lib.VRXaddvar(m, 0, None, None, float(k * n + i), 0.0, float(k),
                                         b"C", None) == 0
            workers = [threading.Thread(target=add, args=(k,)) for k in range(2)]
            for w in workers: w.start()
            for w in workers: w.join(60)
            assert lib.VRXupdatemodel(m) == 0
            got = c_int(); lib.VRXgetintattr(m, b"NumVars", byref(got))
            obj = (c_double * got.value)(); ub = (c_double * got.value)()
            idx = ints(*range(got.value))
            lib.VRXgetdblattrlist(m, b"Obj", got.value, idx, obj)
            lib.VRXgetdblattrlist(m, b"UB", got.value, idx, ub)
            seen = {0: [], 1: []}
            for o, u in zip(obj, ub):
                k, i = divmod(int(o), n)
                seen[k].append(i)
                bad += u != k
            bad += got.value != 2 * n or any(seen[k] != list(range(n)) for k in seen)
            lib.VRXfreemodel(m)
        print(bad)
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300, cwd=HERE, env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["0"]
