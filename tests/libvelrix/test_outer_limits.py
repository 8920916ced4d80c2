"""The outer approximation of a MIQCP stopped by SolutionLimit or
BestObjStop: the status comes with the point it counted, which holds every
row as written within FeasibilityTol (reckoned exactly here), has the
objective the answer claims and meets the stop.  Where the limit is met by
the optimum alone the answer is OPTIMAL at the optimum.  The optima are
an independent solver's (SCIP) or worked out by hand."""
from fractions import Fraction

import pytest

from solve_text import NODE_LIMIT, OPTIMAL, SOLUTION_LIMIT, TIME_LIMIT, USER_OBJ_LIMIT, solve

TOL = 1e-6


def parse(text):
    """The sense, costs, objective terms (the constant as a term of no
    column) and rows of a problem text."""
    sense, cost, quad, rows = "min", [], [], []
    for line in text.splitlines():
        kind, *rest = line.split()
        if kind == "sense":
            sense = rest[0]
        elif kind == "var":
            cost.append(float(rest[2]))
        elif kind == "q":
            quad.append((int(rest[0]), int(rest[1]), float(rest[2])))
        elif kind == "objcon":
            quad.append((None, None, float(rest[0])))
        elif kind in ("row", "qrow"):
            lin, sq = [], []
            for t in rest[2:]:
                *cols, v = t.split(":")
                (lin if len(cols) == 1 else sq).append((*map(int, cols), float(v)))
            rows.append((rest[0], float(rest[1]), lin, sq))
    return sense, cost, quad, rows


def exact_miss(text, x, relative=False):
    """The most x misses a row of the text by, as written, in exact
    arithmetic (negative where every row holds with room); with relative,
    each miss divided by the row's size at x (its side's and terms'
    magnitudes, at least 1)."""
    _, _, _, rows = parse(text)
    X = [Fraction(v) for v in x]
    worst = None
    for sense, rhs, lin, sq in rows:
        terms = [Fraction(v) * X[j] for j, v in lin] + [Fraction(v) * X[i] * X[j] for i, j, v in sq]
        act = sum(terms)
        over = {"<": act - Fraction(rhs), ">": Fraction(rhs) - act, "=": abs(act - Fraction(rhs))}[sense]
        if relative:
            over /= max(1, abs(Fraction(rhs)) + sum(map(abs, terms)))
        worst = over if worst is None else max(worst, over)
    return worst


def objective(text, x):
    _, cost, quad, _ = parse(text)
    return sum(c * v for c, v in zip(cost, x)) + sum(v if i is None else v * x[i] * x[j] for i, j, v in quad)


# max x0 - x0^2 / 2 over x0, x1 >= 0 with -x0 x1 <= 0 (a rotated cone with
# no squares: it holds wherever x0, x1 >= 0) and a free integer x2 with
# x2 - x1 <= 753.1; optimum 1/2 at x0 = 1.  The master is boxed on the open
# columns, and the first point counted lay on the box.
BOXED = ("sense max\nvar 0 inf 1\nvar 0 inf 0\nvar -inf inf 0 I\n"
         "qrow < 0 0:1:-1\nrow < 753.1 2:1 1:-1\nq 0 0 -0.5\n")

# Random small MIQCPs whose cones a point held within the tolerance as
# ||L|| - T but missed as written by up to 1e-5, each with its optimum.
CONE_POINTS = [
    ("var 0 inf 4\nvar -inf inf -5\nvar 0 1 0 B\nvar 0 inf 0 I\nvar -inf -4.63 8.25\nvar 0 12.6 0\n"
     "var 0 inf -3\nvar -6 -4 -9 I\nobjcon 4\nq 2 2 18\nq 2 3 36\nq 3 3 18\n"
     "qrow < 0 1:1:1 3:5:-1 4:4:1 6:6:1\n", 62.49120469577394),
    ("sense max\nvar -7.63 inf 9 I\nvar 0 inf 4\nvar 0 inf 2\nvar 0 inf 0\n"
     "qrow < 0 0:0:1 1:1:1 2:2:-1\n"
     "qrow < 2954.73 2:-1.75 3:4 0:0:3 0:2:-10 0:3:-8 2:2:19 2:3:24 3:3:8\n"
     "qrow < 0 0:0:1 1:2:-1\nrow > 62.65 0:-5 2:6 3:3\nrow < 19.67 0:1 3:2\n", 105.28823884716626),
    ("sense max\nvar 3 inf -3\nvar 0 1 0 B\nvar -6 -6 -6\nvar -inf inf 0 I\nvar 0 1 -3 B\n"
     "var -3.75 -1.75 -7\nvar -5.5 3.5 -5.63\nvar 3 inf 0\n"
     "qrow < 217.88 4:-7 0:0:4 0:1:8 1:1:4\nqrow < 0 2:2:1 6:6:1 7:7:-1\n"
     "qrow < 0 0:0:-1 1:1:1 5:5:1 7:7:1\n", 52.465490064315304),
]

CASES = [(BOXED, 0.5)] + CONE_POINTS


def stops(text, optimum):
    """SolutionLimit 1, and BestObjStop at the optimum, a little short of
    it and far short, each alone and with MIPGap 0."""
    sense = parse(text)[0]
    short = [optimum - d if sense == "max" else optimum + d for d in (0.0, 1e-3 * (1 + abs(optimum)),
                                                                          0.5 * (1 + abs(optimum)))]
    return [("SolutionLimit", 1)] + [("BestObjStop", v) for v in short]


@pytest.mark.parametrize("text, optimum", CASES, ids=["boxed", "cone-min", "cone-max", "cones-max"])
@pytest.mark.parametrize("gap", [None, 0])
def test_a_stop_on_solutions_reports_a_point_that_holds(text, optimum, gap):
    sense = parse(text)[0]
    better = 1 if sense == "max" else -1
    for name, value in stops(text, optimum):
        r = solve(text + (f"set MIPGap {gap}\n" if gap is not None else "") + f"set {name} {value}\n")
        status = SOLUTION_LIMIT if name == "SolutionLimit" else USER_OBJ_LIMIT
        assert r.status in (status, OPTIMAL), (name, value, r.status)
        assert r.solcount >= 1
        # an optimum holds a cone within the tolerance as ||L|| - T, relative
        # to the row's size as written
        assert exact_miss(text, r.x, relative=r.status == OPTIMAL) <= TOL, (name, value, r.status)
        at = objective(text, r.x)
        assert r.objval == pytest.approx(at, rel=1e-9, abs=1e-9)
        # no point that holds the rows beats the optimum beyond what the
        # tolerance buys
        assert better * (at - optimum) <= 1e-6 * (1 + abs(optimum))
        if r.status == OPTIMAL:
            assert at == pytest.approx(optimum, rel=1e-6, abs=1e-6)
        if name == "BestObjStop" and r.status == USER_OBJ_LIMIT:
            assert better * (at - value) >= 0


def market(n, rows=4, seed=0):
    """Market split rows over n binaries, each with slacks of either sign:
    a_i x + sp_i - sm_i = b_i (a_i in 0..99, b_i half the sum of a_i), min
    sum (sp_i + sm_i)^2.  Every binary assignment is feasible; its best
    slacks are |b_i - a_i x| on one side, so the optimum is the least
    sum (b_i - a_i x)^2, enumerated here.  The text and that optimum."""
    import random
    rnd = random.Random(seed)
    a = [[rnd.randint(0, 99) for _ in range(n)] for _ in range(rows)]
    b = [sum(ai) // 2 for ai in a]
    text = "var 0 1 0 B\n" * n + "var 0 inf 0\n" * (2 * rows)
    for i in range(rows):
        sp, sm = n + i, n + rows + i
        text += f"row = {b[i]} " + " ".join(f"{j}:{v}" for j, v in enumerate(a[i])) + f" {sp}:1 {sm}:-1\n"
        text += f"q {sp} {sp} 1\nq {sp} {sm} 2\nq {sm} {sm} 1\n"
    best = None
    if n <= 16:
        sums = [[0] * rows]  # a_i x over the assignments of the first columns
        for j in range(n):
            sums += [[s + a[i][j] for i, s in enumerate(t)] for t in sums]
        best = min(sum((b[i] - s) ** 2 for i, s in enumerate(t)) for t in sums)
    return text, best


@pytest.mark.parametrize("param", ["NodeLimit 1", "NodeLimit 40", "SolutionLimit 1", "SolutionLimit 3",
                                   "BestObjStop 1e6"])
def test_a_miqp_stopped_by_a_limit_has_the_masters_points(param):
    """Every assignment a MIP master finds is a point of the problem (the
    slacks absorb any residual): a limit ends with the best of them, whose
    objective is the one recomputed from it."""
    text, best = market(14)
    r = solve(text + f"set {param}\n")
    limit = {"NodeLimit": NODE_LIMIT, "SolutionLimit": SOLUTION_LIMIT, "BestObjStop": USER_OBJ_LIMIT}
    assert r.code == 0 and r.status in (limit[param.split()[0]], OPTIMAL)
    assert r.solcount >= 1, r.status
    assert exact_miss(text, r.x) <= TOL
    assert all(v in (0.0, 1.0) or abs(v - round(v)) <= 1e-6 for v in r.x[:14])
    at = objective(text, r.x)
    assert r.objval == pytest.approx(at, rel=1e-9, abs=1e-6)
    # (the rows' tolerance buys the slacks a little: no more)
    assert at >= best - 1e-6 * (1 + best)
    if r.status == USER_OBJ_LIMIT:
        assert at <= 1e6
    if r.status == OPTIMAL:
        assert at == pytest.approx(best, rel=1e-6)


@pytest.mark.parametrize("param, status", [("TimeLimit 2", TIME_LIMIT),
                                           ("SolutionLimit 1\nset TimeLimit 10", SOLUTION_LIMIT)])
def test_a_hard_miqp_stopped_by_a_limit_has_a_point(param, status):
    """30 binaries: the first master's search (a market split) outlasts the
    time limit; the points it met are the answer's, and the first it meets
    stops it at SolutionLimit 1 (it searched on for its share of the time)."""
    text, _ = market(30)
    r = solve(text + f"set {param}\n")
    assert r.code == 0 and r.status in (status, OPTIMAL) and r.solcount >= 1
    assert exact_miss(text, r.x) <= TOL
    assert r.objval == pytest.approx(objective(text, r.x), rel=1e-9, abs=1e-6)
