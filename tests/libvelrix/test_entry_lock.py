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
        from storelib import dbl_list, geti, lib, new_env, new_model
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
            got = list(range(geti(m, "NumVars")))
            seen = {0: [], 1: []}  # each thread's variables, in the order they arrived
            for o, u in zip(dbl_list(m, "Obj", got), dbl_list(m, "UB", got)):
                k, i = divmod(int(o), n)
                seen[k].append(i)
                bad += u != k
            bad += len(got) != 2 * n or any(seen[k] != list(range(n)) for k in seen)
            lib.VRXfreemodel(m)
        print(bad)
    """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300, cwd=HERE, env=dict(os.environ, PYTHONPATH=str(HERE)))
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["0"]
