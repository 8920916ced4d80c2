"""A SUBOPTIMAL MIP answer reads its bound through every name a user reads
it by, in both senses.

The model: b binary (cost 3), s integer in [20000, 20006], y integer and
free, 9e11 b - 300000003 s - 70000000000003 y = -426000900060027.  Its
only whole point is (0, 20003, 6): with b = 1 the row needs
300000003 s = 6900900060009 - 70000000000003 (y - 6), which no s in range
meets.  The optimum is 0 in both senses; HiGHS's sums cannot resolve the
row (terms of 4e14), so nothing but the relaxation bounds the point."""
import math

import pytest
import vivazade as vz
from vivazade import VRX


@pytest.mark.parametrize("sense", [VRX.MAXIMIZE, VRX.MINIMIZE])
def test_a_suboptimal_point_reads_its_bound(sense):
    with vz.Env(params={"OutputFlag": 0}) as env, vz.Model(env=env) as m:
        b = m.addVar(vtype=VRX.BINARY, obj=3 if sense == VRX.MAXIMIZE else -3)
        s = m.addVar(lb=20000, ub=20006, vtype=VRX.INTEGER)
        y = m.addVar(lb=-VRX.INFINITY, vtype=VRX.INTEGER)
        m.addConstr(9e11 * b - 300000003 * s - 70000000000003 * y == -426000900060027)
        m.ModelSense = sense
        m.optimize()
        assert m.Status in (VRX.OPTIMAL, VRX.SUBOPTIMAL)
        assert [b.X, s.X, y.X] == [0.0, 20003.0, 6.0]
        assert m.ObjVal == 0.0 and math.copysign(1.0, m.ObjVal) == 1.0
        bound = m.ObjBound
        assert m.ObjBoundC == bound and m.PoolObjBound == bound
        assert (bound >= 0.0) if sense == VRX.MAXIMIZE else (bound <= 0.0)
        assert m.MIPGap == (0.0 if bound == 0.0 else math.inf)
