"""The password of a PostgreSQL job service's URI through the module: it
reaches the database, and no log, error text, repr or job data shows it."""
import pytest
import vivazade as vz

from batchjobs import tagged_lp, wait_status
from batchlib import needs_hooks

pytestmark = needs_hooks


def test_a_password_in_the_uri_shows_nowhere(pg_server, tmp_path, monkeypatch, capfd):
    from pgserver import PASSWORD, sql
    monkeypatch.setenv("VELRIX_BATCH_WORKER_SLOTS", str(tmp_path / "slots"))
    db = pg_server.new_database()
    uri = pg_server.tcp_uri(db)
    logfile = tmp_path / "client.log"
    env = vz.Env(params={"LogFile": str(logfile), "CSManager": uri})
    m = tagged_lp(env)
    batchid = m.optimizeBatch()
    with vz.Batch(batchid, env) as b:
        assert wait_status(b) == vz.VRX.BATCH_COMPLETED
        # max x + y over the tagged LP: 2.8 at (1.6, 1.2)
        import json
        doc = json.loads(b.getJSONSolution())
        assert doc["SolutionInfo"]["ObjVal"] == pytest.approx(2.8)
        shown = [repr(env), repr(b), repr(m), str(b.BatchErrorMessage)]
    with pytest.raises(vz.VelrixError) as e:
        vz.Batch("9" * 32, env)
    shown.append(str(e.value))
    shown.append(logfile.read_text())
    out = capfd.readouterr()
    shown += [out.out, out.err]
    assert "CSManager" in shown[-3] and "***" in shown[-3]  # logged, its password not
    for text in shown:
        assert PASSWORD not in text
    rows = sql(pg_server.socket_uri(db), "SELECT s.data, r.data, r.log FROM velrix_snapshots s"
               " JOIN velrix_solutions r USING (id)", binary=True)
    assert rows and all(PASSWORD.encode() not in (v or b"") for row in rows for v in row)
    m.dispose()
    env.dispose()
