"""Infeasible LPs of the shared instances with a separable quadratic term
added (1e-3 on every column, or weights spread over 1e-6..1e6): the
interior-point method proves them infeasible by its certificate, with no
other path.  The reference: the LP without the term is infeasible (HiGHS's
simplex on the model as read), and a term in the objective leaves the rows
as they were."""
import numpy as np
import pytest
import vivazade as vz

from shared_instances import instance, needs_instances

pytestmark = needs_instances


def with_term(name, weights, log=None):
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.read(instance(f"{name}.mps.gz"), env)
    xs = m.getVars()
    if weights == "lp":
        return m
    n = len(xs)
    w = np.full(n, 1e-3) if weights == "even" else 10.0 ** np.random.default_rng(n).uniform(-6, 6, n)
    q = vz.QuadExpr()
    q.addTerms([float(v) for v in w], xs, xs)
    q.add(m.getObjective())
    m.setObjective(q)
    if log:
        m.Params.LogFile = str(log)
        m.Params.LogToConsole = 0
        m.Params.OutputFlag = 1
    return m


@pytest.mark.parametrize("weights", ["even", "spread"])
@pytest.mark.parametrize("name", ["box1", "ex72a", "forest6", "vol1", "refinery", "bgetam", "woodinfe"])
def test_an_infeasible_lp_with_a_quadratic_term_is_infeasible_by_the_method(name, weights, tmp_path):
    lp = with_term(name, "lp")
    lp.optimize()
    assert lp.Status == vz.VRX.INFEASIBLE
    m = with_term(name, weights, tmp_path / "solve.log")
    m.optimize()
    log = (tmp_path / "solve.log").read_text()
    assert m.Status == vz.VRX.INFEASIBLE
    assert "Interior point: infeasible; the certificate holds" in log
    assert "the other path follows" not in log
