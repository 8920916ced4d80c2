"""jump_models.py's models for several builds of vivazade (each installed in
an interpreter of its own, e.g. before and after a change) and
PyOptInterface, in one interleaved run: each round runs every side once, a
fresh process each, so a change of the machine's load falls on all of them.

    python bench/jump_interleaved.py --side before=/venv-a/bin/python \\
        --side after=/venv-b/bin/python [--rounds 3] lqcp-500 fac-25 ...

PyOptInterface runs under the first side's interpreter.  Prints per model
and side the best wall time of the build (model creation until optimize is
called), of build and optimize (TimeLimit 0), each with its ratio to
PyOptInterface's, and the peak resident memory.
"""
import argparse
import pathlib
import subprocess

JUMP = pathlib.Path(__file__).resolve().parent / "jump_models.py"


def once(python, side, model):
    p = subprocess.run([python, str(JUMP), "--one", side, model], capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit(f"{python} {side} {model}: {p.stderr.strip()[-400:]}")
    wall, mb, opt = map(float, p.stdout.split()[-3:])
    return wall - opt, wall, mb


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--side", action="append", required=True, help="label=python")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("models", nargs="+")
    args = ap.parse_args()
    sides = [s.split("=", 1) for s in args.side]
    runs = [(label, py, "ours") for label, py in sides] + [("POI", sides[0][1], "peer")]
    print(f"{'model':<11}" + "".join(f"{label + ' build':>14}{'/POI':>6}{'+opt':>8}{'/POI':>6}{'MB':>7}"
                                     for label, _, _ in runs))
    for model in args.models:
        best = {label: [float("inf")] * 3 for label, _, _ in runs}
        for _ in range(args.rounds):
            for label, py, side in runs:
                build, wall, mb = once(py, side, model)
                b = best[label]
                b[0], b[1], b[2] = min(b[0], build), min(b[1], wall), min(b[2], mb)
        pb, pw = best["POI"][0], best["POI"][1]
        print(f"{model:<11}" + "".join(
            f"{best[l][0]:>14.2f}{best[l][0] / pb:>6.2f}{best[l][1]:>8.2f}{best[l][1] / pw:>6.2f}"
            f"{best[l][2]:>7.0f}" for l, _, _ in runs), flush=True)


if __name__ == "__main__":
    main()
