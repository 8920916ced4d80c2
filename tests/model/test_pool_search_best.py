"""PoolSearchMode 2 on models of binaries and one continuous column: the pool
holds the PoolSolutions best assignments (within the gaps), each a point of
the model with its stated objective, best first.  The k best are worked out
by enumeration in exact arithmetic: with the binaries fixed, each row bounds
the continuous column z linearly, so its best value is an end of the
interval the rows and its bounds leave."""
import itertools
import random
from fractions import Fraction as F

import pytest
import vivazade as vz
from vivazade import VRX

OPTIMAL = 2
# HiGHS's default relative MIP gap: each run of the search may stop that far
# short of the best assignment left
MIP_GAP = 1e-4


class Model:
    """max obj . b + zcost z over b binary, z in [zlo, zup], with rows
    (coefficients on b, coefficient on z, sense, rhs); numbers as decimal
    texts, read exactly by the enumeration."""

    def __init__(self, obj, zcost, zlo, zup, rows):
        self.obj, self.zcost, self.zlo, self.zup, self.rows = obj, zcost, zlo, zup, rows

    def best_z(self, pick):
        """z's best value with the binaries at pick, None where no z holds."""
        lo, up = F(self.zlo), F(self.zup)
        for coef, zc, sense, rhs in self.rows:
            rest = F(rhs) - sum(F(a) * p for a, p in zip(coef, pick))
            zc = F(zc)
            # sense "<": zc z <= rest; ">": zc z >= rest
            if zc == 0:
                if (sense == "<" and rest < 0) or (sense == ">" and rest > 0):
                    return None
                continue
            bound = rest / zc
            if (sense == "<") == (zc > 0):
                up = min(up, bound)
            else:
                lo = max(lo, bound)
        if lo > up:
            return None
        return up if F(self.zcost) > 0 else lo

    def value(self, pick, z):
        return sum(F(c) * p for c, p in zip(self.obj, pick)) + F(self.zcost) * z

    def ranked(self):
        """Every feasible assignment's best objective, best first."""
        out = []
        for pick in itertools.product((0, 1), repeat=len(self.obj)):
            z = self.best_z(pick)
            if z is not None:
                out.append(float(self.value(pick, z)))
        return sorted(out, reverse=True)

    def misses(self, pick, z):
        """How far (b, z) lies outside its rows and z's bounds."""
        worst = max(0.0, float(self.zlo) - z, z - float(self.zup))
        for coef, zc, sense, rhs in self.rows:
            lhs = sum(float(a) * p for a, p in zip(coef, pick)) + float(zc) * z
            worst = max(worst, lhs - float(rhs) if sense == "<" else float(rhs) - lhs)
        return worst

    def solve(self, **params):
        m = vz.Model()
        m.Params.OutputFlag = 0
        m.Params.PoolSearchMode = 2
        for k, v in params.items():
            m.setParam(k, v)
        b = [m.addVar(vtype=VRX.BINARY) for _ in self.obj]
        z = m.addVar(lb=float(self.zlo), ub=float(self.zup))
        m.setObjective(vz.quicksum(float(c) * v for c, v in zip(self.obj, b)) + float(self.zcost) * z,
                       VRX.MAXIMIZE)
        for coef, zc, sense, rhs in self.rows:
            lhs = vz.quicksum(float(a) * v for a, v in zip(coef, b) if float(a) != 0) + float(zc) * z
            m.addConstr(lhs <= float(rhs) if sense == "<" else lhs >= float(rhs))
        m.optimize()
        return m, b, z

    def pool(self, m, b, z):
        """The pool's objectives; each solution is checked to be a point of
        the model whose objective is the one stated, no two alike."""
        values, picks = [], set()
        for k in range(m.SolCount):
            m.Params.SolutionNumber = k
            pick = tuple(round(v.Xn) for v in b)
            assert all(abs(v.Xn - p) <= 1e-6 for v, p in zip(b, pick)), f"solution {k} is not binary"
            zv = z.Xn
            assert self.misses(pick, zv) <= 1e-6, f"solution {k} misses a row or bound"
            stated = float(self.value(pick, F(zv)))
            assert m.PoolObjVal == pytest.approx(stated, rel=1e-9, abs=1e-9), f"solution {k}'s PoolObjVal"
            values.append(m.PoolObjVal)
            picks.add(pick)
        assert len(picks) == len(values), "two pool solutions share their binaries"
        return values


def assert_k_best(model, values, k, keep=lambda v: True):
    """values (the pool's) are the k best of the kept assignments, in order:
    the i-th lies within the MIP gap below the true i-th best (each run may
    stop that far short of the best assignment left) and never above it."""
    truth = [v for v in model.ranked() if keep(v)]
    assert len(values) == min(k, len(truth)), (values, truth[:k])
    slack = MIP_GAP * max(1.0, abs(truth[0])) + 1e-6
    assert values == sorted(values, reverse=True), "the pool is not best first"
    for got, want in zip(values, truth):
        assert want - slack <= got <= want + 1e-6, (values, truth[:k])


# b0..b7 binary, z in [-2, 1.5]: 28 of the 256 assignments hold
SMALL = Model(obj=["6.97", "6", "2", "8", "-2", "1", "3", "-2.87"], zcost="-2.53", zlo="-2", zup="1.5", rows=[
    (["0", "0", "-6", "-0.83", "2.62", "9", "6", "0"], "-6.46", ">", "12.0718"),
    (["0", "4.43", "1", "5", "7", "1", "1.53", "0"], "-7.28", "<", "10.7924"),
    (["4", "6.93", "7.36", "6", "7", "0", "0", "1"], "3", "<", "8.51"),
])


def test_enumeration_of_the_small_model():
    # the enumeration itself, against the objectives worked out by hand
    ranked = SMALL.ranked()
    assert len(ranked) == 28
    assert ranked[:10] == pytest.approx([17.6354907, 15.4938835, 13.8414110, 13.1889385, 13.1337736,
                                         11.3731280, 11.3318643, 10.9714110, 10.6654907, 10.3189385], abs=1e-6)


@pytest.mark.parametrize("params", [{"PoolSolutions": 10}, {"PoolSolutions": 10, "PoolGap": 1e100},
                                    {"PoolSolutions": 40}, {"PoolSolutions": 5, "Presolve": 0},
                                    {"PoolSolutions": 10, "PoolGapAbs": 4.5}])
def test_pool_holds_the_best_of_a_model_with_a_continuous_column(params):
    m, b, z = SMALL.solve(**params)
    assert m.Status == OPTIMAL
    values = SMALL.pool(m, b, z)
    best = SMALL.ranked()[0]
    assert_k_best(SMALL, values, params["PoolSolutions"], lambda v: best - v <= params.get("PoolGapAbs", 1e100))


def random_model(seed):
    """6 to 9 binaries, one continuous column, 2 to 4 rows of random terms
    (two decimals), both senses; the rows are drawn around a random point so
    that some assignments hold."""
    rnd = random.Random(seed)
    n = rnd.randint(6, 9)
    text = lambda v: f"{v:.2f}"
    obj = [text(rnd.uniform(-5, 9)) for _ in range(n)]
    zlo = text(rnd.uniform(-3, 0))
    zup = text(rnd.uniform(0.5, 3))
    rows = []
    for _ in range(rnd.randint(2, 4)):
        coef = [text(rnd.uniform(-8, 8)) if rnd.random() < 0.7 else "0" for _ in range(n)]
        zc = text(rnd.uniform(-8, 8))
        sense = rnd.choice("<>")
        pick = [rnd.randint(0, 1) for _ in range(n)]
        lhs = sum(float(a) * p for a, p in zip(coef, pick))
        rhs = lhs + (rnd.uniform(0, 6) if sense == "<" else -rnd.uniform(0, 6))
        rows.append((coef, zc, sense, text(rhs)))
    return Model(obj, text(rnd.uniform(-4, 4)), zlo, zup, rows)


def robust(model):
    """No assignment holds or fails by less than what the tolerances blur
    (rows relaxed or tightened by 1e-5 give the same verdicts)."""
    def shifted(by):
        rows = [(c, zc, s, str(F(rhs) + (by if s == "<" else -by))) for c, zc, s, rhs in model.rows]
        return Model(model.obj, model.zcost, str(F(model.zlo) - by), str(F(model.zup) + by), rows)
    eps = F(1, 100000)
    loose, tight = shifted(eps), shifted(-eps)
    for pick in itertools.product((0, 1), repeat=len(model.obj)):
        if (loose.best_z(pick) is None) != (tight.best_z(pick) is None):
            return False
    return True


def random_cases(count, first_seed):
    out, seed = [], first_seed
    while len(out) < count:
        model = random_model(seed)
        if robust(model) and len(model.ranked()) >= 2:
            out.append((seed, model))
        seed += 1
    return out


@pytest.mark.parametrize("seed,model", random_cases(30, 1000), ids=lambda v: str(v) if isinstance(v, int) else "")
@pytest.mark.parametrize("k", [4, 12])
def test_random_models_keep_their_k_best(seed, model, k):
    m, b, z = model.solve(PoolSolutions=k)
    assert m.Status == OPTIMAL
    assert_k_best(model, model.pool(m, b, z), k)


def test_the_search_runs_count_toward_the_solve():
    one, _, _ = SMALL.solve(PoolSolutions=1)
    ten, _, _ = SMALL.solve(PoolSolutions=10)
    assert ten.NodeCount > one.NodeCount and ten.Work > one.Work
    # an iteration limit bounds the runs of the search too (HiGHS looks at
    # it between its LPs): the pool holds the best of what they found
    # before it, in order
    m, b, z = SMALL.solve(PoolSolutions=10, IterationLimit=60)
    assert m.Status == OPTIMAL and m.IterCount < ten.IterCount
    values = SMALL.pool(m, b, z)
    assert 1 <= len(values) < 10
    assert_k_best(SMALL, values, len(values))
