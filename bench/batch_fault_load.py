"""The PostgreSQL job service under load with faults: 1,000 small jobs (the
drain bench's LPs, MIPs and QPs) submitted by 3 client processes and solved
by 4 workers, once without faults and once with a worker killed (SIGKILL)
every 50 ms and replaced, and the server restarted twice while jobs flow.
Workers hold a 1 s lease (a killed run goes back to the queue after it)
and jobs may lose 20 runs.  Checked at the end: every submitted job is
COMPLETED, its final state stored once (one solution row, `solved_by` set),
and the objective value of every job equals that of the same model solved
in this process.  jobs/s printed next to the run without faults.

    python bench/batch_fault_load.py
"""
import json
import os
import pathlib
import random
import signal
import subprocess
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "tests" / "libvelrix"))
sys.path.insert(0, str(HERE))

import vivazade as vz  # noqa: E402
from batch_drain_bench import EXE, small_model  # noqa: E402
from pgserver import PgServer, sql  # noqa: E402

JOBS, CLIENTS, WORKERS = 1000, 3, 4
SETTINGS = {"VELRIX_BATCH_LEASE": "1", "VELRIX_BATCH_ATTEMPTS": "20"}

CLIENT = f"""
import sys, time
sys.path.insert(0, {str(HERE)!r})
import vivazade as vz
from batch_drain_bench import small_model
env = vz.Env(params={{"CSManager": sys.argv[1], "OutputFlag": 0}})
first, count = int(sys.argv[2]), int(sys.argv[3])
for k in range(first, first + count):
    m = small_model(env, k)
    while True:
        try:
            print(k, m.optimizeBatch(), flush=True)
            break
        except vz.VelrixError:  # the server is down: submitted again once it is back
            time.sleep(0.05)
    m.dispose()
"""


def expected_solutions():
    """The optimal objective value of every job, solved in this process."""
    env = vz.Env(params={"OutputFlag": 0})
    out = []
    for k in range(JOBS):
        m = small_model(env, k)
        m.optimize()
        assert m.Status == vz.VRX.OPTIMAL
        out.append(m.ObjVal)
        m.dispose()
    env.dispose()
    return out


class Workers:
    """WORKERS workers kept running; kill() replaces one at random."""

    def __init__(self, uri):
        self.env = dict(os.environ, VELRIX_BATCH_SERVICE=uri, **SETTINGS)
        self.procs = [self._start() for _ in range(WORKERS)]
        self.kills = 0

    def _start(self):
        return subprocess.Popen([str(EXE), "-"], env=self.env, stderr=subprocess.DEVNULL)

    def kill(self):
        k = random.randrange(WORKERS)
        self.procs[k].send_signal(signal.SIGKILL)
        self.procs[k].wait()
        self.procs[k] = self._start()
        self.kills += 1

    def stop(self):
        for p in self.procs:
            p.send_signal(signal.SIGTERM)
        for p in self.procs:
            p.wait(60)


def run(server, faults):
    uri = server.socket_uri(server.new_database())
    sql(uri, "SELECT 1")
    workers = Workers(uri)
    per = JOBS // CLIENTS
    t0 = time.perf_counter()
    clients = [subprocess.Popen([sys.executable, "-c", CLIENT, uri, str(c * per),
                                 str(per if c < CLIENTS - 1 else JOBS - c * per)],
                                stdout=subprocess.PIPE, text=True, env=dict(os.environ, **SETTINGS))
               for c in range(CLIENTS)]
    restarts, stop = [], threading.Event()

    def faulty():
        while not stop.is_set():
            workers.kill()
            time.sleep(0.05)
            if len(restarts) < 2 and time.perf_counter() - t0 > 2.0 + 3.0 * len(restarts):
                server.restart(down=0.3)
                restarts.append(time.perf_counter() - t0)
    killer = threading.Thread(target=faulty) if faults else None
    if killer:
        killer.start()
    ids = {}
    for c in clients:
        out, _ = c.communicate()
        assert c.returncode == 0
        for k, i in (line.split() for line in out.splitlines()):
            ids[int(k)] = i
    assert len(ids) == JOBS
    while True:
        try:
            done = int(sql(uri, "SELECT count(*) FROM velrix_jobs WHERE status IN (3, 4, 5)")[0][0])
        except RuntimeError:  # the server restarting
            done = 0
        if done >= JOBS:
            break
        time.sleep(0.02)
    wall = time.perf_counter() - t0
    stop.set()
    if killer:
        killer.join()
    workers.stop()
    return uri, ids, wall, workers.kills, restarts


def check(uri, ids, expected):
    rows = sql(uri, "SELECT j.id, j.status, j.claims, j.solved_by IS NOT NULL, s.data"
               " FROM velrix_jobs j LEFT JOIN velrix_solutions s USING (id)", binary=False)
    by_id = {r[0].decode(): r for r in rows}
    claims = 0
    for k, i in ids.items():
        _, status, taken, solved, data = by_id[i]
        assert status == b"5" and solved == b"t", (k, status)
        info = json.loads(bytes.fromhex(data[2:].decode()))["SolutionInfo"]
        assert abs(info["ObjVal"] - expected[k]) <= 1e-6 * max(1.0, abs(expected[k])), k
        claims += int(taken)
    return len(rows), claims


def main():
    expected = expected_solutions()
    server = PgServer()
    try:
        for faults in (False, True):
            uri, ids, wall, kills, restarts = run(server, faults)
            rows, claims = check(uri, ids, expected)
            what = (f"with {kills} workers killed and the server restarted at "
                    + ", ".join(f"{t:.1f} s" for t in restarts)) if faults else "without faults"
            print(f"{what}: {JOBS} jobs COMPLETED once each with the optimal objective in "
                  f"{wall:.2f} s = {JOBS / wall:.0f} jobs/s; {rows} rows in the job table, "
                  f"{claims} claims")
    finally:
        server.close()


if __name__ == "__main__":
    main()
