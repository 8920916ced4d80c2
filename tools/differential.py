"""Long runs of the differential test: N random models, spread evenly over
the classes, each solved by vivazade and by SCIP and compared.

    python tools/differential.py N SEED [--out DIR] [--workers K] [--shrink] [--progress K]
                                 [--minutes M] [--classes A,B,...]
    python tools/differential.py --recheck LIST [--out DIR] [--workers K]

Prints a per-class table of agreements and disagreements and writes each
disagreeing model (vivazade's .lp and .mps, and a text with both answers)
under DIR, and its class, seed and index as a line of DIR/disagree.list.
With --recheck, the models are those of such a list (lines CLASS SEED
INDEX), each with its verdict printed. A model the harness itself fails
on is undecided, its cause printed at once. With --shrink, each
disagreement is also cut down to a smallest model that still disagrees
the same way, and tried with presolve off and with integer bounds rounded
inward; the smallest of each kind is printed.
"""
import argparse
import collections
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "differential"))
import diffcheck  # noqa: E402
import randmodel  # noqa: E402
import diffshrink  # noqa: E402

VERDICTS = ("agree", "disagree", "scip_error", "undecided")


def tasks(n, seed, classes=randmodel.CLASSES):
    k = len(classes)
    return ((classes[i % k], seed, i // k) for i in range(n))


def listed(path):
    """The (class, seed, index) of each line of a disagree.list."""
    with open(path) as f:
        return [(cls, int(seed), int(index))
                for cls, seed, index in (line.split()[:3] for line in f if line.strip())]


def table(counts):
    lines = [f"{'class':<9}" + "".join(f"{v:>12}" for v in ("models",) + VERDICTS)]
    for cls in randmodel.CLASSES + randmodel.EXTRA_CLASSES + ("all",):
        row = counts[cls]
        cells = "".join(f"{row[v]:>12}" for v in VERDICTS)
        lines.append(f"{cls:<9}{sum(row.values()):>12}{cells}")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("n", type=int, nargs="?")
    ap.add_argument("seed", type=int, nargs="?")
    ap.add_argument("--recheck", metavar="LIST",
                    help="the models of a disagree.list in place of N drawn ones")
    ap.add_argument("--out", default="differential-out")
    ap.add_argument("--workers", type=int, default=os.cpu_count())
    ap.add_argument("--shrink", action="store_true")
    ap.add_argument("--progress", type=int, default=0, metavar="K",
                    help="a line of counts on stderr every K models")
    ap.add_argument("--minutes", type=float, default=None,
                    help="start no new model after M minutes; the table counts the models done")
    ap.add_argument("--classes", default=None, metavar="A,B,...",
                    help="draw from these classes only (e.g. GENC), in place of every class")
    args = ap.parse_args()
    if args.recheck:
        todo = listed(args.recheck)
        args.n, args.seed = len(todo), "of " + args.recheck
    elif args.n is None or args.seed is None:
        ap.error("N and SEED, or --recheck LIST")
    else:
        classes = randmodel.CLASSES
        if args.classes:
            classes = tuple(args.classes.split(","))
            unknown = [c for c in classes if c not in randmodel.CLASSES + randmodel.EXTRA_CLASSES]
            if unknown:
                ap.error("unknown class " + ", ".join(unknown))
        todo = tasks(args.n, args.seed, classes)
    os.makedirs(args.out, exist_ok=True)
    disagreeing = open(os.path.join(args.out, "disagree.list"), "w")

    start = time.monotonic()
    deadline = None if args.minutes is None else start + 60.0 * args.minutes
    counts = collections.defaultdict(collections.Counter)
    causes = collections.Counter()
    odd = []
    with diffcheck.Workers(args.workers) as workers:
        for r in diffcheck.run(workers, todo, deadline):
            counts[r.cls][r.verdict] += 1
            counts["all"][r.verdict] += 1
            if args.recheck or r.cause.startswith(diffcheck.HARNESS_ERROR):
                print(f"{r.cls} {r.seed} {r.index}: {r.verdict}"
                      + (f" ({r.cause})" if r.cause else ""), file=sys.stderr, flush=True)
            if r.verdict == "disagree":
                print(r.cls, r.seed, r.index, file=disagreeing, flush=True)
            if r.verdict != "agree":
                causes[(r.cls, r.verdict, r.cause)] += 1
                odd.append(r)
                if r.verdict != "undecided":
                    # written at once, so that a long run cut short keeps them
                    stem = f"{r.cls}-{r.seed}-{r.index}-{r.verdict}"
                    diffcheck.write_model(r.spec(), os.path.join(args.out, r.verdict), stem,
                                          r.answers())
            done = sum(counts["all"].values())
            if args.progress and done % args.progress == 0:
                print(f"{done} models, {time.monotonic() - start:.0f} s: "
                      + ", ".join(f"{counts['all'][v]} {v}" for v in VERDICTS),
                      file=sys.stderr, flush=True)
    print(f"seed {args.seed}, {sum(counts['all'].values())} of {args.n} models, "
          f"{time.monotonic() - start:.0f} s\n")
    print(table(counts))
    print("\nby cause:")
    for (cls, verdict, cause), k in sorted(causes.items()):
        print(f"  {cls:<9}{verdict:<11}{k:>6}  {cause}")
    disagreeing.close()
    print(f"\nmodels written under {args.out}/, the disagreeing ones listed in "
          f"{args.out}/disagree.list")
    if args.shrink:
        diffshrink.report([r for r in odd if r.verdict != "undecided"], args.workers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
