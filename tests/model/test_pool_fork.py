"""A process forked while the library holds HiGHS pools: the child has the
forking thread but none of the pools' workers, and its handles of them may
name the child's own threads.  Whatever the child does first (a thread of
its own, a concurrent solve, a fork in the middle of a solve's callback),
its solves answer with the optimum, and it ends as it means to.

Each case forks in a helper interpreter, which reports every child's exit
status and answers: a child that crashes does not take the test with it."""
import json
import subprocess
import sys
import textwrap

import pytest

# max sum x_j over a path, x_j + x_{j+1} <= 1, x >= 0: n / 2 for n even (the
# pairs (x_1, x_2), (x_3, x_4), ... bound it, 1, 0, 1, 0, ... meets it), as
# an LP and with integer columns.
COMMON = textwrap.dedent("""
    import json, os, sys, threading
    import vivazade as vz
    from vivazade import VRX
    CB = VRX.Callback

    def path(n, threads, integer=True, method=-1, presolve=-1):
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.Threads = threads
        m.Params.Method = method
        m.Params.Presolve = presolve
        x = m.addVars(n, vtype=VRX.INTEGER if integer else VRX.CONTINUOUS)
        for j in range(n - 1):
            m.addConstr(x[j] + x[j + 1] <= 1)
        m.setObjective(x.sum(), VRX.MAXIMIZE)
        return m

    def answer(m, callback=None):
        m.optimize(callback)
        return [m.Status, m.ObjVal if m.SolCount else None]

    def read_all(fd):
        data = b""
        while chunk := os.read(fd, 65536):
            data += chunk
        os.close(fd)
        return json.loads(data) if data else None
""")

FIRST_SCRIPT = COMMON + textwrap.dedent("""
    first = sys.argv[1]
    parent = answer(path(30, 4))  # this thread's pool: 4 threads
    release = threading.Event()

    def first_step():
        if first == "thread joined":
            t = threading.Thread(target=lambda: None)
            t.start()
            t.join()
        elif first == "thread running":
            threading.Thread(target=release.wait).start()
        elif first == "concurrent":
            return answer(path(40, 0, integer=False, method=3))

    children = []
    for threads in (0, 1, 2, 4, None):  # None: no solve
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.close(r)
            try:
                got = {"first": first_step()}
                if threads is not None:
                    got["mip"] = answer(path(30, threads))
                    got["lp"] = answer(path(30, threads, integer=False))
            except Exception as e:
                got = {"error": repr(e)}
            release.set()
            os.write(w, json.dumps(got).encode())
            os.close(w)
            sys.exit(0)  # the interpreter's own exit, thread-locals' destructors and all
        os.close(w)
        got = read_all(r)
        status = os.waitpid(pid, 0)[1]
        children.append({"threads": threads, "exit": os.waitstatus_to_exitcode(status), "got": got})
    print(json.dumps({"parent": parent, "again": answer(path(30, 4)), "children": children}))
""")


@pytest.mark.parametrize("first", ["nothing", "thread joined", "thread running", "concurrent"])
def test_a_child_forked_after_a_solve_solves_whatever_it_did_first(first):
    """The parent solved with a pool of 4; each child does `first`, then
    solves a MIP and an LP at one Threads value (or none at all) and exits
    through the interpreter."""
    p = subprocess.run([sys.executable, "-c", FIRST_SCRIPT, first], capture_output=True, text=True, timeout=600)
    assert p.returncode == 0, p.stderr[-3000:]
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["parent"] == [2, 15] and out["again"] == [2, 15]
    for child in out["children"]:
        assert child["exit"] == 0, (first, child, p.stderr[-3000:])
        got = child["got"]
        assert "error" not in got, child
        if first == "concurrent":
            assert got["first"] == [2, 20], child
        if child["threads"] is not None:
            assert got["mip"] == [2, 15] and got["lp"] == [2, 15], child


CALLBACK_SCRIPT = COMMON + textwrap.dedent("""
    threads = int(sys.argv[1])
    outcomes = []
    for _ in range(10):
        state = {"pid": None, "fd": None, "child": False}

        def cb(model, where):
            if where != CB.SIMPLEX or state["pid"] is not None or state["child"]:
                return
            r, w = os.pipe()
            pid = os.fork()
            if pid:
                os.close(w)
                state["pid"], state["fd"] = pid, r
                return
            os.close(r)
            state["child"], state["fd"] = True, w
            inner = {}
            for t in (0, threads, 1):
                try:
                    inner[t] = [answer(path(30, t)), answer(path(30, t, integer=False))]
                except vz.VelrixError as e:
                    inner[t] = ["raised", e.errno, str(e)]
            state["inner"] = inner
            # back to the run: it goes on in the child

        outer = path(200, threads, integer=False, method=1, presolve=0)
        got = answer(outer, cb)
        if state["child"]:
            os.write(state["fd"], json.dumps({"inner": state["inner"], "outer": got}).encode())
            os._exit(0)
        child = read_all(state["fd"]) if state["pid"] else None
        status = os.waitpid(state["pid"], 0)[1] if state["pid"] else None
        outcomes.append({"parent": got, "forked": state["pid"] is not None,
                         "exit": None if status is None else os.waitstatus_to_exitcode(status), "child": child})
    print(json.dumps(outcomes))
""")


@pytest.mark.parametrize("threads", [2, 4])
def test_a_child_forked_in_a_simplex_callback_answers(threads):
    """Ten times: an LP (the path of 200 columns, optimum 100) forks in its
    first SIMPLEX callback; the child solves MIPs and LPs there (optimum 15)
    at Threads 0, the run's own and 1, then lets its copy of the run end:
    each answers with the optimum (or raises a clear error), and so does the
    parent's run."""
    p = subprocess.run([sys.executable, "-c", CALLBACK_SCRIPT, str(threads)], capture_output=True, text=True,
                       timeout=900)
    assert p.returncode == 0, p.stderr[-3000:]
    outcomes = json.loads(p.stdout.splitlines()[-1])
    assert len(outcomes) == 10
    for o in outcomes:
        assert o["forked"] and o["parent"] == [2, 100], o
        assert o["exit"] == 0, (o, p.stderr[-3000:])
        assert o["child"]["outer"] == [2, 100], o
        for t, got in o["child"]["inner"].items():
            if got[0] == "raised":
                assert got[1] > 0 and got[2], (t, got)
            else:
                assert got == [[2, 15], [2, 15]], (t, got)
