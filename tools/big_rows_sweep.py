"""Random MIPs with row coefficients of 1e9 to 1e15 and a planted
whole-integer point (tests/libvelrix/big_rows.py), solved in child
processes, each answer checked in exact arithmetic against the optimum
worked out by enumeration.

    python tools/big_rows_sweep.py N [SEED] [--batch K]

Prints each model whose answer is wrong (its seed, what is wrong and its
text), a model whose child process died (a signal) among them, and a count
by status.  NUMERIC (the solve could not decide) is counted, not taken as
wrong; INFEASIBLE is wrong, as every model has its point.  Exits 1 where
some answer is wrong or a child died.
"""
import argparse
import collections
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "libvelrix"))
import big_rows  # noqa: E402

STATUS = {2: "OPTIMAL", 3: "INFEASIBLE", 12: "NUMERIC", 13: "SUBOPTIMAL"}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("n", type=int)
    ap.add_argument("seed", type=int, nargs="?", default=0)
    ap.add_argument("--batch", type=int, default=100, help="models per child process")
    a = ap.parse_args()
    counts, wrong = collections.Counter(), 0
    seeds = list(range(a.seed, a.seed + a.n))
    while seeds:
        batch, seeds = seeds[:a.batch], seeds[a.batch:]
        models = [big_rows.random_model(s) for s in batch]
        answers, died, at = big_rows.solve_in_child([m.text() for m in models])
        for s, m, r in zip(batch, models, answers):
            counts[STATUS.get(r["status"], r["status"])] += 1
            what = r["error"] if r["code"] else big_rows.fault(m, r["status"], r["objval"], r["x"])
            if what and r["status"] != 12:
                wrong += 1
                print(f"seed {s}: {what}\n{m.text()}")
        if died is not None:
            wrong += 1
            counts["died"] += 1
            print(f"seed {batch[at]}: the child process died ({died})\n{models[at].text()}")
            seeds = batch[at + 1:] + seeds
    print(", ".join(f"{v} {k}" for k, v in sorted(counts.items(), key=str)), f"of {a.n}; {wrong} wrong")
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
