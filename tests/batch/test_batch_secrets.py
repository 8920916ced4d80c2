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


# A password with every character that ends a part of a URI, its pieces
# each distinct: none of them may show, whole or cut where a parser cuts.
SECRET = "Qz7k?Xw3m/Jp5t@Vb8n:Ry2c"
PIECES = ["Qz7k", "Xw3m", "Jp5t", "Vb8n", "Ry2c"]
# One libpq reads as written ('?' and ':' end no part of its user
# information): the server's own refusal of it is shown, masked.
READABLE = "Qz7k?Xw3m:Ry2c"

HIDDEN = "its reason is not shown"  # libpq would read a piece of the password as a host
NAMES = [  # and what the error says
    ("postgresql://vz_batch:{secret}@127.0.0.1:{port}/{db}", HIDDEN),
    ("postgres://vz_batch:{readable}@127.0.0.1:{port}/{db}", "password authentication failed"),
    ("postgresql://vz_batch@127.0.0.1:{port}/{db}?password={secret}", HIDDEN),
    ("postgresql://vz_batch:{encoded}@127.0.0.1:{port}/{db}?sslmode=disable",
     "password authentication failed"),
    ("https://vz_batch:{secret}@jobs.example.org/api", "Unable to reach"),
    ("postgresql:/vz_batch:{secret}@127.0.0.1/{db}", "malformed"),            # one slash
    ("postgres//vz_batch:{secret}@127.0.0.1/{db}", "malformed"),              # no colon
    ("host=127.0.0.1 port={port} password={secret} dbname={db}", "malformed"),  # key=value
    # the key percent-encoded, as libpq decodes it
    ("postgresql://vz_batch@127.0.0.1:{port}/{db}?pass%77ord={encoded}",
     "password authentication failed"),
    ("postgresql://vz_batch@127.0.0.1:{port}/{db}?%70assword={encoded}&sslmode=disable",
     "password authentication failed"),
    # blanks in the value escaped by backslashes, as libpq reads them
    ("host=127.0.0.1 port={port} password=Qz7k\\ Xw3m\\ Jp5t dbname={db}", "malformed"),
]


@pytest.mark.parametrize("name, said", NAMES)
def test_no_text_shows_any_piece_of_the_password(pg_server, tmp_path, capfd, name, said):
    """The setting's log line, the change list, the error and a worker's
    standard error, for each form of name."""
    import os
    import subprocess
    import sys
    from urllib.parse import quote
    db = pg_server.new_database()
    name = name.format(secret=SECRET, readable=READABLE, encoded=quote(SECRET, safe=""),
                       port=pg_server.port, db=db)
    shown = {}
    env = vz.Env(empty=True)
    env.setParam("CSManager", name)  # logs the setting
    shown["change list"] = repr(env)
    try:  # a malformed or unknown name is refused as the environment starts
        env.start()
        with pytest.raises(vz.VelrixError) as e:  # else the database refuses the login
            vz.Batch("9" * 32, env)
        shown["error"] = str(e.value)
    except vz.VelrixError as e:
        shown["error"] = str(e)
    env.dispose()
    out = capfd.readouterr()
    shown["log"] = out.out + out.err
    worker = subprocess.run([sys.executable, "-m", "vivazade.batchworker", "--idle", "0", name],
                            capture_output=True, text=True, timeout=120, cwd=tmp_path)
    assert worker.returncode == 1
    shown["worker"] = worker.stderr + worker.stdout
    assert said in shown["error"]
    assert "Set parameter CSManager to value" in shown["log"] and "***" in shown["log"]
    assert "***" in shown["change list"]
    assert "velrix-batchworker: " in shown["worker"]  # it said why it ended
    for where, text in shown.items():
        for piece in PIECES:
            assert piece not in text, (where, text)


@pytest.mark.parametrize("name, masked", [
    ("postgresql://alice:pa?ss@db/jobs", "postgresql://alice:***@db/jobs"),
    ("postgresql://alice:pa/ss@db/jobs?sslmode=require",
     "postgresql://alice:***@db/jobs?sslmode=require"),
    ("postgresql://alice:p@ss:w@db:5432/jobs", "postgresql://alice:***@db:5432/jobs"),
    ("postgresql://:pw@db/jobs", "postgresql://:***@db/jobs"),
    ("https://alice:pw@jobs.example.org/api", "https://alice:***@jobs.example.org/api"),
    ("postgresql:/alice:pw@db/jobs", "postgresql:/alice:***@db/jobs"),
    ("postgres//alice:pw@db/jobs", "postgres//alice:***@db/jobs"),
    ("postgresql://alice@db/jobs?sslmode=require&password=pw&application_name=x",
     "postgresql://alice@db/jobs?sslmode=require&password=***&application_name=x"),
    ("host=db password='p w\\' x' user=alice", "host=db password=*** user=alice"),
    ("host=db sslpassword=pw user=alice", "host=db sslpassword=*** user=alice"),
    ("host=db password=p\\ E5x user=alice", "host=db password=*** user=alice"),
    ("host=db password = 'p\\' w' user=alice", "host=db password = *** user=alice"),
    ("postgresql://alice@db/jobs?pass%77ord=pw", "postgresql://alice@db/jobs?pass%77ord=***"),
    ("postgresql://alice@db/jobs?%70assword=pw&sslmode=require",
     "postgresql://alice@db/jobs?%70assword=***&sslmode=require"),
    ("postgresql://alice@db/jobs?sslpass%77ord=pw&x=1", "postgresql://alice@db/jobs?sslpass%77ord=***&x=1"),
    ("postgresql://alice@db/jobs?PASS%57ORD=pw", "postgresql://alice@db/jobs?PASS%57ORD=***"),
    ("postgresql://alice@db:5432/jobs", "postgresql://alice@db:5432/jobs"),  # nothing secret
    ("/srv/jobs:a@b", "/srv/jobs:a@b"),                                       # a store's path
])
def test_the_log_and_the_change_list_mask_the_setting_alike(capfd, name, masked):
    env = vz.Env(empty=True)
    env.setParam("CSManager", name)
    logged = capfd.readouterr().out
    assert f"Set parameter CSManager to value {masked}\n" in logged
    assert repr(env) == f"<vivazade.Env, Parameter changes: CSManager={masked}>"
    env.dispose()
