"""A MIQP with a free column that has no cost and sits in one linear row:
the first master boxes it and may leave it on the box.  Nothing holds it
there, so the answer is the model's optimum, OPTIMAL under MIPGap = 0, with
that column where its row lets it rest."""
import pytest
import vivazade as vz
from vivazade import VRX


@pytest.mark.parametrize("vtype", [VRX.CONTINUOUS, VRX.INTEGER])
@pytest.mark.parametrize("gap", [0.0, 1e-4])
def test_idle_column_on_the_box_leaves_the_answer_optimal(gap, vtype):
    # max -3 x1 + 7.37 x2 - 9 x4 - x2^2 - 12 x4^2 + 5 s.t. 5 x1 - 9 x2 = 34,
    # 2.37 x2 >= -5.74, -5 x1 + 7 x3 - 5 x4 >= -23.98, x2 + 2 x4 >= -1, x1
    # integer >= 1, x2 integer >= -6, x4 binary, x3 free.  x1 = (34 + 9 x2) / 5
    # is whole for x2 = -1, 4, 9, ... (x2 >= -2 by the second row): -18.37 at
    # x2 = -1, x1 = 5, x4 = 0; -23.52 at x2 = 4; lower further on.  x3 only
    # needs 7 x3 >= 25 - 23.98 + 5 x4 (an integer x3 a whole number so).
    m = vz.Model()
    m.Params.OutputFlag = 0
    m.Params.MIPGap = gap
    inf = VRX.INFINITY
    x1 = m.addVar(lb=0.37, vtype=VRX.INTEGER)
    x2 = m.addVar(lb=-6, vtype=VRX.INTEGER)
    x3 = m.addVar(lb=-inf, vtype=vtype)
    x4 = m.addVar(vtype=VRX.BINARY)
    m.addConstr(5 * x1 - 9 * x2 == 34)
    m.addConstr(2.37 * x2 >= -5.74)
    m.addConstr(-5 * x1 + 7 * x3 - 5 * x4 >= -23.98)
    m.addConstr(x2 + 2 * x4 >= -1)
    m.setObjective(-3 * x1 + 7.37 * x2 - 9 * x4 - x2 * x2 - 12 * x4 * x4 + 5, VRX.MAXIMIZE)
    m.optimize()
    assert m.Status == VRX.OPTIMAL
    assert m.ObjVal == pytest.approx(-18.37, rel=1e-9)
    assert (x1.X, x2.X, x4.X) == (5, -1, 0)
    assert 7 * x3.X >= 1.02 - 1e-6 and abs(x3.X) < 1e6
    if vtype == VRX.INTEGER:
        assert x3.X == round(x3.X)
