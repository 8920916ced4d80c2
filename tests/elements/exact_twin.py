"""A model and the same data kept in Python, changed together, with the
model's true optimum found by enumeration in exact arithmetic: the vertices
of an LP, the integer points of a pure-integer MIP."""
import itertools
from fractions import Fraction

import pytest
import vivazade as vz

OPTIMAL, INFEASIBLE = 2, 3


def solve_exact(a, b):
    """The solution of the square system a x = b (Fractions), or None when
    a is singular."""
    n = len(a)
    rows = [list(a[i]) + [b[i]] for i in range(n)]
    for c in range(n):
        p = next((r for r in range(c, n) if rows[r][c] != 0), None)
        if p is None:
            return None
        rows[c], rows[p] = rows[p], rows[c]
        for r in range(n):
            if r != c and rows[r][c] != 0:
                f = rows[r][c] / rows[c][c]
                rows[r] = [x - f * y for x, y in zip(rows[r], rows[c])]
    return [rows[i][n] / rows[i][i] for i in range(n)]


class Twin:
    """A model and the same data in Python, changed together.  Every column
    has finite bounds, so an optimum (if any) lies at a vertex."""

    def __init__(self, env, integer=False):
        self.m = vz.Model(env=env)
        self.m.ModelSense = -1  # maximize
        self.integer = integer
        self.cols = []  # [var, lb, ub, obj]
        self.rows = []  # [constr, {col position: coefficient}, sense, rhs]

    def add_col(self, obj, ub, coefs=()):
        """coefs: (row position, coefficient) pairs."""
        column = vz.Column([a for _, a in coefs], [self.rows[i][0] for i, _ in coefs]) if coefs else None
        v = self.m.addVar(lb=0, ub=ub, obj=obj, vtype="I" if self.integer else "C", column=column)
        self.cols.append([v, 0, ub, obj])
        for i, a in coefs:
            self.rows[i][1][len(self.cols) - 1] = a
        return self

    def add_row(self, coefs, sense, rhs):
        """coefs: {col position: coefficient}."""
        expr = vz.quicksum(a * self.cols[j][0] for j, a in coefs.items())
        c = self.m.addConstr(expr <= rhs if sense == "<" else expr >= rhs if sense == ">" else expr == rhs)
        self.rows.append([c, dict(coefs), sense, rhs])
        return self

    def remove_row(self, i):
        self.m.remove(self.rows.pop(i)[0])

    def remove_col(self, j):
        self.m.remove(self.cols.pop(j)[0])
        for r in self.rows:
            r[1] = {(k if k < j else k - 1): a for k, a in r[1].items() if k != j}

    def set_coef(self, i, j, a):
        self.m.chgCoeff(self.rows[i][0], self.cols[j][0], a)
        if a == 0:
            self.rows[i][1].pop(j, None)
        else:
            self.rows[i][1][j] = a

    def set_rhs(self, i, rhs):
        self.rows[i][0].RHS = rhs
        self.rows[i][3] = rhs

    def set_ub(self, j, ub):
        self.cols[j][0].UB = ub
        self.cols[j][2] = ub

    def make_integer(self):
        self.integer = True
        for v, *_ in self.cols:
            v.VType = "I"

    # the true optimum

    def inequalities(self):
        """g x <= h for every row and bound."""
        n = len(self.cols)
        g, h = [], []
        for _, coefs, sense, rhs in self.rows:
            row = [Fraction(coefs.get(j, 0)) for j in range(n)]
            if sense in "<=":
                g.append(row), h.append(Fraction(rhs))
            if sense in ">=":
                g.append([-x for x in row]), h.append(-Fraction(rhs))
        for j, (_, lb, ub, _) in enumerate(self.cols):
            unit = [Fraction(int(k == j)) for k in range(n)]
            g.append(unit), h.append(Fraction(ub))
            g.append([-x for x in unit]), h.append(-Fraction(lb))
        return g, h

    def feasible(self, x, g, h, tol=0):
        return all(sum(a * xj for a, xj in zip(row, x)) <= rhs + tol for row, rhs in zip(g, h))

    def value(self, x):
        return sum(Fraction(c[3]) * xj for c, xj in zip(self.cols, x))

    def optimum(self):
        """The largest objective value, None when infeasible."""
        g, h = self.inequalities()
        n = len(self.cols)
        if self.integer:
            points = itertools.product(*[range(lb, ub + 1) for _, lb, ub, _ in self.cols])
        else:
            points = (solve_exact([g[k] for k in pick], [h[k] for k in pick])
                      for pick in itertools.combinations(range(len(g)), n))
        values = [self.value(x) for x in points if x is not None and self.feasible(x, g, h)]
        return max(values) if values else None

    def check(self):
        """Solves and compares with the true optimum: the status, the
        objective value, and the point (within the rows and bounds, integral
        where it must be, of the reported value)."""
        self.m.optimize()
        best = self.optimum()
        if best is None:
            assert self.m.Status == INFEASIBLE
            return
        assert self.m.Status == OPTIMAL
        assert self.m.ObjVal == pytest.approx(float(best), rel=1e-9, abs=1e-9)
        x = [v.X for v, *_ in self.cols]
        g, h = self.inequalities()
        assert self.feasible([Fraction(xj) for xj in x], g, h, tol=Fraction(1, 10**6))
        assert float(self.value([Fraction(xj) for xj in x])) == pytest.approx(float(best), abs=1e-6)
        if self.integer:
            assert all(abs(xj - round(xj)) <= 1e-6 for xj in x)


def base(env, integer=False):
    """max 3a + 2b + 4c over four rows, 0 <= a, b, c <= 4."""
    t = Twin(env, integer)
    for obj in (3, 2, 4):
        t.add_col(obj, 4)
    t.add_row({0: 1, 1: 1, 2: 1}, "<", 6)
    t.add_row({0: 1, 1: 3}, "<", 8)
    t.add_row({0: 2, 2: 1}, "<", 7)
    t.add_row({1: 1, 2: 2}, "<", 7)
    t.m.update()
    return t
