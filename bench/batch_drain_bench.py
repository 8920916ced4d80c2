"""Overhead per job of the batch workers: 300 small jobs (LPs, MIPs and
QPs in turn, every variable tagged) solved by one process directly (build,
solve, JSON solution) against the same jobs drained from a job service by
1 and by 4 workers, on the local store and on PostgreSQL.  The jobs are all
submitted before the workers start (the submitting process holds every
slot of the local store meanwhile, so the library starts none); the wall
time runs from the workers' start to the last job read COMPLETED from the
store's files or the job table.  Everything runs on the same 4 CPUs.

"Overhead per job in a worker" is workers x wall / jobs less the direct
process's time per job (its solves with the automatic thread count, as a
user's process runs them; also shown: the same process with Threads 1, as
a worker solves them).  Each figure is the median of ROUNDS rounds.
Figures printed, nothing asserted on time.  Run it under `taskset -c
CPUS` to pin it (it keeps the first 4 CPUs it may use).

    python bench/batch_drain_bench.py [ROUNDS]
"""
import fcntl
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tests" / "libvelrix"))

import vivazade as vz  # noqa: E402
from pgserver import PgServer, sql  # noqa: E402

JOBS, CPUS = 300, 4
EXE = pathlib.Path(vz.__file__).resolve().parent / ".libs" / "velrix-batchworker"


def small_model(env, k):
    """Job k: an LP, a MIP or a QP of 12 variables and 8 rows, every
    variable tagged."""
    m = vz.Model(env=env)
    kind = k % 3
    vtype = vz.VRX.INTEGER if kind == 1 else vz.VRX.CONTINUOUS
    x = [m.addVar(ub=10.0, vtype=vtype, name=f"x{j}") for j in range(12)]
    for i in range(8):
        m.addConstr(vz.quicksum(((i * 7 + j * 3 + k) % 5 + 1) * x[j] for j in range(12)
                                if (i + j) % 3) <= 20 + i + k % 7, name=f"c{i}")
    lin = vz.quicksum((j % 4 + 1) * x[j] for j in range(12))
    if kind == 2:
        m.setObjective(vz.quicksum(x[j] * x[j] for j in range(12)) - lin, vz.VRX.MINIMIZE)
    else:
        m.setObjective(lin, vz.VRX.MAXIMIZE)
    m.update()
    for j, v in enumerate(x):
        v.VTag = f"x{j}"
    return m


def direct(env):
    """Seconds per job of one process building, solving and reading the
    JSON solution of every job."""
    t = time.perf_counter()
    for k in range(JOBS):
        m = small_model(env, k)
        m.optimize()
        assert m.Status == vz.VRX.OPTIMAL
        m.getJSONSolution()
        m.dispose()
    return (time.perf_counter() - t) / JOBS


def submit_all(env):
    ids = []
    for k in range(JOBS):
        m = small_model(env, k)
        ids.append(m.optimizeBatch())
        m.dispose()
    return ids


def hold_slots(store):
    """Locks every slot of the local store (the library then starts no
    worker); the open files, to be closed to let go."""
    (store / "slots").mkdir(parents=True, exist_ok=True, mode=0o700)
    held = []
    for k in range(os.cpu_count()):
        f = open(os.open(store / "slots" / str(k), os.O_RDWR | os.O_CREAT, 0o600), "rb")
        fcntl.flock(f, fcntl.LOCK_EX)
        held.append(f)
    return held


def drain(workers, argv, env_extra, done, pause):
    """Starts `workers` workers and waits until done() counts every job
    (asked every `pause` seconds, so that asking costs the workers little);
    the wall time."""
    t = time.perf_counter()
    procs = [subprocess.Popen(argv, env=dict(os.environ, **env_extra)) for _ in range(workers)]
    while done() < JOBS:
        time.sleep(pause)
    wall = time.perf_counter() - t
    for p in procs:
        p.wait(120)
    return wall


def local_round(workers):
    with tempfile.TemporaryDirectory() as tmp:
        store = pathlib.Path(tmp) / "store"
        store.mkdir(mode=0o700)
        held = hold_slots(store)
        env = vz.Env(params={"CSManager": str(store), "OutputFlag": 0})
        ids = submit_all(env)
        for f in held:
            f.close()

        pending = list(ids)

        def done():
            # jobs are taken oldest first: reads up to the first one not done
            while pending:
                try:
                    if not (store / "jobs" / pending[0] / "state").read_bytes().startswith(
                            b"status 5\n"):
                        break
                except OSError:
                    break
                pending.pop(0)
            return JOBS - len(pending)
        wall = drain(workers, [str(EXE), str(store)], {}, done, 0.005)
        env.dispose()
        return wall


def pg_round(server, workers):
    uri = server.socket_uri(server.new_database())
    env = vz.Env(params={"CSManager": uri, "OutputFlag": 0})
    submit_all(env)
    env.dispose()

    def done():
        return int(sql(uri, "SELECT count(*) FROM velrix_jobs WHERE status = 5")[0][0])
    # a new connection (a server process) each time: asked 20 times a second
    wall = drain(workers, [str(EXE), "--idle", "0.3", "-"], {"VELRIX_BATCH_SERVICE": uri}, done,
                 0.05)
    (once,), = sql(uri, "SELECT count(*) FROM velrix_jobs WHERE claims = 1 AND status = 5")
    assert int(once) == JOBS
    return wall


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:CPUS])
    print(f"CPUs {sorted(os.sched_getaffinity(0))}, load average "
          + " ".join(f"{x:.1f}" for x in os.getloadavg()))
    env = vz.Env(params={"OutputFlag": 0, "Threads": 1})
    one = statistics.median(direct(env) for _ in range(rounds))
    env.dispose()
    env = vz.Env(params={"OutputFlag": 0})
    per = statistics.median(direct(env) for _ in range(rounds))
    env.dispose()
    print(f"direct, 1 process: {1 / per:.0f} jobs/s ({per * 1e3:.2f} ms a job); "
          f"with Threads 1: {1 / one:.0f} jobs/s ({one * 1e3:.2f} ms a job)")
    server = PgServer()
    try:
        for name, run in (("local store", local_round),
                          ("PostgreSQL", lambda w: pg_round(server, w))):
            for workers in (1, 4):
                wall = statistics.median(run(workers) for _ in range(rounds))
                over = workers * wall / JOBS - per
                print(f"{name}, {workers} worker(s): {JOBS / wall:.0f} jobs/s "
                      f"({per * JOBS / wall:.2f} x direct); overhead per job in a worker "
                      f"{over * 1e3:.2f} ms")
    finally:
        server.close()
    print("load average " + " ".join(f"{x:.1f}" for x in os.getloadavg()))


if __name__ == "__main__":
    main()
