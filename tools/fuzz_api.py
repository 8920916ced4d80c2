#!/usr/bin/env python3
"""Fuzzes the Python API with random programs.

Each program is a run of random operations over the scalar API (models,
variables, linear and quadratic expressions, constraints of every kind,
objectives, attributes, remove/update/optimize with small limits,
feasibility relaxations, reset, copy, files written and read back,
disposal and use after it), the matrix API (matrix variables, matrix
expressions with numpy and scipy operands, matrix constraints, getA/getQ,
attribute arrays) and the general constraints (the addGenConstr* builders
and getters, max_/min_/abs_/and_/or_/norm, indicator `>>`), valid and
invalid arguments mixed.  The operations run one by one in a watched worker
process, each program in a namespace of its own; its first lines import
and make the environment, its last one frees everything it made.

Every operation is one line of Python, written to the program's journal
(and flushed) before the worker runs it, so the journal of a worker that
dies ends with the operation that killed it.  A journal is replayable on
its own: `--replay FILE` runs its lines in a fresh worker (`--upto N` only
its first N operations; operations are counted from the journal's first
line that is not a comment) and judges them as the fuzzer does.

What counts as a failure.  The API documents its failures as exceptions of
these classes, and an operation that raises one of them (or a subclass,
such as numpy's AxisError) is a refused operation after which the program
goes on:
  - VelrixError, with an int errno and a non-empty message text;
  - TypeError, ValueError, AttributeError, IndexError, KeyError,
    NotImplementedError, MemoryError;
  - OverflowError (integer conversions past 32 bits, a name outside ASCII
    given to addVars);
  - ZeroDivisionError with the text "float division" or "float division by
    zero" (a linear or matrix expression divided by zero);
  - AssertionError without text (the argument and consistency checks the
    API makes as assertions).
An exception that escapes a user's callback is documented to reach the
interpreter's unraisable hook under the name "vivazade.callbackstub" (or
"vivazade.logcallbackstub" for the log); that is no failure either.
A failure is:
  - any other exception (SystemError, RuntimeError, RecursionError,
    SystemExit, ...), or a VelrixError without its errno or message;
  - an AssertionError with text: the programs' own checks (after an update
    a model's element lists are as long as its counts say) fail so;
  - any other unraisable exception (for instance one raised while an
    object is freed);
  - a worker that dies (a crash, a sanitizer's report: the sanitizer build
    stops at the first one), or whose memory passes --memory-mib;
  - an operation that takes longer than --timeout seconds.
Each failing program's journal is kept in --keep (default
fuzz-api-failures/) and named in the report, with the command that replays
it.  The run stops by itself after SECONDS, prints its seed and counts, and
exits with 1 when anything failed (2 when it could not start).

    python tools/fuzz_api.py SECONDS [--seed N] [--max-ops N] [--timeout S] [--memory-mib M]
                             [--keep DIR] [--stats]
    python tools/fuzz_api.py --replay JOURNAL [--upto N] [--timeout S] [-v] [--shrink]

`--shrink` cuts a failing journal to fewest lines that still fail the same
way (a fresh worker for every try) and writes it beside the journal.
"""
import argparse
import json
import pathlib
import random
import shutil
import sys
import tempfile
import time

from fuzz_api_program import MATRIX_KINDS, PRELUDE, Program
from fuzzworker import Worker, answer_stream

SCRIPT = pathlib.Path(__file__).resolve()

# The last line of every program: everything it made freed, where the
# journal shows it.
END = "[globals().pop(k) for k in list(globals()) if not k.startswith('__')]; __import__('gc').collect()"

DOCUMENTED = (TypeError, ValueError, AttributeError, IndexError, KeyError, NotImplementedError,
              MemoryError, OverflowError)
CALLBACK_STUBS = ("vivazade.callbackstub", "vivazade.logcallbackstub")


def judged(e, velrix_error):
    """Why exception e is not a documented refusal; None when it is one."""
    if isinstance(e, velrix_error):
        if isinstance(e.errno, int) and isinstance(e.message, str) and e.message:
            return None
        return f"VelrixError {e.errno!r} with message {e.message!r}"
    if isinstance(e, DOCUMENTED):
        return None
    if isinstance(e, ZeroDivisionError) and str(e) in ("float division", "float division by zero"):
        return None
    if isinstance(e, AssertionError) and not e.args:
        return None
    return f"{type(e).__name__}: {e}"


# ---- the worker: runs the lines it is given in one namespace --------------

def worker():
    out = answer_stream()
    import faulthandler
    import os
    import warnings
    warnings.simplefilter("ignore")
    if "asan" not in os.environ.get("LD_PRELOAD", ""):  # the sanitizer reports crashes itself
        faulthandler.enable()  # the Python stack of a crash goes to the log
    import vivazade as vz
    unraisable = []

    def hook(u):
        if u.object not in CALLBACK_STUBS:
            unraisable.append(f"{type(u.exc_value).__name__}: {u.exc_value} "
                              f"({u.err_msg or 'Exception ignored in'}: {u.object!r:.80})")
    sys.unraisablehook = hook
    work = pathlib.Path("work").resolve()
    work.mkdir(exist_ok=True)
    os.chdir(work)
    ns = {}
    out.write("ready\n")
    for line in sys.stdin:
        req = json.loads(line)
        if "reset" in req:  # a new program: a fresh namespace and folder
            ns.clear()
            for f in work.iterdir():
                f.unlink()
            out.write(json.dumps({"outcome": "ok"}) + "\n")
            continue
        try:
            exec(compile(req["code"], "<op>", "exec"), ns)
            result = {"outcome": "ok"}
            target = req.get("target")
            if target and target in ns:
                result.update(describe(ns[target]))
        except BaseException as e:  # noqa: BLE001  judged here: what we look for
            why = judged(e, vz.VelrixError)
            result = ({"outcome": "refused", "detail": f"{type(e).__name__}: {e}"[:300]}
                      if why is None else {"outcome": "unexpected", "detail": why[:2000]})
        if unraisable:
            result = {"outcome": "unexpected",
                      "detail": "unraisable " + "; ".join(unraisable[:3])[:2000]}
            unraisable.clear()
        out.write(json.dumps(result) + "\n")


def describe(value):
    """The kind of a value the program keeps, as the generator needs it."""
    kind = type(value).__name__
    if type(value).__module__ == "builtins":
        return {}  # numbers, tuples, lists: not what the program keeps
    d = {"type": kind}
    if kind in MATRIX_KINDS or kind == "ndarray":
        d["shape"] = list(value.shape)
    elif kind == "tupledict":
        d["size"] = len(value)
    return d


# ---- the driver -------------------------------------------------------------

class Run:
    """The worker, restarted after it dies, and the op lines sent to it."""

    def __init__(self, folder, timeout, memory_mib):
        self.folder, self.timeout, self.memory_mib = folder, timeout, memory_mib
        self.serial = -1
        self.w = None

    def start(self):
        if self.w:
            self.w.stop()
        self.serial += 1
        self.w = Worker(SCRIPT, self.folder, self.serial)
        why = self.w.started(self.memory_mib)
        if why:
            raise RuntimeError(f"the worker did not start: {why}\n{self.w.log_tail()}")

    def request(self, req):
        """The worker's answer to one request: a dict with "outcome"."""
        line, why = None, "the worker no longer reads its input"
        if self.w.send(json.dumps(req)):
            line, why = self.w.answer(self.timeout, self.memory_mib)
        if line:
            return json.loads(line)
        self.w.stop()
        tail = self.w.report()
        log = self.w.log
        self.start()
        return {"outcome": "failed", "log": str(log),
                "detail": why + (f"; its log says:\n{tail}" if tail else "")}


def operations(path):
    """The operation lines of a journal (comments and blank lines skipped)."""
    return [ln for ln in pathlib.Path(path).read_text().splitlines()
            if ln.strip() and not ln.lstrip().startswith("#")]


def replay(args):
    ops = operations(args.replay)
    if args.upto is not None:
        ops = ops[:args.upto]
    with tempfile.TemporaryDirectory(prefix="fuzz-api-") as tmp:
        run = Run(pathlib.Path(tmp), args.timeout, args.memory_mib)
        run.start()
        failed = 0
        for n, code in enumerate(ops, 1):
            answer = run.request({"code": code})
            if args.verbose or answer["outcome"] not in ("ok", "refused"):
                print(f"{n}: {code}\n   -> {answer['outcome']}: {answer.get('detail', '')}",
                      flush=True)
            if answer["outcome"] not in ("ok", "refused"):
                failed += 1
                if answer["outcome"] == "failed":
                    break
        status = run.w.finish()
        if status != 0:
            failed += 1
            print(f"the worker ended with status {status}\n{run.w.log_tail()}", flush=True)
    print(f"fuzz_api: replayed {n if ops else 0} operations of {args.replay}: "
          f"{failed} failed", flush=True)
    return 1 if failed else 0


def signature(answer):
    """What kind of failure an answer reports: the outcome and the first
    words of its detail (the exception's class, or how the worker ended)."""
    detail = answer.get("detail", "")
    return answer["outcome"], detail.split(";")[0].split(":")[0].split(" (exit")[0]


def shrink(args):
    """The journal cut to fewest lines that still fail as it does, by
    dropping ever smaller runs of lines; written beside it as NAME.min.py."""
    ops = operations(args.replay)
    if args.upto is not None:
        ops = ops[:args.upto]
    with tempfile.TemporaryDirectory(prefix="fuzz-api-") as tmp:
        run = Run(pathlib.Path(tmp), args.timeout, args.memory_mib)

        def first_failure(lines):
            run.start()  # a fresh worker for every try
            for n, code in enumerate(lines, 1):
                answer = run.request({"code": code})
                if answer["outcome"] not in ("ok", "refused"):
                    return n, signature(answer)
            return None, None

        n, want = first_failure(ops)
        if want is None:
            print(f"fuzz_api: {args.replay} does not fail: nothing to shrink", flush=True)
            return 1
        ops = ops[:n]
        print(f"fuzz_api: shrinking {n} operations that fail with {want[0]}: {want[1]}",
              flush=True)
        chunk = max(1, len(ops) // 2)
        while chunk:
            i, before = 0, len(ops)
            while i < len(ops) - 1:  # the failing line itself stays
                trial = ops[:i] + ops[i + chunk:]
                got = first_failure(trial)
                if got[1] == want:
                    ops = trial[:got[0]]
                else:
                    i += chunk
            if chunk > 1 or len(ops) == before:  # single lines: again until none goes
                chunk //= 2
        run.w.stop()
    out = pathlib.Path(args.replay).with_suffix(".min.py")
    out.write_text(f"# {args.replay} shrunk: fails with {want[0]}: {want[1]}\n"
                   + "\n".join(ops) + "\n")
    print("\n".join(ops), flush=True)
    print(f"fuzz_api: {len(ops)} operations in {out}", flush=True)
    return 0


def fuzz(args):
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"fuzz_api: seed {seed}, {args.seconds:g} s", flush=True)
    rnd = random.Random(seed)
    keep = pathlib.Path(args.keep)
    counts = {"programs": 0, "ok": 0, "refused": 0, "failed": 0}
    stats, refusals = {}, {}
    deadline = time.monotonic() + args.seconds
    with tempfile.TemporaryDirectory(prefix="fuzz-api-") as tmp:
        folder = pathlib.Path(tmp)
        run = Run(folder, args.timeout, args.memory_mib)
        try:
            run.start()
        except RuntimeError as e:
            print(f"fuzz_api: {e}", file=sys.stderr)
            return 2
        total = 0
        while time.monotonic() < deadline and total < args.max_ops:
            number = counts["programs"]
            counts["programs"] += 1
            journal = folder / f"seed{seed}-program{number}.py"
            prog = Program(rnd)
            length = rnd.randint(20, 300)
            failures, logs = [], []

            def lines():
                """The program's lines (line, name bound, model, kind of operation)."""
                for code in PRELUDE:
                    yield code, None, None, "prelude"
                for _ in range(length):
                    if time.monotonic() >= deadline or total >= args.max_ops:
                        break
                    op = None
                    while op is None or op[0] is None:
                        fn = rnd.choices(prog.ops, prog.weights)[0]
                        op = fn()
                    yield (*op, fn.__name__[3:])
                yield END, None, None, "end"

            with journal.open("w") as out:
                out.write(f"# vivazade API fuzz: seed {seed}, program {number}\n")
                n = 0
                for code, target, model, kind in lines():
                    n += 1
                    total += 1
                    out.write(code + "\n")
                    out.flush()
                    answer = run.request({"code": code, "target": target})
                    outcome = answer["outcome"]
                    if outcome in ("ok", "refused"):
                        counts[outcome] += 1
                        stats.setdefault(kind, {"ok": 0, "refused": 0})[outcome] += 1
                        if outcome == "refused":
                            why = f"{kind}: {answer['detail'][:70]}"
                            refusals[why] = refusals.get(why, 0) + 1
                        if outcome == "ok":
                            prog.ran(code, model)
                            if target:
                                prog.keep(target, model, answer)
                        continue
                    failures.append(f"operation {n} ({code}): "
                                    f"{outcome}: {answer.get('detail', '')}")
                    if outcome == "failed":
                        logs.append(answer["log"])
                        break  # the worker is new: the program's objects are gone
            if failures:
                counts["failed"] += len(failures)
                keep.mkdir(parents=True, exist_ok=True)
                kept = keep / journal.name
                shutil.copy(journal, kept)
                for log in logs:  # the dead worker's output, beside the journal
                    shutil.copy(log, kept.with_suffix(".log"))
                for f in failures:
                    print(f"FAILED {kept}: {f}", flush=True)
                if logs:
                    print(f"  the dead worker's log: {kept.with_suffix('.log')}", flush=True)
                print(f"  replay: python {pathlib.Path(sys.argv[0])} --replay {kept} [--shrink]",
                      flush=True)
            journal.unlink()
            if run.request({"reset": True})["outcome"] != "ok":
                counts["failed"] += 1
                print("FAILED the worker died clearing its folder", flush=True)
        status = run.w.finish()
        if status != 0:
            counts["failed"] += 1
            print(f"FAILED the last worker ended with status {status}\n{run.w.log_tail()}",
                  flush=True)
    if args.stats:
        for kind, c in sorted(stats.items()):
            print(f"  {kind:20} {c['ok']:7} ran {c['refused']:7} refused")
        for why, c in sorted(refusals.items(), key=lambda kv: -kv[1])[:40]:
            print(f"  {c:7} {why}")
    print(f"fuzz_api: seed {seed}: {counts['programs']} programs, {counts['ok']} operations ran, "
          f"{counts['refused']} refused, {counts['failed']} failed", flush=True)
    return 1 if counts["failed"] else 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("seconds", type=float, nargs="?", help="how long to run")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--timeout", type=float, default=30.0, help="seconds per operation")
    ap.add_argument("--memory-mib", type=float, default=2048.0)
    ap.add_argument("--max-ops", type=int, default=2**62, metavar="N",
                    help="stop after N operations too (a run that repeats exactly)")
    ap.add_argument("--keep", default="fuzz-api-failures", help="folder for failing journals")
    ap.add_argument("--replay", metavar="JOURNAL", help="run a journal's operations instead")
    ap.add_argument("--upto", type=int, metavar="N", help="with --replay: only the first N")
    ap.add_argument("--stats", action="store_true",
                    help="also print per kind of operation how many ran and the commonest refusals")
    ap.add_argument("--shrink", action="store_true",
                    help="with --replay: cut the journal to fewest lines that fail the same way")
    ap.add_argument("-v", "--verbose", action="store_true", help="with --replay: every outcome")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        return worker()
    if args.replay:
        return shrink(args) if args.shrink else replay(args)
    if args.seconds is None:
        ap.error("SECONDS (or --replay JOURNAL) is required")
    return fuzz(args)


if __name__ == "__main__":
    sys.exit(main())
