"""A job service under load with faults: 1,000 small jobs (the drain
bench's LPs, MIPs and QPs) submitted by 3 client processes and solved by 4
workers, once without faults and once with a worker killed (SIGKILL) every
50 ms and replaced.  Workers hold a 1 s lease (a killed run goes back to the
queue after it) and jobs may lose 20 runs.  The objective value of every
job must equal that of the same model solved in this process; jobs/s
printed next to the run without faults.

PostgreSQL (the default): the server is also restarted twice while jobs
flow; checked at the end that every submitted job is COMPLETED with its
final state stored once (one solution row, `solved_by` set).

The local store (--local): every process on the same 4 CPUs, so the store
has 4 worker slots; the bench starts 4 workers, the clients start more
when a slot is free (a killed worker's), and the killer picks any running
worker of the store.  Checked at the end: every job COMPLETED, the store
holds exactly the 1,000 submitted jobs, its queue is empty and no prepared
final state or solution of a lost run is left beside a job's state.

    python bench/batch_fault_load.py [--local]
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


def submitted_ids(clients):
    """The job IDs the client processes printed, by job number, once all
    of them have ended."""
    ids = {}
    for c in clients:
        out, _ = c.communicate()
        assert c.returncode == 0
        for k, i in (line.split() for line in out.splitlines()):
            ids[int(k)] = i
    assert len(ids) == JOBS
    return ids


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
    ids = submitted_ids(clients)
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


def local_workers(store):
    """The process IDs of the running workers of the local store."""
    out = []
    for pid in os.listdir("/proc"):
        try:
            argv = pathlib.Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        # the library starts its workers as "velrix-batchworker STORE"
        if (len(argv) >= 2 and os.path.basename(argv[0]) == EXE.name.encode()
                and argv[-2] == str(store).encode()):
            out.append(int(pid))
    return out


def local_state(folder):
    """A job folder's state fields and its solution's JSON text (inline, or
    solution.json), or None while unreadable."""
    try:
        text = (folder / "state").read_text()
    except OSError:
        return None
    head, sep, rest = text.partition("\nsolution ")
    state = dict(line.split(" ", 1) for line in head.splitlines())
    if sep:
        data = rest.split("\n", 1)[1]
    else:
        try:
            data = (folder / "solution.json").read_text()
        except OSError:
            data = None
    return state, data


def run_local(tmp, faults):
    store = pathlib.Path(tmp) / ("faults" if faults else "plain")
    store.mkdir(mode=0o700)
    env = dict(os.environ, **SETTINGS)
    procs = [subprocess.Popen([str(EXE), str(store)], env=env, stderr=subprocess.DEVNULL)
             for _ in range(WORKERS)]
    kills, stop = [0], threading.Event()
    per = JOBS // CLIENTS
    t0 = time.perf_counter()
    clients = [subprocess.Popen([sys.executable, "-c", CLIENT, str(store), str(c * per),
                                 str(per if c < CLIENTS - 1 else JOBS - c * per)],
                                stdout=subprocess.PIPE, text=True, env=env)
               for c in range(CLIENTS)]

    def faulty():
        while not stop.is_set():
            running = local_workers(store)
            if running:
                try:
                    os.kill(random.choice(running), signal.SIGKILL)
                    kills[0] += 1
                except ProcessLookupError:
                    pass
            # a replacement (it ends at once when no slot is free)
            procs.append(subprocess.Popen([str(EXE), str(store)], env=env,
                                          stderr=subprocess.DEVNULL))
            time.sleep(0.05)
    killer = threading.Thread(target=faulty) if faults else None
    if killer:
        killer.start()
    ids = submitted_ids(clients)
    pending = set(ids.values())
    while pending:
        for i in list(pending):
            got = local_state(store / "jobs" / i)
            if got and got[0]["status"] in ("3", "4", "5"):
                pending.discard(i)
        time.sleep(0.02)
    wall = time.perf_counter() - t0
    stop.set()
    if killer:
        killer.join()
    for pid in local_workers(store):
        os.kill(pid, signal.SIGTERM)
    for p in procs:
        p.wait(60)
    return store, ids, wall, kills[0]


def check_local(store, ids, expected):
    folders = {f.name: f for f in (store / "jobs").iterdir()}
    assert sorted(folders) == sorted(ids.values()), "jobs submitted twice or lost"
    assert not os.listdir(store / "queue")
    lost = 0
    for k, i in ids.items():
        state, data = local_state(folders[i])
        assert state["status"] == "5" and state["taken"] == "0", (k, state)
        left = [f.name for f in folders[i].iterdir()
                if f.name.startswith(("state.", "solution.json."))]
        assert not left, (k, left)  # a lost run's prepared result goes when it is settled
        info = json.loads(data)["SolutionInfo"]
        assert abs(info["ObjVal"] - expected[k]) <= 1e-6 * max(1.0, abs(expected[k])), k
        lost += int(state["attempts"])
    return lost


def main_local():
    import tempfile
    os.sched_setaffinity(0, sorted(os.sched_getaffinity(0))[:4])
    expected = expected_solutions()
    with tempfile.TemporaryDirectory() as tmp:
        for faults in (False, True):
            store, ids, wall, kills = run_local(tmp, faults)
            lost = check_local(store, ids, expected)
            what = f"with {kills} workers killed" if faults else "without faults"
            print(f"local store, {what}: {JOBS} jobs COMPLETED once each with the optimal "
                  f"objective in {wall:.2f} s = {JOBS / wall:.0f} jobs/s; {lost} lost runs "
                  f"counted in the jobs' attempts")


def main():
    if "--local" in sys.argv[1:]:
        return main_local()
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
