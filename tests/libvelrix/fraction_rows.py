"""Random small MIPs whose rows have large whole coefficients (1e7 to 9e8
times a small factor) beside small ones, and small whole sides: a row such
as 3e8 x + 3e8 y = -4 is met within IntFeasTol by y = 9.999999987 and by no
whole y.  The models' own words (problem text for solve_text) and their
exact answer by enumeration.

Every column is integer with a range of at most 13 values, every number is
whole and every term stays below 2^53, so each double holds its number
exactly and a whole point meets a row exactly or not at all: the answer is
the best point that meets every row exactly, or none (INFEASIBLE).
"""
import itertools
import random

OPTIMAL, INFEASIBLE = 2, 3


class Model:
    def __init__(self, cols, rows, cost):
        self.cols = cols  # (lb, ub) of each column, whole numbers
        self.rows = rows  # (sense, rhs, {col: coef}), whole numbers
        self.cost = cost

    def text(self):
        lines = [f"var {lb} {ub} {c} I" for (lb, ub), c in zip(self.cols, self.cost)]
        for sense, rhs, coefs in self.rows:
            lines.append(f"row {sense} {rhs} " + " ".join(f"{j}:{a}" for j, a in coefs.items()))
        return "\n".join(lines) + "\n"

    def holds(self, x):
        for sense, rhs, coefs in self.rows:
            ax = sum(a * x[j] for j, a in coefs.items())  # Python integers: exact
            if (sense == "=" and ax != rhs) or (sense == "<" and ax > rhs) or (sense == ">" and ax < rhs):
                return False
        return True

    def optimum(self):
        """The least objective over the whole points that meet every row
        exactly, None where there is none."""
        best = None
        for x in itertools.product(*(range(lb, ub + 1) for lb, ub in self.cols)):
            if self.holds(x):
                obj = sum(c * v for c, v in zip(self.cost, x))
                best = obj if best is None or obj < best else best
        return best


def random_model(seed):
    """Two to four columns; one to three rows, each with a large factor B
    (1e6 to 9e8) on at least two columns, and now and then a small term on
    another;
    sides of a few units, or a point's activity moved by a few units.  A
    row's coefficients sum to less than 1e9: the library's stricter runs
    hold integer columns to 1e-9, below which a fraction can meet no row by
    a whole unit."""
    rng = random.Random(seed)
    n = rng.randint(2, 4)
    cols = []
    for _ in range(n):
        lb = rng.randint(-100, 100)
        cols.append((lb, lb + rng.randint(0, 12)))
    point = [rng.randint(lb, ub) for lb, ub in cols]
    rows = []
    for _ in range(rng.randint(1, 3)):
        big = rng.randint(1, 9) * 10 ** rng.randint(7, 8)
        members = rng.sample(range(n), rng.randint(2, n))
        factors = {j: rng.choice((-3, -2, -1, 1, 2, 3)) for j in members}
        while big * sum(map(abs, factors.values())) >= 10 ** 9:
            big //= 10
        coefs = {j: big * k for j, k in factors.items()}
        others = [j for j in range(n) if j not in coefs]
        if others and rng.random() < 0.3:
            coefs[rng.choice(others)] = rng.choice((-2, -1, 1, 2))
        sense = rng.choice("=<>")
        if rng.random() < 0.5:
            rhs = rng.randint(-9, 9)
        else:
            rhs = sum(a * point[j] for j, a in coefs.items()) + rng.randint(-4, 4)
        rows.append((sense, rhs, coefs))
    cost = [rng.randint(-9, 9) for _ in range(n)]
    return Model(cols, rows, cost)
