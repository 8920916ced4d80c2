"""The watched worker process the fuzz scripts share.

A fuzz script starts itself again with --worker (and any further
arguments); the worker reads one text line per request on its standard
input and answers one line per request on its standard output, its first
line being "ready".  Everything else the worker prints, a
sanitizer's report among it, goes to its log file.  The worker inherits
the environment, so under the sanitizer build it runs with the same
preloads (LD_PRELOAD, ASAN_OPTIONS, PYTHONMALLOC) as the script.

The driver side watches each answer for a time bound and the worker's
resident memory, and tells a worker that died (a crash, a sanitizer's
report) from one that answered.
"""
import collections
import json
import os
import select
import subprocess
import sys
import time

# The first line of a report that ends a worker, the sanitizers' first.
REPORT_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "Fatal Python error")


def answer_stream():
    """In the worker: a line-buffered text stream on the real standard
    output for the answers; file descriptor 1 then points at the log
    (standard error), so that nothing else printed can be taken for an
    answer."""
    out = os.fdopen(os.dup(1), "w", buffering=1)
    os.dup2(2, 1)
    return out


def serve(answer):
    """In the worker: a started environment with its output off, "ready",
    then per request line of whole numbers answer(numbers, env) as a JSON
    line."""
    import vivazade as vz
    out = answer_stream()
    env = vz.Env(empty=True)
    env.setParam("OutputFlag", 0)
    env.start()
    out.write("ready\n")
    for line in sys.stdin:
        out.write(json.dumps(answer(list(map(int, line.split())), env)) + "\n")


class Worker:
    def __init__(self, script, folder, serial, args=()):
        self.log = folder / f"worker{serial}.log"
        with self.log.open("wb") as log:
            self.proc = subprocess.Popen(
                [sys.executable, str(script), "--worker", *args],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=log, cwd=folder,
                text=True, bufsize=1)

    def rss_mib(self):
        try:
            with open(f"/proc/{self.proc.pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1]) / 1024
        except OSError:
            pass
        return 0.0

    def send(self, line):
        """Sends one request line; False when the worker no longer reads."""
        try:
            self.proc.stdin.write(line + "\n")
            self.proc.stdin.flush()
            return True
        except (BrokenPipeError, OSError):
            return False

    def answer(self, timeout, memory_mib):
        """The worker's next line, or why there is none."""
        end = time.monotonic() + timeout
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return None, f"no answer within {timeout:g} s"
            ready, _, _ = select.select([self.proc.stdout], [], [], min(left, 0.05))
            if ready:
                line = self.proc.stdout.readline()
                if line:
                    return line, None
                code = self.proc.wait()
                return None, f"the worker died (exit status {code}); see {self.log.name}"
            if self.rss_mib() > memory_mib:
                return None, f"the worker's memory passed {memory_mib:g} MiB"

    def started(self, memory_mib, timeout=120):
        """Waits for the worker's "ready"; None when it came, else why not."""
        line, why = self.answer(timeout, memory_mib)
        if line == "ready\n":
            return None
        return why or f"unexpected first line {line!r}"

    def log_tail(self, size=4000):
        try:
            return self.log.read_text(errors="replace")[-size:]
        except OSError:
            return ""

    def report(self, frames=10, size=1500):
        """What the log says of the worker's end: the head of a sanitizer's
        or the interpreter's fatal report (its first stack frames and its
        summary) when there is one, else the log's last characters."""
        text = self.log_tail(1 << 20)
        lines = text.splitlines()
        for mark in REPORT_MARKS:
            for i, line in enumerate(lines):
                if mark in line:
                    head = lines[i:i + 3 + frames]
                    head += [ln for ln in lines[i + 3 + frames:] if ln.startswith("SUMMARY:")]
                    return "\n".join(head)
        return text[-size:]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()

    def finish(self):
        """The worker's exit status once its input ends (a report at exit
        shows here); None when it does not end."""
        try:
            self.proc.stdin.close()
        except (BrokenPipeError, OSError):
            pass
        try:
            return self.proc.wait(60)
        except subprocess.TimeoutExpired:
            self.stop()
            return None


def run_jobs(script, folder, jobs, workers, args, bound, request, lost):
    """Each job answered by a pool of `workers` workers of `script` (started
    with `args`), a job per request line (`request(job)`), in the order of
    `jobs`: the worker's JSON answer, or `lost(job, why)` for a job whose
    worker gave none within `bound` seconds or died (a fresh worker takes
    its place)."""
    todo = collections.deque(jobs)
    results = {}
    live = {}  # worker -> (job, when it was sent)
    serial = 0

    def start():
        nonlocal serial
        serial += 1
        w = Worker(script, folder, serial, args)
        if (why := w.started(4096)) is not None:
            raise SystemExit(f"a worker did not start: {why}\n{w.log_tail()}")
        return w

    def give(w):
        if todo:
            job = todo.popleft()
            live[w] = (job, time.monotonic())
            w.send(request(job))
        else:
            w.finish()

    for _ in range(min(workers, len(jobs))):
        give(start())
    while live:
        for w, (job, sent) in list(live.items()):
            line, why = w.answer(0.02, 4096)
            if line is None and why.startswith("no answer") and time.monotonic() - sent < bound:
                continue
            del live[w]
            if line is not None:
                results[job] = json.loads(line)
                give(w)
                continue
            w.stop()
            if why.startswith("no answer"):
                why = f"no answer within {bound:g} s"
            results[job] = lost(job, why)
            give(start())
    return [results[j] for j in jobs]
