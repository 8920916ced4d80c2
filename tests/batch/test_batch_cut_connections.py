"""Connections to the PostgreSQL job service cut at the worst instant (a
proxy in the test): a submission whose connection breaks at its end stores
the job once and returns its ID, whether the COMMIT reached the server or
not; a worker whose claim reply is lost takes the job again on its new
connection, no attempt counted."""
import ctypes
import socket
import threading
import time

import pytest

from batchlib import COMPLETED, PgStore, env_text, lib, store_env, tagged_lp  # noqa: F401
from batchlib import needs_hooks

pytestmark = needs_hooks


class CutProxy:
    """A TCP proxy to the server on 127.0.0.1 that, once, breaks both
    sides of the connection that sent a statement holding `marker`: before
    passing it on ("request"), or after the server ran it, dropping its
    reply ("reply").  Every other connection passes through."""

    def __init__(self, server_port, marker, where, refuse_after=False, down=None):
        self.server_port, self.marker, self.where = server_port, marker, where
        self.refuse_after = refuse_after  # no connection gets through after the cut
        self.down = down  # or only for that many seconds, as while a server restarts
        self.cut = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.closed = False
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.closed:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            if self.refuse_after and self.cut.is_set() and (
                    self.down is None or time.monotonic() < self.cut_at + self.down):
                client.close()
                continue
            server = socket.create_connection(("127.0.0.1", self.server_port))
            state = {"armed": False}
            threading.Thread(target=self._up, args=(client, server, state), daemon=True).start()
            threading.Thread(target=self._down, args=(server, client, state),
                             daemon=True).start()

    def _close(self, *socks):
        if not self.cut.is_set():
            self.cut_at = time.monotonic()
        self.cut.set()
        for s in socks:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            s.close()

    def _up(self, client, server, state):
        while True:
            try:
                data = client.recv(65536)
            except OSError:
                return
            if not data:
                return
            if not self.cut.is_set() and self.marker in data:
                if self.where == "request":
                    self._close(client, server)
                    return
                state["armed"] = True
            try:
                server.sendall(data)
            except OSError:
                return

    def _down(self, server, client, state):
        while True:
            try:
                data = server.recv(65536)
            except OSError:
                return
            if not data:
                return
            if state["armed"] and not self.cut.is_set():
                self._close(client, server)
                return
            try:
                client.sendall(data)
            except OSError:
                return

    def close(self):
        self.closed = True
        self.listener.close()


def behind_proxy(pg_server, tmp_path, *cut, **how):
    """A new database (its schema made without the proxy) and a CutProxy to
    the server: the database, the proxy and the URI through it."""
    pg = PgStore(pg_server, tmp_path / "slots")
    direct = store_env(pg_server.tcp_uri(pg.db))
    lib.VRXgetbatch(direct, b"0" * 32, ctypes.byref(ctypes.c_void_p()))
    lib.VRXfreeenv(direct)
    proxy = CutProxy(pg_server.port, *cut, **how)
    return pg, proxy, pg_server.tcp_uri(pg.db).replace(f":{pg_server.port}/", f":{proxy.port}/")


def tagged_model(uri):
    """An environment on the service and a model of one tagged variable."""
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0, "CSManager": uri})
    m = vz.Model(env=env)
    x = m.addVar(name="x")
    m.update()
    x.VTag = "x"
    return env, m


@pytest.mark.parametrize("marker, where", [
    (b"COMMIT", "reply"),     # committed, the reply lost: the ID is checked
    (b"COMMIT", "request"),   # never committed: submitted again, once
    (b"velrix_snapshots", "reply"),  # broken mid-transaction: rolled back
])
def test_a_submission_whose_connection_breaks_stores_the_job_once(pg_server, tmp_path,
                                                                   monkeypatch, marker, where):
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)  # no worker here
    pg, proxy, uri = behind_proxy(pg_server, tmp_path, marker, where)
    try:
        env = store_env(uri)
        m = tagged_lp(env)
        buf = ctypes.create_string_buffer(512)
        assert lib.VRXoptimizebatch(m, buf) == 0, lib.VRXgetmerrormsg(m)
        assert proxy.cut.is_set()
        batchid = buf.value.decode()
        rows = pg.sql("SELECT id, status FROM velrix_jobs")
        assert rows == [[batchid.encode(), b"2"]]
        assert pg.sql("SELECT count(*) FROM velrix_snapshots WHERE id = $1", batchid) == [[b"1"]]
        lib.VRXfreemodel(m)
        lib.VRXfreeenv(env)
    finally:
        proxy.close()


def test_a_submission_cut_while_the_server_restarts_is_stored_once(pg_server, tmp_path,
                                                                   monkeypatch):
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    # the reply of the COMMIT lost, then no connection for 3 s
    pg, proxy, uri = behind_proxy(pg_server, tmp_path, b"COMMIT", "reply", refuse_after=True,
                                  down=3.0)
    try:
        env, m = tagged_model(uri)
        batchid = m.optimizeBatch()
        assert proxy.cut.is_set()
        assert pg.sql("SELECT id FROM velrix_jobs") == [[batchid.encode()]]
        m.dispose()
        env.dispose()
    finally:
        proxy.close()


def test_a_submission_that_cannot_reach_the_service_again_says_the_outcome_is_unknown(
        pg_server, tmp_path, monkeypatch):
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    monkeypatch.setenv("VELRIX_BATCH_TEST_RESUBMIT", "1")  # the test build's short window
    pg, proxy, uri = behind_proxy(pg_server, tmp_path, b"COMMIT", "reply", refuse_after=True)
    env = store_env(uri)
    m = tagged_lp(env)
    buf = ctypes.create_string_buffer(512)
    rc = lib.VRXoptimizebatch(m, buf)
    text = lib.VRXgetmerrormsg(m).decode()
    assert rc == 10028
    assert "unknown" in text
    [[batchid]] = pg.sql("SELECT id FROM velrix_jobs")  # it was committed all the same
    assert batchid.decode() in text  # the text names the ID to look for
    assert buf.value == batchid  # and so does the buffer
    lib.VRXfreemodel(m)
    lib.VRXfreeenv(env)
    proxy.close()


def test_the_id_of_a_submission_of_unknown_outcome_is_an_attribute_of_the_error(
        pg_server, tmp_path, monkeypatch):
    import vivazade as vz
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)
    monkeypatch.setenv("VELRIX_BATCH_TEST_RESUBMIT", "1")
    pg, proxy, uri = behind_proxy(pg_server, tmp_path, b"COMMIT", "request",
                                  refuse_after=True)  # never stored
    try:
        env, m = tagged_model(uri)
        with pytest.raises(vz.VelrixError) as err:
            m.optimizeBatch()
        assert err.value.errno == 10028 and "unknown" in err.value.message
        assert len(err.value.batchid) == 32 and err.value.batchid in err.value.message
        assert pg.sql("SELECT id FROM velrix_jobs") == []
        m.dispose()
        env.dispose()
    finally:
        proxy.close()


def test_a_claim_whose_reply_is_lost_is_taken_again_without_counting_an_attempt(
        pg_server, tmp_path, monkeypatch):
    import os
    import subprocess
    import sys
    from batchlib import WAIT, int_attr, open_job, submitted_lp, wait_status
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)  # the worker is ours
    pg = PgStore(pg_server, tmp_path / "slots")
    direct = store_env(pg_server.tcp_uri(pg.db))
    batchid = submitted_lp(direct)
    proxy = CutProxy(pg_server.port, b"claims = claims + 1", "reply")
    uri = pg_server.tcp_uri(pg.db).replace(f":{pg_server.port}/", f":{proxy.port}/")
    env = dict(os.environ, HOME=str(tmp_path), VELRIX_BATCH_SERVICE=uri)
    worker = subprocess.Popen([sys.executable, "-m", "vivazade.batchworker", "--idle", "1",
                               "--lease", "60", "-"], env=env)
    try:
        job = open_job(direct, batchid)
        assert wait_status(job) == COMPLETED  # long before the lease would run out
        assert worker.wait(WAIT) == 0
    finally:
        if worker.poll() is None:
            worker.kill()
            worker.wait()
        proxy.close()
    assert proxy.cut.is_set()
    # taken twice, the first claim handed back by the same worker on its new
    # connection, no attempt counted as lost
    assert pg.sql("SELECT claims, lost FROM velrix_jobs") == [[b"2", b"0"]]
    assert int_attr(job, "BatchErrorCode") == 0
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(direct)
