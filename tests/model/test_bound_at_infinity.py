"""A lower bound of +infinity or an upper bound of -infinity leaves a column
no value: the solve refuses the model with a text that names the column
and the bound, as it does for other bad data, whatever the model's kind."""
import math

import pytest
import vivazade as vz
from vivazade import VRX

INVALID_ARGUMENT = 10003


def model(env, kind, lb, ub):
    """min y + [y^2] s.t. x + y >= 1 over columns y (index 0) and x (index 1,
    the one with the bound under test)."""
    m = vz.Model(env=env)
    y = m.addVar(name="y")
    x = m.addVar(lb=lb, ub=ub, vtype=VRX.INTEGER if kind == "MIP" else VRX.CONTINUOUS, name="x")
    m.addConstr(x + y >= 1)
    m.setObjective(y * y + y if kind == "QP" else y + 0)
    return m


@pytest.mark.parametrize("kind", ["LP", "MIP", "QP"])
@pytest.mark.parametrize("lb, ub, said", [
    (math.inf, math.inf, "column 1 has lower bound inf"),
    (VRX.INFINITY, VRX.INFINITY, "column 1 has lower bound inf"),
    (1e30, 1e31, "column 1 has lower bound 1e+30"),
    (-math.inf, -math.inf, "column 1 has upper bound -inf"),
    (-5.0, -1e25, "column 1 has upper bound -1e+25"),
    (math.inf, -math.inf, "column 1 has lower bound inf"),
])
def test_a_bound_at_infinity_names_the_column_and_the_value(kind, lb, ub, said):
    with vz.Env(params={"OutputFlag": 0}) as env:
        m = model(env, kind, lb, ub)
        with pytest.raises(vz.VelrixError) as e:
            m.optimize()
        assert e.value.errno == INVALID_ARGUMENT
        assert said in str(e.value) and "HiGHS refused" not in str(e.value), str(e.value)
        m.dispose()


@pytest.mark.parametrize("kind", ["LP", "MIP", "QP"])
def test_the_same_model_with_the_bound_mended_solves(kind):
    """x in [-inf, 0]: y = 1 - x takes y down to 0 at x = 1 only if x may
    reach 1; x <= 0 keeps y >= 1, the optimum (1, or 2 with y^2)."""
    with vz.Env(params={"OutputFlag": 0}) as env:
        m = model(env, kind, -math.inf, 0.0)
        m.optimize()
        assert m.Status == VRX.OPTIMAL
        assert m.ObjVal == pytest.approx(2.0 if kind == "QP" else 1.0, abs=1e-6)
        m.dispose()
