#!/usr/bin/env python3
"""Fuzzes the file readers.

Mutates the seed files of tests/libvelrix/seeds/ (model files, data files,
parameter files; sometimes packed with gzip or bzip2, sometimes packed and
then damaged, sometimes given another kind's suffix) and reads each mutant
through the module in a worker process: vivazade.read for model files,
Model.read for the others.  A model that reads is written as MPS and as LP
and read back, and must come back with the same counts of elements.

A failure is a read that takes longer than --timeout seconds, a worker whose
resident memory passes --memory-mib, a worker that dies (a crash, a
sanitizer's report), an exception other than VelrixError, or a round trip
that changes the model.  Each failing file is kept in --keep.  The run stops
by itself after SECONDS, prints its seed and counts, and exits with 1 when
anything failed (2 when it could not start).

    python tools/fuzz_readers.py SECONDS [--seed N] [--timeout S] [--memory-mib M] [--keep DIR]
"""
import argparse
import bz2
import gzip
import json
import pathlib
import random
import shutil
import sys
import tempfile
import time

from fuzzworker import Worker, answer_stream

SCRIPT = pathlib.Path(__file__).resolve()
ROOT = SCRIPT.parent.parent
SEEDS = ROOT / "tests" / "libvelrix" / "seeds"
MODEL_KINDS = ("lp", "mps", "rlp", "rew")
BASE_MODEL = "scenarios.lp"  # data files name its columns and rows

BYTES = [b"\0", b"\n", b"\r", b"\t", b" ", b"-", b"+", b":", b"[", b"]", b"^", b"*", b"/", b"<",
         b">", b"=", b"\\", b"#", b"%", b"'", b"\x80", b"\xff", b"e", b".", b"$"]
TOKENS = [b"inf", b"-inf", b"+Infinity", b"1e309", b"-1e309", b"1e-400", b"nan", b"0x1p3",
          b"2147483647", b"2147483648", b"-2147483649", b"99999999999999999999", b"1e100",
          b"-1e100", b"0", b"-0", b"-", b"S1::", b"S2::", b"->", b"[", b"]", b"^ 2", b"/ 2",
          b"'MARKER'", b"'INTORG'", b"'INTEND'", b"free", b"%zz", b"%00", b"Subject To",
          b"Bounds", b"Generals", b"Binaries", b"SOS", b"End", b"ROWS", b"COLUMNS", b"RHS",
          b"RANGES", b"BOUNDS", b"QUADOBJ", b"QCMATRIX", b"ENDATA", b"GenConstrs", b"MultiObj",
          b"PWLObj", b"Scenarios", b"GENCONS", b"OBJECTIVES", b"PWLOBJ", b"SCENARIOS", b"NAME",
          b"XU", b"LL", b"Var", b"Constr", b"INDICATOR", b"MAX", b"POW"]


# ---- the worker: reads the files it is given, one path per line ----------

def worker():
    out = answer_stream()  # whatever else is printed goes to the worker's log
    import vivazade as vz
    env = vz.Env(params={"OutputFlag": 0})
    base = vz.read(str(SEEDS / BASE_MODEL), env)
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="fuzz-worker-"))

    def counts(m):
        return [m.NumVars, m.NumConstrs, m.NumQConstrs, m.NumSOS, m.NumGenConstrs]

    def read(path):
        if not is_model(path):
            base.read(path)
            return "read"
        m = vz.read(path, env)
        try:
            want = counts(m)
            for kind in ("mps", "lp"):
                again = scratch / f"again.{kind}"
                m.write(str(again))
                back = vz.read(str(again), env)
                got = counts(back)
                back.dispose()
                if got != want:
                    return f"round trip through .{kind} changed the counts {want} to {got}"
        finally:
            m.dispose()
        return "read"

    out.write("ready\n")
    for line in sys.stdin:
        path = line.rstrip("\n")
        try:
            result = {"outcome": "ok", "detail": read(path)}
            if result["detail"] != "read":
                result["outcome"] = "unexpected"
        except vz.VelrixError as e:
            ok = isinstance(e.message, str) and e.message != ""
            result = {"outcome": "refused" if ok else "unexpected",
                      "detail": f"VelrixError {e.errno}: {e.message!r}"}
        except Exception as e:  # noqa: BLE001  anything else is what we look for
            result = {"outcome": "unexpected", "detail": f"{type(e).__name__}: {e}"}
        out.write(json.dumps(result) + "\n")
    shutil.rmtree(scratch, ignore_errors=True)


def is_model(path):
    name = path.lower()
    for packing in (".gz", ".bz2"):
        if name.endswith(packing):
            name = name[: -len(packing)]
    return name.rsplit(".", 1)[-1] in MODEL_KINDS


# ---- mutations ------------------------------------------------------------

def mutate(rnd, data, seeds):
    data = bytearray(data)
    for _ in range(rnd.randint(1, 6)):
        pos = rnd.randrange(len(data) + 1)
        op = rnd.randrange(10)
        if op == 0 and data:  # flip a bit
            p = min(pos, len(data) - 1)
            data[p] ^= 1 << rnd.randrange(8)
        elif op == 1 and data:
            p = min(pos, len(data) - 1)
            data[p:p + 1] = rnd.choice(BYTES)
        elif op == 2:
            data[pos:pos] = rnd.choice(BYTES)
        elif op == 3:
            data[pos:pos] = b" " + rnd.choice(TOKENS) + b" "
        elif op == 4:  # delete a range
            del data[pos:pos + rnd.randint(1, 40)]
        elif op == 5:  # repeat a range, sometimes many times
            piece = bytes(data[pos:pos + rnd.randint(1, 80)])
            data[pos:pos] = piece * rnd.choice((1, 2, 10, 1000))
        elif op == 6:  # swap two lines
            lines = bytes(data).split(b"\n")
            i, j = rnd.randrange(len(lines)), rnd.randrange(len(lines))
            lines[i], lines[j] = lines[j], lines[i]
            data = bytearray(b"\n".join(lines))
        elif op == 7:  # a line of another seed
            other = rnd.choice(seeds)[1].split(b"\n")
            data[pos:pos] = rnd.choice(other) + b"\n"
        elif op == 8:
            del data[pos:]
        else:  # a number replaced
            digits = [k for k, c in enumerate(data) if 48 <= c <= 57]
            if digits:
                k = rnd.choice(digits)
                e = k
                while e < len(data) and data[e] in b"0123456789.e+-":
                    e += 1
                data[k:e] = rnd.choice(TOKENS[:16])
    return bytes(data)


def mutant(rnd, seeds, folder, n):
    """A mutated file in folder; its path."""
    name, text = rnd.choice(seeds)
    kind = name.split(".", 1)[1]
    if rnd.random() < 0.05:  # read as another kind
        kind = rnd.choice([s[0].split(".", 1)[1] for s in seeds] + list(MODEL_KINDS))
    data = mutate(rnd, text, seeds)
    r = rnd.random()
    if r < 0.15:
        kind, data = kind + ".gz", gzip.compress(data, 1)
    elif r < 0.25:
        kind, data = kind + ".bz2", bz2.compress(data)
    if kind.endswith(("gz", "bz2")) and rnd.random() < 0.3:  # damaged after packing
        data = bytearray(data)
        for _ in range(rnd.randint(1, 4)):
            data[rnd.randrange(len(data))] = rnd.randrange(256)
        data = bytes(data)
    path = folder / f"m{n}.{kind}"
    path.write_bytes(data)
    return path


# ---- the driver -----------------------------------------------------------

def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("seconds", type=float, nargs="?", help="how long to run")
    ap.add_argument("--seed", type=int, default=None)
    ap.add_argument("--timeout", type=float, default=10.0, help="seconds per file")
    ap.add_argument("--memory-mib", type=float, default=2048.0)
    ap.add_argument("--keep", default="fuzz-readers-failures", help="folder for failing files")
    ap.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.worker:
        return worker()
    if args.seconds is None:
        ap.error("SECONDS is required")
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(2**32)
    print(f"fuzz_readers: seed {seed}, {args.seconds:g} s", flush=True)
    rnd = random.Random(seed)
    seeds = sorted((p.name, p.read_bytes()) for p in SEEDS.iterdir() if p.is_file())
    counts = {"read": 0, "refused": 0, "failed": 0}
    keep = pathlib.Path(args.keep)
    deadline = time.monotonic() + args.seconds
    with tempfile.TemporaryDirectory(prefix="fuzz-readers-") as tmp:
        folder = pathlib.Path(tmp)
        serial = 0
        w = Worker(SCRIPT, folder, serial)
        why = w.started(args.memory_mib)
        if why:
            print(f"fuzz_readers: the worker did not start: {why}", file=sys.stderr)
            print(w.log_tail(), file=sys.stderr)
            return 2
        n = 0
        while time.monotonic() < deadline:
            path = mutant(rnd, seeds, folder, n)
            n += 1
            w.send(str(path))
            line, why = w.answer(args.timeout, args.memory_mib)
            result = json.loads(line) if line else {"outcome": "failed", "detail": why}
            if result["outcome"] == "ok":
                counts["read"] += 1
            elif result["outcome"] == "refused":
                counts["refused"] += 1
            else:
                counts["failed"] += 1
                keep.mkdir(parents=True, exist_ok=True)
                shutil.copy(path, keep / path.name)
                print(f"FAILED {keep / path.name}: {result['detail']}", flush=True)
                if line is None:
                    w.stop()
                    tail = w.log_tail()
                    if tail:
                        print(tail, flush=True)
                    serial += 1
                    w = Worker(SCRIPT, folder, serial)
                    if w.started(args.memory_mib):
                        print("fuzz_readers: the worker did not restart", file=sys.stderr)
                        return 2
            path.unlink()
        status = w.finish()
        if status != 0:
            counts["failed"] += 1
            print(f"FAILED the last worker ended with status {status}", flush=True)
            print(w.log_tail(), flush=True)
    print(f"fuzz_readers: seed {seed}: {n} files, {counts['read']} read, "
          f"{counts['refused']} refused, {counts['failed']} failed", flush=True)
    return 1 if counts["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
