"""The PostgreSQL job service's tables are those of the schema the
connection names (the URI's schema=NAME, else public), whatever search_path
a login holds: a client and a worker logged in as different users meet the
same jobs."""
import os
import subprocess
import sys

import pytest

from batchlib import COMPLETED, WAIT, PgStore, lib, open_job, store_env, submitted_lp
from batchlib import wait_status
from batchlib import needs_hooks

pytestmark = needs_hooks


@pytest.mark.parametrize("schema", [None, "jobs_a"])
def test_a_client_and_a_worker_of_other_logins_use_the_schema_the_uri_names(
        pg_server, tmp_path, monkeypatch, schema):
    monkeypatch.delenv("VELRIX_BATCH_WORKER_SLOTS", raising=False)  # the worker is ours
    pg = PgStore(pg_server, tmp_path / "slots")
    # the client's login finds a schema of its own first on its search_path
    pg.sql("CREATE SCHEMA elsewhere AUTHORIZATION vz_batch")
    pg_server.admin(f"ALTER ROLE vz_batch IN DATABASE {pg.db} SET search_path = elsewhere, public")
    client_uri = pg_server.tcp_uri(pg.db) + (f"?schema={schema}" if schema else "")
    worker_uri = pg_server.socket_uri(pg.db) + (f"&schema={schema}" if schema else "")
    env = store_env(client_uri)
    batchid = submitted_lp(env)
    worker = subprocess.Popen([sys.executable, "-m", "vivazade.batchworker", "--idle", "2", "-"],
                              env=dict(os.environ, HOME=str(tmp_path),
                                       VELRIX_BATCH_SERVICE=worker_uri))
    try:
        job = open_job(env, batchid)
        assert wait_status(job) == COMPLETED  # the superuser's worker found the job
        assert worker.wait(WAIT) == 0
    finally:
        if worker.poll() is None:
            worker.kill()
            worker.wait()
    where = schema or "public"
    assert pg.sql("SELECT to_regclass($1) IS NOT NULL", f"{where}.velrix_jobs") == [[b"t"]]
    assert pg.sql("SELECT to_regclass('elsewhere.velrix_jobs') IS NULL") == [[b"t"]]
    lib.VRXfreebatch(job)
    lib.VRXfreeenv(env)


def test_a_schema_that_is_not_a_plain_name_is_refused(pg_server, tmp_path):
    pg = PgStore(pg_server, tmp_path / "slots")
    env = store_env(pg.uri + "&schema=x%3B%20drop")
    from ctypes import byref, c_void_p
    from batchlib import env_text
    assert lib.VRXgetbatch(env, b"0" * 32, byref(c_void_p())) == 10028
    assert "not a plain name" in env_text(env)
    lib.VRXfreeenv(env)
