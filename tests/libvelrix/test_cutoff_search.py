"""The Cutoff: the search below it ends, a point meets it or not by one
test, and a search whose bound passes it ends CUTOFF.

A MIP whose answer is worse than the Cutoff while its bound leaves room
below it is searched again with its objective held below the Cutoff, and
that search's answer is checked as the first's, never searched below the
Cutoff again.  A point whose objective lies above the Cutoff, even within
the tolerances, meets it nowhere: CUTOFF.  A search whose bound passes the
Cutoff at its root stops there, CUTOFF, on every kind of MIP.

Each model that once searched without end is solved in a child process
under a generous wall-clock guard (run_bounded); the tests assert the
status, never a duration."""
import itertools
import random

import pytest

from solve_text import CUTOFF, OPTIMAL, market_split, solve
from special_files import run_bounded

# min 3x + 5y + 2z  s.t.  3x + 5y + z >= 17.5,  x, y >= 0 integer, z >= 0:
# z = max(0, 17.5 - 3x - 5y), so the optimum is 18 (3x + 5y = 17 with
# z = 0.5, or 3x + 5y = 18 with z = 0).  A Cutoff 1e-8 below it, within the
# tolerances, is met by no point.
NEAR_MISS = "var 0 inf 3 I\nvar 0 inf 5 I\nvar 0 inf 2\nrow > 17.5 0:3 1:5 2:1\n"


def near_miss_optimum():
    return min(3 * x + 5 * y + 2 * max(0.0, 17.5 - 3 * x - 5 * y) for x, y in itertools.product(range(7), range(5)))


def solved_in_child(texts, timeout=300):
    """[code, status, objval, solcount] of each problem text, solved one
    after another in a child process: a text whose solve does not end makes
    the whole a text saying so."""
    got = run_bounded(f"from solve_text import solve\nout = []\nfor t in {texts!r}:\n"
                      "    r = solve(t)\n"
                      "    out.append([r.code, r.get('status'), r.get('objval'), r.get('solcount')])\n"
                      "print(json.dumps(out))", timeout=timeout)
    assert isinstance(got, list), got
    return got


def test_the_near_miss_optimum():
    assert near_miss_optimum() == 18.0


@pytest.mark.parametrize("gap", [0.5, 0.03, 1e-4])
def test_a_cutoff_just_below_the_optimum_ends_cutoff(gap):
    """The search below the Cutoff finds the optimum again within HiGHS's
    tolerance on its row, and its answer once walked the checks again, the
    search below the Cutoff among them, without end."""
    (code, status, _, solcount), = solved_in_child([NEAR_MISS + f"set MIPGap {gap}\nset Cutoff 17.99999999\n"])
    assert code == 0 and status == CUTOFF and solcount == 0


@pytest.mark.parametrize("cutoff", [18, 18.00000001])
def test_a_cutoff_at_or_above_the_optimum_keeps_it(cutoff):
    r = solve(NEAR_MISS + f"set MIPGap 0.5\nset Cutoff {cutoff}\n")
    assert r.status == OPTIMAL and r.objval == pytest.approx(18.0, abs=1e-9)


# min 3x + 2y + 2z  s.t.  5x + y + 4z >= 21,  5x + 5y + 4z >= 19,  x in 0..5,
# y in 0..3, z in 0..8 integer; optimum 11 at (1, 0, 4).  MIPGap 0.95 and a
# start at (5, 3, 8), 37, leave the first search at a point worse than the
# Cutoff, and the search below it must find 11 where the Cutoff is 11 or
# just above; max of the negated objective alike, its Cutoff a lower limit.
KNAPSACK = ("var 0 5 {0} I\nvar 0 3 {1} I\nvar 0 8 {1} I\n"
            "row > 21 0:5 1:1 2:4\nrow > 19 0:5 1:5 2:4\n"
            "start 0 5\nstart 1 3\nstart 2 8\nset MIPGap 0.95\n")


def knapsack_optimum():
    return min(3 * x + 2 * y + 2 * z for x, y, z in itertools.product(range(6), range(4), range(9))
               if 5 * x + y + 4 * z >= 21 and 5 * x + 5 * y + 4 * z >= 19)


@pytest.mark.parametrize("sense", ["min", "max"])
@pytest.mark.parametrize("cutoff, meets", [
    (11, True), (11.000005, True), (11.5, True), (10.9999999, False), (10.99, False), (9, False)])
def test_a_point_at_the_cutoff_is_found_below_it(sense, cutoff, meets):
    assert knapsack_optimum() == 11
    sign = 1 if sense == "min" else -1
    text = KNAPSACK.format(3 * sign, 2 * sign) + f"sense {sense}\nset Cutoff {sign * cutoff!r}\n"
    r = solve(text)
    assert r.code == 0
    if meets:
        assert r.status == OPTIMAL and r.objval == pytest.approx(11 * sign, abs=1e-9)
        assert [round(v) for v in r.x] == [1, 0, 4]
    else:
        assert r.status == CUTOFF and r.solcount == 0


def small_mip(seed):
    """(text, columns, rows, costs): 3 to 6 columns, about half of them
    integer in [0, 9], the rest continuous in [0, 10]; 2 to 4 rows of small
    whole or decimal terms around a point of the model; whole costs in
    [-9, 9]."""
    rng = random.Random(seed)
    n = rng.randint(3, 6)
    cols = [(0, 9, "I") if rng.random() < 0.6 else (0, 10, "C") for _ in range(n)]
    x0 = [rng.randint(0, 9) if t == "I" else rng.uniform(0, 10) for _, _, t in cols]
    rows = []
    for _ in range(rng.randint(2, 4)):
        terms = {j: rng.choice([1, 2, 3, 4, 5, -1, -2, -3, 1.5, 2.5]) for j in rng.sample(range(n), rng.randint(2, n))}
        act = sum(a * x0[j] for j, a in terms.items())
        sense = rng.choice("<>")
        rows.append((sense, round(act + (rng.uniform(0, 3) if sense == "<" else -rng.uniform(0, 3)), 1), terms))
    costs = [rng.randint(-9, 9) for _ in range(n)]
    text = "".join(f"var {lb} {ub} {c} {t}\n" for (lb, ub, t), c in zip(cols, costs))
    text += "".join(f"row {s} {r!r} " + " ".join(f"{j}:{a!r}" for j, a in terms.items()) + "\n"
                    for s, r, terms in rows)
    return text, cols, rows, costs


def scip_optimum(cols, rows, costs):
    pyscipopt = pytest.importorskip("pyscipopt")
    m = pyscipopt.Model()
    m.hideOutput()
    x = [m.addVar(lb=lb, ub=ub, vtype=t, obj=c) for (lb, ub, t), c in zip(cols, costs)]
    for sense, rhs, terms in rows:
        expr = pyscipopt.quicksum(a * x[j] for j, a in terms.items())
        m.addCons(expr <= rhs if sense == "<" else expr >= rhs)
    m.optimize()
    return m.getObjVal() if m.getStatus() == "optimal" else None


def test_small_mips_with_a_cutoff_just_below_the_optimum_end():
    """30 small MIPs at MIPGap 0.05, each with a Cutoff 1e-7 below its
    optimum (SCIP's): every solve ends, CUTOFF, or OPTIMAL at a point that
    meets the Cutoff within the tolerances (a point HiGHS holds within
    them)."""
    cases = []
    for seed in range(30):
        text, cols, rows, costs = small_mip(seed)
        optimum = scip_optimum(cols, rows, costs)
        if optimum is not None:
            cases.append((text + f"set MIPGap 0.05\nset Cutoff {optimum - 1e-7!r}\n", optimum))
    assert len(cases) >= 25
    answers = solved_in_child([text for text, _ in cases])
    for (text, optimum), (code, status, objval, _) in zip(cases, answers):
        assert code == 0, text
        assert status == CUTOFF or (status == OPTIMAL and optimum - 1e-5 <= objval <= optimum - 1e-7), text


def scip_point(cols, rows, costs, sense):
    """SCIP's optimum and its point, in sense "minimize" or "maximize"."""
    pyscipopt = pytest.importorskip("pyscipopt")
    m = pyscipopt.Model()
    m.hideOutput()
    x = [m.addVar(lb=lb, ub=ub, vtype=t) for lb, ub, t in cols]
    for s, rhs, terms in rows:
        expr = pyscipopt.quicksum(a * x[j] for j, a in terms.items())
        m.addCons(expr <= rhs if s == "<" else expr >= rhs)
    m.setObjective(pyscipopt.quicksum(c * v for c, v in zip(costs, x)), sense)
    m.setParam("limits/gap", 0.0)
    m.optimize()
    return (m.getObjVal(), [m.getVal(v) for v in x]) if m.getStatus() == "optimal" else (None, None)


@pytest.mark.parametrize("offset", [0.0, 5e-6, -5e-6])
def test_small_mips_from_a_poor_start_with_a_cutoff_near_the_optimum(offset):
    """40 small MIPs, half maximised, at MIPGap 0.95 from a start at their
    worst point (SCIP's), the Cutoff at the optimum (SCIP's), 5e-6 on the
    side that meets it, or 5e-6 past it: OPTIMAL at a point that meets the
    Cutoff where the optimum does, else CUTOFF.  Held 1e-5 inside the
    Cutoff, the search below it missed optima at it; held at it, HiGHS's
    LPs took optima 5e-6 past it that its check then rejected (NUMERIC)."""
    cases = []
    for seed in range(40):
        text, cols, rows, costs = small_mip(seed)
        sense = ("minimize", "maximize")[seed % 2]
        optimum, _ = scip_point(cols, rows, costs, sense)
        _, worst = scip_point(cols, rows, costs, ("maximize", "minimize")[seed % 2])
        if optimum is None:
            continue
        sign = 1 if sense == "minimize" else -1
        cutoff = optimum + sign * offset
        text += "sense max\n" if sign < 0 else ""
        text += "".join(f"start {j} {v!r}\n" for j, v in enumerate(worst))
        cases.append((text + f"set MIPGap 0.95\nset Cutoff {cutoff!r}\n", optimum, cutoff, sign))
    assert len(cases) >= 30
    answers = solved_in_child([text for text, *_ in cases])
    for (text, optimum, cutoff, sign), (code, status, objval, _) in zip(cases, answers):
        assert code == 0, text
        if offset < 0:
            assert status == CUTOFF, text
        else:
            assert status == OPTIMAL, text
            assert sign * optimum - 1e-6 <= sign * objval <= sign * cutoff + 1e-12 * abs(cutoff), text


# A market split of 30 binaries around a point of it (hard for branch and
# bound), costs of 1 to 9: every objective value is 0 or more, so the root's
# bound passes a Cutoff of -1 at once.  Its forms: a quadratic objective, a
# quadratic row every binary point holds, and a general constraint.
def market_split_forms():
    rng = random.Random(5)
    point = [rng.randint(0, 1) for _ in range(30)]
    cost = [rng.randint(1, 9) for _ in range(30)]
    base, _ = market_split(rows=3, cols=30, seed=3, feasible_point=point, objective=cost)
    forms = {
        "mip": base,
        "miqp": base + "".join(f"q {j} {j} 1\n" for j in range(0, 30, 3)),
        "miqcp": base + "qrow < 30 " + " ".join(f"{j}:{j}:1" for j in range(30)) + "\n",
        "general": base + "var 0 1 1\ngen max 30 -inf 0 1 2\n",
    }
    values = {
        "mip": sum(c * v for c, v in zip(cost, point)),
        "miqp": sum(c * v for c, v in zip(cost, point)) + sum(point[j] for j in range(0, 30, 3)),
        "miqcp": sum(c * v for c, v in zip(cost, point)),
        "general": sum(c * v for c, v in zip(cost, point)) + max(point[:3]),
    }
    return forms, values


@pytest.mark.parametrize("form", ["mip", "miqp", "miqcp", "general"])
def test_a_cutoff_below_the_root_bound_ends_cutoff_at_the_root(form):
    """The search stops where its bound passes the Cutoff: CUTOFF within a
    node limit that the search of the whole split never met, with a bound
    past the Cutoff that the planted point's objective does not pass."""
    forms, values = market_split_forms()
    r = solve(forms[form] + "set Cutoff -1\nset NodeLimit 50\n")
    assert r.code == 0 and r.status == CUTOFF and r.solcount == 0
    assert -1 < r.objbound <= values[form] + 1e-6

