"""Random LPs and MIPs for the re-solve tests: generic data, so that an
LP's optimum is a single vertex."""
import random

import vivazade as vz


def random_lp(m, seed=7, cols=30, rows=20):
    """min c'x over sparse <= rows with real coefficients, 0 <= x <= 4:
    generic data, so the optimum is a single vertex."""
    rng = random.Random(seed)
    x = [m.addVar(lb=0.0, ub=4.0, obj=-rng.uniform(1.0, 3.0), name=f"x{j}") for j in range(cols)]
    for i in range(rows):
        js = rng.sample(range(cols), 6)
        m.addConstr(vz.quicksum(rng.uniform(0.5, 2.0) * x[j] for j in js) <= rng.uniform(4.0, 9.0),
                    name=f"r{i}")
    m.update()
    return m


def random_mip(m, seed=11):
    """random_lp with the first ten columns integer."""
    random_lp(m, seed, cols=16, rows=10)
    for v in m.getVars()[:10]:
        v.VType = "I"
    m.update()
    return m


def big_lp(m):
    return random_lp(m, seed=3, cols=1000, rows=1000)
