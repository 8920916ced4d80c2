"""A MIP of many equality rows over integer columns, half of them without an
upper bound: the kind of model whose equality-row proof runs before HiGHS
(solve/check/integer_rows.hpp).  Each row has `terms` integer terms with
two-decimal coefficients in [-10, 10] and the right-hand side of a whole
point in [0, 10], so the model is feasible; the bounded columns lie in
[0, 10].  With `whole_open` the open columns' coefficients are whole
numbers: the rows' columns with a small range are then enumerated (their
sums do not all reach), where two-decimal ones beside each other share no
measure and leave nothing to enumerate.  Shared by the tests on the
solve's limits and by bench/integer_rows_bench.py."""
import random

import vivazade as vz
from vivazade import VRX


def equality_rows(rows=2000, terms=25, cols=None, seed=1, whole_open=False, env=None):
    """(model, point): the model and the whole point its rows were made from."""
    rng = random.Random(seed)
    cols = cols or rows
    m = vz.Model(env=env)
    ub = [10.0 if j % 2 == 0 else VRX.INFINITY for j in range(cols)]
    x = m.addVars(cols, lb=0.0, ub=ub, vtype=VRX.INTEGER)
    point = [rng.randint(0, 10) for _ in range(cols)]
    for _ in range(rows):
        picked = rng.sample(range(cols), terms)
        coef = [rng.randint(-10, 10) or 1 if whole_open and j % 2 else rng.randint(-1000, 1000) / 100
                for j in picked]
        # in hundredths, exactly
        rhs = sum(round(a * 100) * point[j] for a, j in zip(coef, picked)) / 100
        m.addLConstr(vz.LinExpr(coef, [x[j] for j in picked]), VRX.EQUAL, rhs)
    m.setObjective(vz.quicksum(x[j] for j in range(cols)))
    m.update()
    return m, point
