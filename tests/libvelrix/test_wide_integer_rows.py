"""MIPs of integer columns near 2^31 (tools/wide_integer_fuzz.py, kind
"near31"): 12 to 40 columns, a third to a half of them in [0, U] with U
between 2^30 and 2^31, and rows of whole terms up to 999 built around a
whole point that meets every row exactly.  Their rows' sides and terms
reach 1e12, where a double's last bit lies far beyond HiGHS's tolerances:
HiGHS's searches called such models infeasible, and so did each kind of
evidence the answer check took for an INFEASIBLE MIP, each itself a search
of HiGHS's on the same rows.

Every model here has a point, so an answer has one: OPTIMAL or SUBOPTIMAL
at a point that holds every row exactly with whole values, never
INFEASIBLE, never NUMERIC.  An OPTIMAL objective lies within the MIP gap of
SCIP's optimum.  Each model is solved in a child process under a guard (a
solve that does not come back fails the test), at a time limit no loaded
machine reaches on these models.
"""
import os
import sys

import pytest

from solve_text import NUMERIC, OPTIMAL, SUBOPTIMAL
from special_files import run_bounded
from test_wide_integer_columns import text_of

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import wide_integer_fuzz  # noqa: E402

TIME_LIMIT = 100.0
GUARD = 600.0
MIP_GAP = 1e-4  # the default

_CHILD = """
from solve_text import solve
r = solve({text!r})
print(json.dumps({{"code": r.code, "status": r.get("status"), "objval": r.get("objval"),
                  "solcount": r.get("solcount"), "x": r.get("x"),
                  "said": [l for l in r.get("log", []) if l.startswith("Answer check")]}}))
"""


def solved(model, time_limit=TIME_LIMIT):
    """The solve of `model` with its log, in a child under the guard (no
    time limit where time_limit is None)."""
    text = text_of(model) + "set OutputFlag 1\nset Threads 1\n"
    if time_limit is not None:
        text += f"set TimeLimit {time_limit}\n"
    r = run_bounded(_CHILD.format(text=text), timeout=GUARD)
    assert isinstance(r, dict), r
    assert r["code"] == 0, r
    return r


def scip_bounds(model):
    """SCIP's best objective and its bound on the optimum."""
    pyscipopt = pytest.importorskip("pyscipopt")
    cols, rows, costs = model
    m = pyscipopt.Model()
    m.hideOutput()
    m.setParam("limits/gap", 1e-7)
    xs = [m.addVar(vtype="I", lb=lo, ub=up, obj=c) for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        e = pyscipopt.quicksum(a * xs[j] for j, a in terms.items())
        m.addCons(e == rhs if sense == "=" else e <= rhs if sense == "<" else e >= rhs)
    m.optimize()
    assert m.getStatus() in ("optimal", "gaplimit")
    return m.getObjVal(), m.getDualbound()


def assert_answer_holds(model, point, r):
    """r answers the model built around `point`: a point that holds every
    row exactly, and an OPTIMAL objective within the gap of SCIP's."""
    assert wide_integer_fuzz.point_holds(model, point)
    assert r["status"] in (OPTIMAL, SUBOPTIMAL), r
    assert r["solcount"] >= 1
    assert wide_integer_fuzz.point_holds(model, r["x"]), r
    best, bound = scip_bounds(model)
    slack = MIP_GAP * abs(r["objval"]) + 1.0
    assert r["objval"] >= bound - slack  # no point beats the optimum
    if r["status"] == OPTIMAL:
        assert r["objval"] <= best + slack


# A fixed sample of the recipe: seed 4's first models, and models of seeds
# 2 to 4 whose OPTIMAL answer was 5 % to 230 % off the optimum (HiGHS's
# search there bounded its own point by rows it could not resolve).  At
# 14/137 the integer rows' check, combining the rows by Euclid's steps,
# took past 4 GiB (the list of rows each combination holds doubled at each
# step) before the point was found.
SAMPLE = [(4, i) for i in range(10)] + [(2, 117), (3, 2), (3, 21), (4, 104), (2, 67), (3, 39), (14, 137)]


@pytest.mark.parametrize("seed, index", SAMPLE)
def test_a_model_near_2_31_is_answered_at_a_point_that_holds(seed, index):
    model, point = wide_integer_fuzz.near_31_and_point(seed, index)
    assert_answer_holds(model, point, solved(model))


# A model whose search, on the columns written as parts, dives without end
# (each node moving a column's bound by a unit): without a time limit it
# never came back.  Its dive is cut short, and the search about the
# relaxation's optimum answers it.
def test_a_search_that_dives_without_end_is_answered_without_a_time_limit():
    model, point = wide_integer_fuzz.near_31_and_point(2, 13)
    assert_answer_holds(model, point, solved(model, time_limit=None))


# Models on which HiGHS's search called a feasible model infeasible, each
# with the evidence that then took that claim: a search of the rows HiGHS's
# sums resolve, by themselves; searches for any point with presolve on and
# off; and a second run at HiGHS's default tolerances that agreed.  None of
# these is evidence on such rows: the point is found instead.
EVIDENCE = [
    ("rows resolved", 2, 20, "the rows HiGHS's sums resolve have no point by themselves"),
    ("rows resolved", 7, 49, "the rows HiGHS's sums resolve have no point by themselves"),
    # (its rows so searched reach 2^32.9 times their least coefficient)
    ("rows resolved", 2, 93, "the rows HiGHS's sums resolve have no point by themselves"),
    ("search for any point", 3, 22, "a search for any point finds none either, with presolve on and with it off"),
    ("search for any point", 8, 45, "a search for any point finds none either, with presolve on and with it off"),
    # (the second run's line is the same where its answer is a point)
    ("second run", 7, 46, None),
    ("second run", 4, 98, None),
]


@pytest.mark.parametrize("evidence, seed, index, said", EVIDENCE)
def test_no_evidence_of_infeasibility_stands_on_rows_near_2_31(evidence, seed, index, said):
    model, point = wide_integer_fuzz.near_31_and_point(seed, index)
    r = solved(model)
    assert said is None or not any(said in line for line in r["said"]), r["said"]
    assert r["status"] != NUMERIC
    assert_answer_holds(model, point, r)
