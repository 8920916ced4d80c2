"""ctypes access to the batch job service of the solver library: the
prototypes, a private job store per test, and bounded waits for jobs and
workers."""
import ctypes
import fcntl
import os
import time
from ctypes import POINTER, byref, c_char_p, c_double, c_int, c_void_p

import pytest

from storelib import add_vars, lib, new_model
from vrxlib import NO_HOOKS, TEST_HOOKS

CREATED, SUBMITTED, ABORTED, FAILED, COMPLETED = 1, 2, 3, 4, 5
DATA_NOT_AVAILABLE, FILE_READ, JOB_REJECTED = 10005, 10012, 10023
CSWORKER, SECURITY = 10030, 10032

_PROTOS = {
    "VRXoptimizebatch": ([c_void_p, c_char_p], c_int),
    "VRXgetbatch": ([c_void_p, c_char_p, POINTER(c_void_p)], c_int),
    "VRXgetbatchenv": ([c_void_p], c_void_p),
    "VRXfreebatch": ([c_void_p], c_int),
    "VRXupdatebatch": ([c_void_p], c_int),
    "VRXgetbatchattrflags": ([c_void_p, c_char_p, POINTER(c_int)], c_int),
    "VRXgetbatchintattr": ([c_void_p, c_char_p, POINTER(c_int)], c_int),
    "VRXgetbatchstrattr": ([c_void_p, c_char_p, POINTER(c_char_p)], c_int),
    "VRXgetnumbatchattributes": ([c_void_p], c_int),
    "VRXgetbatchattrname": ([c_void_p, c_int, POINTER(c_char_p)], c_int),
    "VRXsetstrparam": ([c_void_p, c_char_p, c_char_p], c_int),
    "VRXgeterrormsg": ([c_void_p], c_char_p),
}
# The test build's entry points: the workers of a store and their pids.
_HOOKS = {
    "vrx_batch_worker_test": ([c_char_p, c_char_p, POINTER(c_int)], c_int),
    "vrx_batch_idle_test": ([c_char_p, c_double], c_int),
}
for _name, (_args, _res) in (_PROTOS | (_HOOKS if TEST_HOOKS else {})).items():
    getattr(lib, _name).argtypes = _args
    getattr(lib, _name).restype = _res

# The batch tests bound every worker they start through the test build's
# entry points: without them they skip.
needs_hooks = pytest.mark.skipif(not TEST_HOOKS, reason=NO_HOOKS)

WAIT = 60.0  # seconds: a bound on waits, never a speed check


def env_text(env):
    return lib.VRXgeterrormsg(env).decode()


def store_env(store):
    """A started environment whose jobs live in the store at `store`."""
    env = c_void_p()
    assert lib.VRXemptyenvadvinternal(byref(env), 0, 11, 0, 3, None, None, None, None,
                                      0, 0, None) == 0
    assert lib.VRXsetstrparam(env, b"CSManager", os.fsencode(store)) == 0
    assert lib.VRXstartenv(env) == 0, env_text(env)
    return env


class PgStore:
    """A PostgreSQL job service for one test: a new database of the
    session's server, reached through its Unix socket; the library starts
    workers for it on this machine, with their slots in `slots`.  Its
    os.fspath and str are the URI, as CSManager takes it."""

    def __init__(self, server, slots):
        self.server, self.db, self.slots = server, server.new_database(), slots
        self.uri = server.socket_uri(self.db)

    def __fspath__(self):
        return self.uri

    __str__ = __fspath__

    def sql(self, statement, *params, binary=False):
        from pgserver import sql
        return sql(self.uri, statement, *params, binary=binary)


LEASE = 3.0  # seconds: the lease of the PostgreSQL workers of the tests


@pytest.fixture(params=["local", "postgresql"])
def store(request, tmp_path, monkeypatch):
    """A private job service for one test, of each kind: a local store (a
    path) or a PostgreSQL database (a PgStore); no worker of it outlives
    the test."""
    if request.param == "local":
        path = tmp_path / "store"
        yield path
        if path.exists():
            assert lib.vrx_batch_idle_test(os.fsencode(path), WAIT) == 0
        return
    pg = PgStore(request.getfixturevalue("pg_server"), tmp_path / "slots")
    monkeypatch.setenv("VELRIX_BATCH_WORKER_SLOTS", str(pg.slots))
    monkeypatch.setenv("VELRIX_BATCH_LEASE", str(LEASE))
    yield pg
    assert lib.vrx_batch_idle_test(os.fsencode(pg), WAIT) == 0


# Tests of what only the local store has (its folders and files).
local_only = pytest.mark.parametrize("store", ["local"], indirect=True)


def is_local(store):
    return not isinstance(store, PgStore)


def job_snapshot(store, batchid):
    if is_local(store):
        return (store / "jobs" / batchid.decode() / "snapshot").read_bytes()
    return store.sql("SELECT data FROM velrix_snapshots WHERE id = $1", batchid.decode(),
                     binary=True)[0][0]


def set_job_snapshot(store, batchid, data):
    if is_local(store):
        (store / "jobs" / batchid.decode() / "snapshot").write_bytes(data)
    else:
        store.sql("UPDATE velrix_snapshots SET data = $2 WHERE id = $1", batchid.decode(), data)


def job_log(store, batchid):
    """The worker's log of a finished job."""
    if is_local(store):
        return (store / "jobs" / batchid.decode() / "log").read_text()
    return store.sql("SELECT log FROM velrix_solutions WHERE id = $1", batchid.decode(),
                     binary=True)[0][0].decode()


def has_solution(store, batchid):
    if is_local(store):
        return (store / "jobs" / batchid.decode() / "solution.json").exists()
    return store.sql("SELECT 1 FROM velrix_solutions WHERE id = $1 AND data IS NOT NULL",
                     batchid.decode()) != []


def job_count(store):
    if is_local(store):
        jobs = store / "jobs"
        return len(list(jobs.iterdir())) if jobs.exists() else 0
    if not store.sql("SELECT to_regclass('velrix_jobs')")[0][0]:
        return 0
    return int(store.sql("SELECT count(*) FROM velrix_jobs")[0][0])


@pytest.fixture
def benv(store):
    e = store_env(store)
    yield e
    lib.VRXfreeenv(e)


def tagged_lp(env):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6 (optimum 2.8 at (1.6, 1.2)),
    the variables and rows tagged."""
    m = new_model(env)
    add_vars(m, 2, obj=1.0, names=["x", "y"])
    for k, (coefs, rhs) in enumerate([((1.0, 2.0), 4.0), ((3.0, 1.0), 6.0)]):
        assert lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(*coefs), b"<", rhs,
                                f"c{k}".encode()) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    assert lib.VRXupdatemodel(m) == 0
    for k, tag in enumerate([b"tx", b"ty"]):
        assert lib.VRXsetstrattrelement(m, b"VTag", k, tag) == 0
    for k, tag in enumerate([b"t0", b"t1"]):
        assert lib.VRXsetstrattrelement(m, b"CTag", k, tag) == 0
    return m


def tag_first_var(m, tag=b"t"):
    assert lib.VRXupdatemodel(m) == 0
    assert lib.VRXsetstrattrelement(m, b"VTag", 0, tag) == 0


def submit(m):
    """The ID of a new job of model m (asserting the submission)."""
    buf = ctypes.create_string_buffer(512)
    rc = lib.VRXoptimizebatch(m, buf)
    assert rc == 0, lib.VRXgetmerrormsg(m)
    return buf.value


def submitted_lp(env):
    """The ID of a new job of the tagged LP (the model freed at once)."""
    m = tagged_lp(env)
    batchid = submit(m)
    assert lib.VRXfreemodel(m) == 0
    return batchid


def open_job(env, batchid):
    job = c_void_p()
    rc = lib.VRXgetbatch(env, batchid, byref(job))
    assert rc == 0, env_text(env)
    return job


def int_attr(job, name):
    v = c_int(-7)
    assert lib.VRXgetbatchintattr(job, name.encode(), byref(v)) == 0
    return v.value


def str_attr(job, name):
    p = c_char_p()
    assert lib.VRXgetbatchstrattr(job, name.encode(), byref(p)) == 0
    return p.value.decode()


def wait_status(job, until=(FAILED, COMPLETED, ABORTED)):
    """Refreshes the job until its status is one of `until`; the status."""
    deadline = time.monotonic() + WAIT
    while True:
        assert lib.VRXupdatebatch(job) == 0
        status = int_attr(job, "BatchStatus")
        if status in until or time.monotonic() > deadline:
            return status
        time.sleep(0.02)


def wait_stopped(pid):
    """Waits until the process has stopped itself (SIGSTOP at a fault
    point), so that a signal sent next finds it stopped."""
    deadline = time.monotonic() + WAIT
    while True:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] in ("T", "t"):
                return
        assert time.monotonic() < deadline
        time.sleep(0.005)


def holder_pid(store, batchid):
    """The pid of the worker holding the job now (0: none)."""
    pid = c_int()
    assert lib.vrx_batch_worker_test(os.fsencode(store), batchid, byref(pid)) == 0
    return pid.value


def worker_pid(store, batchid):
    """The pid of the worker solving the job, once one has taken it."""
    deadline = time.monotonic() + WAIT
    pid = c_int()
    while True:
        assert lib.vrx_batch_worker_test(os.fsencode(store), batchid, byref(pid)) == 0
        if pid.value or time.monotonic() > deadline:
            return pid.value
        time.sleep(0.01)


def kill_each_worker(store, batchid, refresh, times, killed=None):
    """Kills the worker holding the job, `times` times over: each new worker
    once it holds the job (`killed`: the pids killed before, which a job
    may still show until its run is settled).  `refresh` refreshes the job
    (which settles a run whose worker is gone and starts a worker)."""
    import signal
    killed = set() if killed is None else killed
    deadline = time.monotonic() + WAIT
    pid = c_int()
    wanted = len(killed) + times
    while len(killed) < wanted:
        assert time.monotonic() < deadline, f"only {len(killed)} workers took the job"
        refresh()
        assert lib.vrx_batch_worker_test(os.fsencode(store), batchid, byref(pid)) == 0
        if pid.value and pid.value not in killed:
            os.kill(pid.value, signal.SIGKILL)
            killed.add(pid.value)
        time.sleep(0.01)


class SlotsHeld:
    """Holds every worker slot of a store (of the workers this machine
    starts for a PostgreSQL service), so submitted jobs wait."""

    def __init__(self, store):
        store_path = store if is_local(store) else store.slots
        (store_path / "slots").mkdir(parents=True, mode=0o700, exist_ok=True)
        os.chmod(store_path, 0o700)
        self.files = []
        for k in range(len(os.sched_getaffinity(0))):
            f = open(os.open(store_path / "slots" / str(k), os.O_RDWR | os.O_CREAT, 0o600), "r+b")
            fcntl.flock(f, fcntl.LOCK_EX)
            self.files.append(f)

    def free_one(self):
        """Frees the first slot, for a worker started by hand."""
        self.files.pop(0).close()

    def release(self):
        for f in self.files:
            f.close()
        self.files = []
