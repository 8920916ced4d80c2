"""Long runs of the differential test: N random models, spread evenly over
the classes, each solved by vivazade and by SCIP and compared.

    python tools/differential.py N SEED [--out DIR] [--workers K] [--shrink] [--progress K]
                                 [--minutes M]

Prints a per-class table of agreements and disagreements and writes each
disagreeing model (vivazade's .lp and .mps, and a text with both answers)
under DIR. With --shrink, each disagreement is also cut down to a smallest
model that still disagrees the same way, and tried with presolve off and
with integer bounds rounded inward; the smallest of each kind is printed.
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


def tasks(n, seed):
    k = len(randmodel.CLASSES)
    return ((randmodel.CLASSES[i % k], seed, i // k) for i in range(n))


def table(counts):
    lines = [f"{'class':<9}" + "".join(f"{v:>12}" for v in ("models",) + VERDICTS)]
    for cls in randmodel.CLASSES + ("all",):
        row = counts[cls]
        cells = "".join(f"{row[v]:>12}" for v in VERDICTS)
        lines.append(f"{cls:<9}{sum(row.values()):>12}{cells}")
    return "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__,
                                 formatter_class=argparse.RawTextHelpFormatter)
    ap.add_argument("n", type=int)
    ap.add_argument("seed", type=int)
    ap.add_argument("--out", default="differential-out")
    ap.add_argument("--workers", type=int, default=os.cpu_count())
    ap.add_argument("--shrink", action="store_true")
    ap.add_argument("--progress", type=int, default=0, metavar="K",
                    help="a line of counts on stderr every K models")
    ap.add_argument("--minutes", type=float, default=None,
                    help="start no new model after M minutes; the table counts the models done")
    args = ap.parse_args()

    start = time.monotonic()
    deadline = None if args.minutes is None else start + 60.0 * args.minutes
    counts = collections.defaultdict(collections.Counter)
    causes = collections.Counter()
    odd = []
    with diffcheck.Workers(args.workers) as workers:
        for r in diffcheck.run(workers, tasks(args.n, args.seed), deadline):
            counts[r.cls][r.verdict] += 1
            counts["all"][r.verdict] += 1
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
    print(f"\nmodels written under {args.out}/")
    if args.shrink:
        diffshrink.report([r for r in odd if r.verdict != "undecided"], args.workers)
    return 0


if __name__ == "__main__":
    sys.exit(main())
