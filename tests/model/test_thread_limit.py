"""Solves under a thread limit: a thread that cannot be started (EAGAIN)
makes a solve go on with fewer threads or raise, never ends the process,
and leaves no thread behind.

The limit is a shim preloaded into a child interpreter: pthread_create
fails with EAGAIN once the threads it started and that are still running
reach VZ_TEST_THREAD_LIMIT, as a process limit on threads would, and the
VZ_TEST_FAIL_START-th call fails whatever runs.  The shim counts the
calls (vz_test_thread_starts)."""
import json
import os
import shutil
import subprocess
import sys
import textwrap

import pytest

SHIM = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdlib.h>

typedef int (*create_fn)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
static atomic_int live, calls;
int vz_test_thread_starts(void) { return atomic_load(&calls); }
struct start { void *(*fn)(void *); void *arg; };

static void ended(void *unused) { (void)unused; atomic_fetch_sub(&live, 1); }

static void *trampoline(void *p) {
  struct start s = *(struct start *)p;
  void *r;
  free(p);
  pthread_cleanup_push(ended, NULL);
  r = s.fn(s.arg);
  pthread_cleanup_pop(1);
  return r;
}

int pthread_create(pthread_t *t, const pthread_attr_t *a, void *(*fn)(void *), void *arg) {
  static create_fn real;
  if (!real) real = (create_fn)dlsym(RTLD_NEXT, "pthread_create");
  const char *text = getenv("VZ_TEST_THREAD_LIMIT");
  const int limit = text ? atoi(text) : 1 << 30;
  const int call = atomic_fetch_add(&calls, 1) + 1;
  const char *nth = getenv("VZ_TEST_FAIL_START");
  if (nth && call == atoi(nth)) return EAGAIN;
  if (atomic_fetch_add(&live, 1) >= limit) {
    atomic_fetch_sub(&live, 1);
    return EAGAIN;
  }
  struct start *s = malloc(sizeof *s);
  if (!s) {
    atomic_fetch_sub(&live, 1);
    return EAGAIN;
  }
  s->fn = fn;
  s->arg = arg;
  int rc = real(t, a, trampoline, s);
  if (rc) {
    atomic_fetch_sub(&live, 1);
    free(s);
  }
  return rc;
}
"""

# max 3x + 2y, x + y <= 4, x + 3y <= 6, x <= 3: 11 at (3, 1).  Each case
# solves on a fresh thread (its HiGHS pool is started there).
SCRIPT = textwrap.dedent("""
    import ctypes, json, os, sys, threading, time
    import vivazade as vz
    from vivazade import VRX
    method, threads = int(sys.argv[1]), int(sys.argv[2])
    out = {}

    def solve():
        try:
            m = vz.Model()
            m.Params.OutputFlag = 0
            m.Params.Method = method
            m.Params.Threads = threads
            x = m.addVar(ub=3)
            y = m.addVar()
            m.addConstr(x + y <= 4)
            m.addConstr(x + 3 * y <= 6)
            m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
            m.optimize()
            out["answer"] = [m.Status, m.ObjVal, x.X, y.X]
        except vz.VelrixError as e:
            out["raised"] = e.errno

    t = threading.Thread(target=solve)
    try:
        t.start()
    except RuntimeError:
        out["no thread"] = True
    else:
        t.join()
    # the pools of the solving thread (and of a concurrent solve's runs)
    # end with their threads
    for _ in range(600):
        out["threads left"] = len(os.listdir("/proc/self/task")) - 1
        if not out["threads left"]:
            break
        time.sleep(0.1)
    out["starts"] = ctypes.CDLL(None).vz_test_thread_starts()
    print(json.dumps(out))
""")


@pytest.fixture(scope="module")
def shim(tmp_path_factory):
    if not sys.platform.startswith("linux"):
        pytest.skip("the thread-limit shim is for Linux")
    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        pytest.skip("no C compiler for the thread-limit shim")
    src = tmp_path_factory.mktemp("shim") / "limit.c"
    src.write_text(SHIM)
    lib = src.with_suffix(".so")
    p = subprocess.run([cc, "-shared", "-fPIC", "-O1", "-o", str(lib), str(src), "-ldl", "-pthread"],
                       capture_output=True, text=True)
    if p.returncode:
        pytest.skip("the thread-limit shim does not build: " + p.stderr[-500:])
    # With no room at all the solving thread itself cannot start; where it
    # does, the shim does not see the thread starts (a sanitizer's run-time,
    # preloaded before it, takes them).
    seen = solve_under_limit(str(lib), 0, -1, 1)
    if seen.returncode or '"no thread"' not in seen.stdout:
        pytest.skip("the thread-limit shim does not take effect here")
    return str(lib)


def solve_under_limit(shim, limit, method, threads, fail_start=0):
    env = dict(os.environ)
    # after any preload already there (a sanitizer's run-time comes first)
    env["LD_PRELOAD"] = (env.get("LD_PRELOAD", "") + " " + shim).strip()
    env["VZ_TEST_THREAD_LIMIT"] = str(limit)
    env["VZ_TEST_FAIL_START"] = str(fail_start)
    return subprocess.run([sys.executable, "-c", SCRIPT, str(method), str(threads)], capture_output=True,
                          text=True, timeout=300, env=env)


def checked_outcome(p, case):
    """The child's report, with what every case holds checked: it lived, left
    no thread behind, and an answer it gives is the optimum."""
    assert p.returncode == 0, (case, p.returncode, p.stderr[-2000:])
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["threads left"] == 0, (case, out)
    if "answer" in out:
        status, obj, x, y = out["answer"]
        assert status == 2 and obj == pytest.approx(11.0, abs=1e-6), (case, out)
        assert (x, y) == pytest.approx((3.0, 1.0), abs=1e-6)
    return out


# (Method, Threads): one run with a pool of 4 threads; three concurrent runs
# (dual, barrier, primal) with a pool of 3 each; two with a pool of 3 each
@pytest.mark.parametrize("method, threads, runs", [(-1, 4, 1), (3, 9, 3), (5, 6, 2)])
def test_a_solve_under_a_thread_limit_succeeds_or_raises(shim, method, threads, runs):
    """Every limit from none at all up to one that leaves room for every
    thread: the process lives, a solve that answers has the optimum, and
    one with room for its own threads (the solving thread and its runs')
    answers, with fewer HiGHS threads where there is no room for more."""
    for limit in range(0, threads + 4):
        p = solve_under_limit(shim, limit, method, threads)
        out = checked_outcome(p, limit)
        if "answer" not in out:
            assert limit < 1 + runs, (limit, out)
            assert out.get("no thread") or out.get("raised", 0) > 0, (limit, out)


# (Method, Threads): as above, and with HiGHS's own count of threads
@pytest.mark.parametrize("method, threads", [(-1, 4), (-1, 0), (3, 0), (3, 9), (5, 0), (5, 6)])
def test_a_solve_whose_nth_thread_start_fails(shim, method, threads):
    """Whichever thread start fails (the solving thread's own, a concurrent
    run's, a HiGHS worker's): the process lives, the solve answers with the
    optimum or raises, and no thread is left behind."""
    clear = json.loads(solve_under_limit(shim, 1 << 20, method, threads).stdout.splitlines()[-1])
    assert "answer" in clear
    for n in range(1, clear["starts"] + 2):
        p = solve_under_limit(shim, 1 << 20, method, threads, fail_start=n)
        out = checked_outcome(p, n)
        if "answer" not in out:
            assert out.get("no thread") or out.get("raised") == 20003, (n, out)


# Python threads, each with an environment of its own, solve in turn with
# the Methods listed and a Threads value that changes at every solve, under
# a limit on the threads of the process's user that leaves `spare` threads
# beyond the interpreter's own and the solving threads.
NPROC_SCRIPT = textwrap.dedent("""
    import json, os, pwd, resource, sys, threading, time
    import vivazade as vz
    from vivazade import VRX
    workers, spare, solves = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    methods = [int(v) for v in sys.argv[4].split(",")]

    def tasks_of(uid):  # processes whose user (real, effective, saved or file) is uid
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/status") as f:
                    ids = next(line for line in f if line.startswith("Uid:")).split()[1:]
            except (OSError, StopIteration):
                continue  # gone meanwhile
            if str(uid) in ids:
                found.append(int(pid))
        return found

    # The limit counts every task of the user on the machine: a user of its
    # own, no passwd entry and no process, taken from this process's id in a
    # high range (no other copy of this script running now has the same id)
    uid = 0x60000000 + os.getpid()
    mapped = [tuple(map(int, line.split())) for line in open("/proc/self/uid_map")]
    if not any(first <= uid < first + count for first, _, count in mapped):
        print(json.dumps({"skip": f"uid {uid} is not mapped in this user namespace"}))
        sys.exit(0)
    try:
        pwd.getpwuid(uid)
        print(json.dumps({"skip": f"uid {uid} has a passwd entry"}))
        sys.exit(0)
    except KeyError:
        pass
    if tasks_of(uid):
        print(json.dumps({"skip": f"uid {uid} has processes: {tasks_of(uid)}"}))
        sys.exit(0)
    os.setgroups([])
    os.setresgid(uid, uid, uid)
    os.setresuid(uid, uid, uid)  # no exemption from the limit
    assert tasks_of(uid) == [os.getpid()], tasks_of(uid)
    limit = len(os.listdir("/proc/self/task")) + workers + spare
    resource.setrlimit(resource.RLIMIT_NPROC, (limit, limit))
    out = {"answers": 0, "raised": [], "wrong": [], "no thread": 0}
    lock = threading.Lock()

    def solve(k):
        env = vz.Env(params={"OutputFlag": 0})
        for i in range(solves):
            try:
                m = vz.Model(env=env)
                m.Params.Method = methods[(i + k) % len(methods)]
                m.Params.Threads = (1, 2, 3, 4, 0, 9)[(i * 5 + k) % 6]
                x = m.addVar(ub=3)
                y = m.addVar()
                m.addConstr(x + y <= 4)
                m.addConstr(x + 3 * y <= 6)
                m.setObjective(3 * x + 2 * y, VRX.MAXIMIZE)
                m.optimize()
                got = [m.Status, m.ObjVal, x.X, y.X]
                m.dispose()
                with lock:
                    if got[0] == 2 and abs(got[1] - 11) < 1e-6 and abs(got[2] - 3) < 1e-6:
                        out["answers"] += 1
                    else:
                        out["wrong"].append(got)
            except vz.VelrixError as e:
                with lock:
                    out["raised"].append(e.errno)
        env.dispose()

    threads = [threading.Thread(target=solve, args=(k,)) for k in range(workers)]
    for t in threads:
        try:
            t.start()
        except RuntimeError:
            out["no thread"] += 1
    for t in threads:
        if t.ident is not None:
            t.join()
    for _ in range(600):  # the solving threads' pools end with them
        out["threads left"] = len(os.listdir("/proc/self/task")) - 1
        if not out["threads left"]:
            break
        time.sleep(0.1)
    out["raised"] = sorted(set(out["raised"])) + [len(out["raised"])]
    print(json.dumps(out))
""")


@pytest.mark.parametrize("methods", ["-1", "-1,3,5"])
@pytest.mark.parametrize("workers, spare", [(1, 1), (1, 3), (3, 1), (3, 2)])
def test_solves_under_a_limit_on_the_users_threads(workers, spare, methods):
    """Solves that change Threads (and Method), under RLIMIT_NPROC: each
    answers with the optimum or raises 20003, and the process lives.  The
    threads race for the room, so each case runs in three processes, each
    as a user of its own (the limit counts the user's tasks machine-wide,
    so another copy of this test or a service's user would take the room)."""
    if not sys.platform.startswith("linux") or os.geteuid() != 0:
        pytest.skip("needs Linux and a user that may take another's identity")
    for _ in range(3):
        p = subprocess.run([sys.executable, "-c", NPROC_SCRIPT, str(workers), str(spare), str(300 // workers),
                            methods], capture_output=True, text=True, timeout=900)
        assert p.returncode == 0, (p.returncode, p.stderr[-2000:])
        out = json.loads(p.stdout.splitlines()[-1])
        if "skip" in out:
            pytest.skip(out["skip"])
        *codes, raised = out["raised"]
        assert out["wrong"] == [] and set(codes) <= {20003} and out["threads left"] == 0, out
        assert out["answers"] + raised == (workers - out["no thread"]) * (300 // workers)
        assert out["answers"] > 0


FRESH_SCRIPT = textwrap.dedent("""
    import ctypes, json
    import vivazade as vz
    from vivazade import VRX
    starts = ctypes.CDLL(None).vz_test_thread_starts

    def fresh():
        m = vz.Model()
        m.Params.OutputFlag = 0
        x = m.addVars(10, ub=1.0)
        for i in range(6):
            m.addConstr(vz.quicksum(((i + j) % 3) * x[j] for j in range(10)) <= 5 + i)
        m.setObjective(x.sum(), VRX.MAXIMIZE)
        m.optimize()
        answer = [m.Status, m.ObjVal]
        m.dispose()
        return answer

    first = fresh()
    before = starts()
    answers = [fresh() for _ in range(20)]
    print(json.dumps({"starts": starts() - before, "answers": [first] + answers}))
""")


def test_fresh_models_start_no_thread_after_the_first(shim):
    """Every thread start of the process counted: none for 20 fresh models
    (10 columns, 6 rows, optimum 6) once the first has been solved."""
    env = dict(os.environ)
    env["LD_PRELOAD"] = (env.get("LD_PRELOAD", "") + " " + shim).strip()
    p = subprocess.run([sys.executable, "-c", FRESH_SCRIPT], capture_output=True, text=True, timeout=300, env=env)
    assert p.returncode == 0, p.stderr[-2000:]
    out = json.loads(p.stdout.splitlines()[-1])
    assert out["starts"] == 0
    assert all(a == pytest.approx([2, 6.0]) for a in out["answers"])
