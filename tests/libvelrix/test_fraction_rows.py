"""Rows of large whole coefficients that integer columns meet only through
their fractions: with presolve and without, the answer is the problem's
with whole integers, worked out by enumeration (fraction_rows.py)."""
import math

import pytest

from fraction_rows import INFEASIBLE, OPTIMAL, Model, random_model
from solve_text import solve

# min x; 3e8 x + 3e8 y = -4; x in [-100, 0], y in [0, 10], integer: met by
# x = -10, y = 9.999999987 within IntFeasTol, by no whole point.
NO_WHOLE_POINT = Model([(-100, 0), (0, 10)], [("=", -4, {0: 300000000, 1: 300000000})], [1, 0])


def check(model, presolve):
    r = solve(model.text() + f"set Presolve {presolve}\n")
    best = model.optimum()
    if best is None:
        assert r.status == INFEASIBLE, (r.status, r.get("x"))
        return
    assert r.status == OPTIMAL, r.status
    x = [round(v) for v in r.x]
    assert all(math.isclose(v, w, abs_tol=1e-5) for v, w in zip(r.x, x))
    assert model.holds(x)
    assert sum(c * v for c, v in zip(model.cost, x)) == best


@pytest.mark.parametrize("presolve", [0, -1])
def test_a_row_met_only_through_a_fraction_has_no_point(presolve):
    assert NO_WHOLE_POINT.optimum() is None
    check(NO_WHOLE_POINT, presolve)


@pytest.mark.parametrize("presolve", [0, -1])
@pytest.mark.parametrize("seed", range(300))
def test_random_models_agree_with_enumeration(seed, presolve):
    check(random_model(seed), presolve)
