"""A result the PostgreSQL server refuses to store (a worker's role without
INSERT on the solutions, a full disk, the table dropped while jobs wait)
ends the job FAILED with the write error and the server's own text at the
first refusal: the job is solved once, and the worker, alive throughout,
goes on to the next job."""
import pytest

from batchlib import FAILED, int_attr, lib, open_job, store_env, str_attr, wait_status, WAIT
from test_batch_database import finish, lp_job, pg, start_worker  # noqa: F401

from batchlib import needs_hooks  # noqa: E402

pytestmark = needs_hooks

FILE_WRITE = 10013
REFUSED = "The batch job service could not store the job's result: "
DISK_FULL = 'could not extend file "base/1/2": No space left on device'


def role_without_insert(pg):
    """A worker's login that may do all but add a solution; its URI."""
    role = f"vz_noinsert_{pg.db}"
    pg.sql(f"CREATE ROLE {role} LOGIN")
    pg.sql(f"GRANT ALL ON velrix_jobs, velrix_snapshots, velrix_workers, velrix_schema TO {role}")
    pg.sql(f"GRANT SELECT, UPDATE, DELETE ON velrix_solutions TO {role}")
    pg.sql(f"GRANT ALL ON SEQUENCE velrix_job_seq TO {role}")
    return pg.uri.replace("postgres@", f"{role}@")


def disk_full(pg):
    """Every write of a solution row fails as a full disk makes it fail."""
    pg.sql("CREATE FUNCTION velrix_test_full() RETURNS trigger LANGUAGE plpgsql AS $$"
           f" BEGIN RAISE EXCEPTION '{DISK_FULL}' USING ERRCODE = 'disk_full'; END $$")
    pg.sql("CREATE TRIGGER full_disk BEFORE INSERT OR UPDATE ON velrix_solutions"
           " FOR EACH ROW EXECUTE FUNCTION velrix_test_full()")
    return pg.uri


def table_dropped(pg):
    pg.sql("DROP TABLE velrix_solutions")
    return pg.uri


@pytest.mark.parametrize("refuse, said", [
    (role_without_insert, "permission denied for table velrix_solutions"),
    (disk_full, DISK_FULL),
    (table_dropped, 'relation "velrix_solutions" does not exist'),
])
def test_a_refused_result_fails_the_job_once_with_the_servers_text(pg, tmp_path, refuse, said):
    env = store_env(pg)
    ids = [lp_job(env, k) for k in range(2)]  # the schema is made, both jobs wait
    worker = start_worker(refuse(pg), tmp_path / "worker", "--idle", "1", "--lease", "2")
    try:
        for batchid in ids:
            job = open_job(env, batchid)
            assert wait_status(job) == FAILED
            assert int_attr(job, "BatchErrorCode") == FILE_WRITE
            assert str_attr(job, "BatchErrorMessage") == REFUSED + said
            lib.VRXfreebatch(job)
        assert worker.wait(WAIT) == 0  # it took the second job and ended idle
    finally:
        finish([worker])
    # each job taken once, no run lost: no second solve
    assert pg.sql("SELECT claims, lost FROM velrix_jobs") == [[b"1", b"0"]] * 2
    assert pg.sql("SELECT count(*) FROM velrix_workers") == [[b"0"]]
    lib.VRXfreeenv(env)
