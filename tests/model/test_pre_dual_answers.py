"""PreDual changes how an LP is solved, never its answer: every value gives
the status and optimum that PreDual -1 gives, under every Method and with
Presolve on and off, on feasible, infeasible and unbounded LPs.  (HiGHS's
own dualization before simplex wrote past its arrays on LPs whose dual did
not end optimal.)  The solves run in a child process, so that a crash fails
the test instead of ending the suite.  Optima are worked out by hand."""
import json
import subprocess
import sys
import textwrap

import pytest

OPTIMAL, INFEASIBLE, INF_OR_UNBD, UNBOUNDED = 2, 3, 4, 5

# Each LP: columns (lb, ub, cost), rows (coefficients, lo, up), sense.
INF = float("inf")

# c0 = 2, c1 = -2, c3 = 2 fixed, c2 in [1, 6]: the last two rows ask the
# same sum to be at most 1.788... and at least 6.788...
FIXTURE = ([(2, 2, -3), (-2, -2, 6), (1, 6, 5), (2, 2, 0)],
           [([0, -2, 0, 0], -INF, 4),
            ([-1, -1, -4, 5], -INF, 1.78847576188533),
            ([-1, -1, -4, 5], 6.78847576188533, INF)], -1)

LPS = {
    "fixed columns, contradicting rows": (FIXTURE, INFEASIBLE),
    # max 3x + 2y, x + y <= 4, x + 3y <= 7, 0 <= x <= 3: 11 at (3, 1)
    "boxed column": (([(0, 3, 3), (0, INF, 2)], [([1, 1], -INF, 4), ([1, 3], -INF, 7)], -1), 11.0),
    # min 2x + 3y, x + y >= k/4 (k = 1..20), x - y <= 1: 12 at (3, 2)
    # (duals 2.5 and 0.5 on x + y >= 5 and x - y <= 1); ten rows a column
    "many rows": (([(0, INF, 2), (0, INF, 3)],
                   [([1, 1], k / 4, INF) for k in range(1, 21)] + [([1, -1], -INF, 1)], 1), 12.0),
    # min x + 2y + 3z, x + y + z = 6, -2 <= x - y <= 2, x in [0, 3], y in
    # [0, 10], z = 1: x + y = 5, as much x as allowed, 3: 3 + 4 + 3
    "equality, ranged row, fixed column": (([(0, 3, 1), (0, 10, 2), (1, 1, 3)],
                                            [([1, 1, 1], 6, 6), ([1, -1, 0], -2, 2)], 1), 10.0),
    # x - y = 3 and 0 <= x + y <= 1 give y in [-1.5, -1]; y >= 2
    "free column, ranged row": (([(-INF, INF, 1), (2, 5, 1)], [([1, 1], 0, 1), ([1, -1], 3, 3)], 1),
                                INFEASIBLE),
    # max x + y, x - y <= 1, x, y >= 0: y grows without end
    "one row": (([(0, INF, 1), (0, INF, 1)], [([1, -1], -INF, 1)], -1), UNBOUNDED),
    # min x - y, x + y = 4, both free: x - y = 4 - 2y
    "free columns, equality": (([(-INF, INF, 1), (-INF, INF, -1)], [([1, 1], 4, 4)], 1), UNBOUNDED),
}

METHODS = (-1, 0, 1, 2, 5)

SCRIPT = textwrap.dedent("""
    import json, sys
    import vivazade as vz
    cols, rows, sense = json.loads(sys.argv[1])
    runs = json.loads(sys.argv[2])
    env = vz.Env(params={"OutputFlag": 0})
    for method, presolve, pre_dual, infunbd in runs:
        m = vz.Model(env=env)
        x = [m.addVar(lb=lb, ub=ub, obj=c) for lb, ub, c in cols]
        for coef, lo, up in rows:
            m.addRange(vz.quicksum(a * v for a, v in zip(coef, x) if a), lo, up)
        m.ModelSense = sense
        m.Params.Method = method
        m.Params.Presolve = presolve
        m.Params.PreDual = pre_dual
        m.Params.InfUnbdInfo = infunbd
        m.optimize()
        got = {"status": m.Status, "obj": m.ObjVal if m.Status == 2 else None}
        if infunbd and m.Status == 3:
            try:
                got["farkas"] = [round(v, 9) for v in m.getAttr("FarkasDual", m.getConstrs())]
                got["proof"] = round(m.FarkasProof, 9)
            except vz.VelrixError:  # no certificate kept
                got["farkas"] = None
        print(json.dumps(got), flush=True)
        m.dispose()
""")


def solve_in_child(lp, runs):
    """The answers of `runs` (Method, Presolve, PreDual, InfUnbdInfo) on
    `lp`, solved in a fresh interpreter that must end cleanly."""
    out = subprocess.run([sys.executable, "-c", SCRIPT, json.dumps(lp), json.dumps(runs)],
                         capture_output=True, text=True, timeout=600)
    assert out.returncode == 0, (out.returncode, out.stderr[-2000:])
    return [json.loads(line) for line in out.stdout.splitlines()]


def proves_infeasible(lp, farkas, proof):
    """y'Ax >= proof over the rows' bounds, and the largest y'Ax over the
    columns' bounds falls short of it (y'Ax = sum_j (y'A)_j x_j)."""
    cols, rows, _ = lp
    ya = [sum(y * coef[j] for y, (coef, _, _) in zip(farkas, rows)) for j in range(len(cols))]
    if any((v > 1e-9 and ub == INF) or (v < -1e-9 and lb == -INF) for v, (lb, ub, _) in zip(ya, cols)):
        return False
    biggest = sum(v * (ub if v > 0 else lb) for v, (lb, ub, _) in zip(ya, cols) if abs(v) > 1e-9)
    return biggest < proof - 1e-7


@pytest.mark.parametrize("infunbd", [0, 1])
@pytest.mark.parametrize("presolve", [0, 1])
def test_the_fixture_ends_infeasible_in_a_clean_process(presolve, infunbd):
    """The LP that crashed the interpreter with PreDual 1, and with
    InfUnbdInfo the certificate PreDual -1 gives."""
    runs = [[method, presolve, pre_dual, infunbd] for method in (-1, 0, 1) for pre_dual in (-1, 1, 2)]
    answers = solve_in_child(FIXTURE, runs)
    for (method, _, pre_dual, _), got in zip(runs, answers):
        assert got["status"] == INFEASIBLE, (method, pre_dual, got)
    for k in range(0, len(runs), 3):
        assert answers[k + 1] == answers[k] and answers[k + 2] == answers[k], runs[k]
        if infunbd and answers[k]["farkas"] is not None:
            assert proves_infeasible(FIXTURE, answers[k]["farkas"], answers[k]["proof"])


@pytest.mark.parametrize("name", list(LPS))
def test_pre_dual_gives_the_answer_of_pre_dual_minus_one(name):
    lp, truth = LPS[name]
    runs = [[method, presolve, pre_dual, 0] for method in METHODS for presolve in (0, 1)
            for pre_dual in (-1, 1, 2)]
    answers = solve_in_child(lp, runs)
    assert len(answers) == len(runs)
    for k in range(0, len(runs), 3):
        method, presolve = runs[k][:2]
        reference = answers[k]
        for pre_dual, got in zip((1, 2), answers[k + 1:k + 3]):
            where = (name, method, presolve, pre_dual)
            assert got["status"] == reference["status"], (where, got, reference)
            if isinstance(truth, float):
                assert got["status"] == OPTIMAL, (where, got)
                assert got["obj"] == pytest.approx(truth, abs=1e-6), where
            elif not (truth == UNBOUNDED and method == 2 and presolve == 0):
                # (the barrier without presolve ends an unbounded LP in
                # error whatever PreDual says: not PreDual's doing)
                # HiGHS's presolve may stop at "infeasible or unbounded"
                assert got["status"] in (truth, INF_OR_UNBD), (where, got)
