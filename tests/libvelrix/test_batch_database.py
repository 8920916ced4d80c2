"""The PostgreSQL job service beyond what the common batch suite checks:
workers started by hand in processes of their own (as on other machines),
a server restart under waiting and running jobs, failures to connect, and
IDs that never reach SQL but as bound parameters."""
import ctypes
import errno
import os
import signal
import subprocess
import sys
import time
from ctypes import byref, c_double, c_int, c_void_p

import pytest

from batchlib import (COMPLETED, DATA_NOT_AVAILABLE, PgStore, env_text, int_attr, lib, open_job,
                      store_env, submit, tag_first_var, wait_status, WAIT)
from pgserver import PASSWORD
from storelib import add_vars, new_model
from test_optimize import market_split

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

CLOUD = 10028


@pytest.fixture
def pg(pg_server, tmp_path, monkeypatch):
    """A database of its own for the test; no workers started by the
    library (the test starts its own)."""
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    return PgStore(pg_server, tmp_path / "unused-slots")


def start_worker(uri, folder, *options):
    """`python -m vivazade.batchworker` in a process of its own, with a home
    and a temporary folder of its own (as another machine would have)."""
    folder.mkdir()
    env = dict(os.environ, HOME=str(folder), TMPDIR=str(folder), XDG_STATE_HOME=str(folder))
    env.pop("VELRIX_BATCH_WORKER_SLOTS", None)
    return subprocess.Popen([sys.executable, "-m", "vivazade.batchworker", *options, uri],
                            cwd=folder, env=env)


def lp_job(env, k):
    """max x + y s.t. x + 2y <= 4 + k, 3x + y <= 6 + k: both rows tight at
    x = (8 + k)/5, y = (6 + 2k)/5, optimum (14 + 3k)/5; its job's ID."""
    m = new_model(env)
    add_vars(m, 2, obj=1.0, names=["x", "y"])
    for coefs, rhs in [((1.0, 2.0), 4.0 + k), ((3.0, 1.0), 6.0 + k)]:
        assert lib.VRXaddconstr(m, 2, (c_int * 2)(0, 1), (c_double * 2)(*coefs), b"<", rhs,
                                None) == 0
    assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
    tag_first_var(m)
    batchid = submit(m)
    lib.VRXfreemodel(m)
    return batchid


def objective(job):
    import json
    from test_batch_requests import job_json
    return json.loads(job_json(job))["SolutionInfo"]["ObjVal"]


def claims(pg):
    return {bytes(i): int(n) for i, n in pg.sql("SELECT id, claims FROM velrix_jobs")}


def finish(workers):
    for w in workers:
        try:
            w.wait(WAIT)
        finally:
            if w.poll() is None:
                w.kill()
                w.wait()


def test_workers_in_three_processes_solve_every_job_once(pg, tmp_path):
    env = store_env(pg)
    ids = {lp_job(env, k): k for k in range(12)}
    workers = [start_worker(pg.uri, tmp_path / f"machine{n}", "--idle", "2") for n in range(3)]
    try:
        for batchid, k in ids.items():
            job = open_job(env, batchid)
            assert wait_status(job) == COMPLETED
            assert objective(job) == pytest.approx((14 + 3 * k) / 5)
            lib.VRXfreebatch(job)
    finally:
        finish(workers)
    assert [w.returncode for w in workers] == [0, 0, 0]  # each ended when idle
    assert claims(pg) == {i: 1 for i in ids}
    solvers = {row[0] for row in pg.sql("SELECT solved_by FROM velrix_jobs")}
    assert solvers <= {f"{os.uname().nodename}:{w.pid}".encode() for w in workers}
    lib.VRXfreeenv(env)


def test_a_server_restart_loses_and_doubles_no_job_and_the_worker_reconnects(pg, pg_server,
                                                                           tmp_path):
    env = store_env(pg)
    m = new_model(env)
    market_split(m, cols=40)  # runs to its time limit: a completed job
    assert lib.VRXsetdblparam(lib.VRXgetenv(m), b"TimeLimit", 3.0) == 0
    tag_first_var(m)
    long_id = submit(m)
    lib.VRXfreemodel(m)
    waiting = {lp_job(env, k): k for k in range(3)}
    worker = start_worker(pg.uri, tmp_path / "machine", "--idle", "3", "--lease", "10")
    try:
        deadline = time.monotonic() + WAIT
        while pg.sql("SELECT worker_pid FROM velrix_jobs WHERE id = $1",
                     long_id.decode()) != [[str(worker.pid).encode()]]:
            assert time.monotonic() < deadline and worker.poll() is None
            time.sleep(0.05)
        pg_server.restart(down=1.0)  # while the long job runs and the others wait
        for batchid, k in waiting.items():
            job = open_job(env, batchid)
            assert wait_status(job) == COMPLETED
            assert objective(job) == pytest.approx((14 + 3 * k) / 5)
            lib.VRXfreebatch(job)
        job = open_job(env, long_id)
        assert wait_status(job) == COMPLETED
        lib.VRXfreebatch(job)
    finally:
        finish([worker])
    assert worker.returncode == 0  # the same process, on a new connection, did it all
    assert claims(pg) == {i: 1 for i in [long_id, *waiting]}
    me = f"{os.uname().nodename}:{worker.pid}".encode()
    assert pg.sql("SELECT DISTINCT solved_by FROM velrix_jobs") == [[me]]
    lib.VRXfreeenv(env)


def failing_env(manager, token=None, tls_insecure=False):
    """An environment on that job service; its log lines."""
    lines = []
    env = c_void_p()
    assert lib.VRXemptyenvadvinternal(byref(env), 0, 11, 0, 3, None, None, None, None,
                                      0, 0, None) == 0
    cb = ctypes.CFUNCTYPE(c_int, ctypes.c_char_p, c_void_p)(lambda msg, _: lines.append(msg) or 0)
    assert lib.VRXsetlogcallbackfuncenv(env, cb, None) == 0
    assert lib.VRXsetintparam(env, b"OutputFlag", 1) == 0
    assert lib.VRXsetstrparam(env, b"CSManager", manager.encode()) == 0
    if token:
        assert lib.VRXsetstrparam(env, b"CSAuthToken", token.encode()) == 0
    if tls_insecure:
        assert lib.VRXsetintparam(env, b"CSTLSInsecure", 1) == 0
    assert lib.VRXstartenv(env) == 0, env_text(env)
    return env, lines, cb


@pytest.mark.parametrize("case", ["wrong password in the URI", "wrong token", "unreachable",
                                  "TLS required"])
def test_failures_to_connect_say_why_and_show_no_secret(pg, pg_server, case):
    secret = "Wr0ng-" + "x9q" * 4
    tls = False
    if case == "TLS required":  # CSTLSInsecure asks for TLS, which this server lacks
        manager, token, why, tls = pg_server.tcp_uri(pg.db, password=secret), None, "SSL", True
    elif case == "wrong password in the URI":
        manager, token, why = pg_server.tcp_uri(pg.db, password=secret), None, "password"
    elif case == "wrong token":
        manager, token, why = pg_server.tcp_uri(pg.db).replace(f":{PASSWORD}@", "@"), secret, \
            "password"
    else:
        from pgserver import _free_port
        manager = f"postgresql://vz_batch:{secret}@127.0.0.1:{_free_port()}/{pg.db}"
        token, why = None, "refused"
    env, lines, _cb = failing_env(manager, token, tls)
    m = new_model(env)
    add_vars(m, 1, obj=1.0)
    tag_first_var(m)
    buf = ctypes.create_string_buffer(512)
    assert lib.VRXoptimizebatch(m, buf) == CLOUD and buf.value == b""
    text = lib.VRXgetmerrormsg(m).decode()
    assert "batch job service" in text and why in text
    job = c_void_p(1234)
    assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == CLOUD and job.value is None
    shown = [text, env_text(env), *(line.decode() for line in lines)]
    assert any("CSManager" in line for line in shown)  # the setting is logged, its secret not
    for where in shown:
        assert secret not in where and PASSWORD not in where
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)


def test_the_token_is_the_password_and_no_job_data_hold_it(pg, pg_server):
    uri = pg_server.tcp_uri(pg.db)
    env, lines, _cb = failing_env(uri.replace(f":{PASSWORD}@", "@"), PASSWORD)
    batchid = lp_job(env, 0)
    rows = pg.sql("SELECT s.data, j.owner FROM velrix_snapshots s JOIN velrix_jobs j USING (id)"
                  " WHERE id = $1", batchid.decode(), binary=True)
    assert rows[0][1] == b"vz_batch"  # the job's owner is the login
    assert PASSWORD.encode() not in rows[0][0] and b"CSManager" not in rows[0][0]
    assert all(PASSWORD.encode() not in line for line in lines)
    lib.VRXfreeenv(env)


@pytest.mark.parametrize("batchid", [b"x'; DROP TABLE velrix_jobs; --", b"../" + b"a" * 29,
                                     b"0123456789ABCDEF0123456789ABCDEF", b"f" * 33])
def test_an_id_of_another_form_never_reaches_the_database(pg, pg_server, batchid):
    env = store_env(pg)
    lib.VRXfreeenv(env)
    pg_server.admin(f"ALTER DATABASE {pg.db} SET log_statement = 'all'")
    env = store_env(pg)
    known = b"0" * 32
    job = c_void_p(1234)
    assert lib.VRXgetbatch(env, known, byref(job)) == DATA_NOT_AVAILABLE
    assert lib.VRXgetbatch(env, batchid, byref(job)) == DATA_NOT_AVAILABLE
    assert job.value is None and "No batch job" in env_text(env)
    log = (pg_server.root / "log").read_bytes()
    # a well-formed ID goes as a bound parameter, never in a statement's text
    assert b"$1 = '" + known + b"'" in log
    assert all(known not in line for line in log.splitlines() if b"statement:" in line)
    assert batchid not in log
    assert pg.sql("SELECT to_regclass('velrix_jobs') IS NOT NULL") == [[b"t"]]
    lib.VRXfreeenv(env)


def test_a_newer_schema_is_refused_with_a_clear_error(pg):
    env = store_env(pg)
    lp_job(env, 0)  # makes the schema
    pg.sql("UPDATE velrix_schema SET version = 99")
    job = c_void_p(1234)
    assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == CLOUD
    assert "schema version 99" in env_text(env) and "newer" in env_text(env)
    lib.VRXfreeenv(env)


def test_a_missing_libpq_is_named(pg, tmp_path):
    script = f"""
import sys
sys.path.insert(0, {os.path.dirname(__file__)!r})
import ctypes
import errno
from batchlib import lib, store_env, tagged_lp
m = tagged_lp(store_env({pg.uri!r}))
buf = ctypes.create_string_buffer(512)
print(lib.VRXoptimizebatch(m, buf), lib.VRXgetmerrormsg(m).decode())
"""
    missing = tmp_path / "no-such-libpq.so.5"
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=120, check=True, env=dict(os.environ, VELRIX_LIBPQ=str(missing)))
    code, text = out.stdout.split(" ", 1)
    assert int(code) == CLOUD and "libpq" in text and str(missing) in text


@pytest.mark.parametrize("once", [True, False])
def test_a_wait_for_a_reply_that_keeps_failing_gives_up_with_its_cause(pg, tmp_path, monkeypatch, once):
    """A client's wait for a statement's reply (poll on the connection's
    socket) failing for another cause than a signal: a failure that passes
    is tried again and the call answers; one that stays ends the call with
    its cause instead of trying again without end."""
    env = store_env(pg)
    job = c_void_p(1234)
    assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == DATA_NOT_AVAILABLE  # the schema is made
    monkeypatch.setenv("VELRIX_BATCH_FAULT", "statement.poll:enomem")
    if once:
        monkeypatch.setenv("VELRIX_BATCH_FAULT_ONCE", str(tmp_path / "once"))
    rc = lib.VRXgetbatch(env, b"0" * 32, byref(job))
    if once:
        assert rc == DATA_NOT_AVAILABLE and "No batch job" in env_text(env)
    else:
        assert rc == CLOUD
        assert os.strerror(errno.ENOMEM) in env_text(env) and f"errno {errno.ENOMEM}" in env_text(env)
    monkeypatch.delenv("VELRIX_BATCH_FAULT")
    assert lib.VRXgetbatch(env, b"0" * 32, byref(job)) == DATA_NOT_AVAILABLE  # the service answers again
    lib.VRXfreeenv(env)
