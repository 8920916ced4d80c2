"""WorkLimit and IterationLimit hold near their values on MIPs of 25 to 45
integer columns (three free, with costs) whose rows mix terms of 1e12 to
9e14 with small ones (tools/wide_integer_fuzz.py, kind "mip").

- HiGHS counts a dive's nodes only once the dive ends and calls back at
  each node of it with its count put: a dive that went on without end ran
  to 36 work units at WorkLimit 0.5 before the library counted its nodes
  by those callbacks.
- The Lagrangian bound of the rows widened to their rounding is the
  library's own run after a search: its LPs each took the whole
  IterationLimit, 846 iterations at IterationLimit 100, where they now
  share what the search left.

Each model is solved in a child process under a wall-clock guard (a solve
that does not come back fails).  Work and IterCount are deterministic at
Threads 1; a reported point is held against the model's rows as the answer
check reads them, in exact arithmetic."""
import json
import os
import subprocess
import sys
from fractions import Fraction

import pytest

from solve_text import ITERATION_LIMIT, NODE_LIMIT, OPTIMAL

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools"))
import wide_integer_fuzz  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
WORK_LIMIT_STATUS = 16
GUARD = 600.0
FEAS_TOL, RELATIVE, INT_TOL = 1e-6, 1e-9, 1e-5

_CHILD = """
import json, sys
sys.path.insert(0, {here!r})
from solve_text import solve
r = solve(sys.stdin.read())
print(json.dumps({{"code": r.code, "status": r.get("status"), "objval": r.get("objval"), "solcount": r.get("solcount"),
                  "x": r.get("x"), "work": r.get("work"), "itercount": r.get("itercount")}}))
"""


def text_of(model, params):
    cols, rows, costs = model
    lines = [f"var {lo} {up} {c} I" for (lo, up), c in zip(cols, costs)]
    for terms, sense, rhs in rows:
        lines.append(f"row {sense} {rhs!r} " + " ".join(f"{j}:{a!r}" for j, a in terms.items()))
    lines += [f"set {name} {value}" for name, value in params.items()]
    return "\n".join(lines) + "\n"


def solved(model, **params):
    out = subprocess.run([sys.executable, "-c", _CHILD.format(here=HERE)],
                         input=text_of(model, {"Threads": 1, "TimeLimit": 60, **params}), capture_output=True,
                         text=True, timeout=GUARD, check=False)
    assert out.returncode == 0, out.stderr[-2000:]
    r = json.loads(out.stdout.strip().splitlines()[-1])
    assert r["code"] == 0
    return r


def point_fault(model, x):
    """Why x breaks the model (a bound, integrality, a row as the answer
    check reads it: FeasibilityTol plus 1e-9 of the sum of its |terms|),
    else None."""
    cols, rows, _ = model
    for j, (v, (lo, up)) in enumerate(zip(x, cols)):
        if not lo - FEAS_TOL <= v <= up + FEAS_TOL:
            return f"column {j} at {v} outside [{lo}, {up}]"
        if abs(v - round(v)) > INT_TOL:
            return f"column {j} at {v} is not whole"
    for i, (terms, sense, rhs) in enumerate(rows):
        parts = [Fraction(a) * Fraction(x[j]) for j, a in terms.items()]
        d = sum(parts) - Fraction(rhs)
        allowed = Fraction(FEAS_TOL) + Fraction(RELATIVE) * sum(abs(p) for p in parts)
        if (sense != "<" and d < -allowed) or (sense != ">" and d > allowed):
            return f"row {i} off by {float(d)}"
    return None


def check_point(model, r):
    if r["solcount"]:
        assert point_fault(model, r["x"]) is None, point_fault(model, r["x"])


# (model index of seed 1, the limit, the work or iterations the solve ran
# before).  Indices 38 and 262 search until TimeLimit 2 stops them.  (Index 152
# dove without end and index 77 at its root, 35.99 and 1.0045 at this
# limit, while their free columns' bounds from the rows lay beyond 32-bit
# integers; written as two whole parts they settle.  Index 229 searched
# until TimeLimit too while a free column whose parts would need entries
# beyond 1e15 went to HiGHS as it was; tied to its parts by a row it settles.)
WORK_CASES = [(38, 0.5, None), (262, 0.5, None)]


@pytest.mark.parametrize("index, limit, before", WORK_CASES, ids=[f"mip_1_{c[0]}" for c in WORK_CASES])
def test_work_limit_stops_a_dive_near_the_limit(index, limit, before):
    model = wide_integer_fuzz.generate_mip(1, index)
    r = solved(model, WorkLimit=limit)
    assert r["status"] == WORK_LIMIT_STATUS
    # the dive's LP iterations HiGHS has not yet reported are all it may run past
    assert r["work"] <= 1.1 * limit, (r["work"], before)
    check_point(model, r)


# After a search whose INFEASIBLE the answer check doubts, the rows widened
# to their rounding are searched again and their relaxation bounded by LPs
# of the library's own (index 0 ran 940 iterations at IterationLimit 100,
# index 219 863): those LPs take what the searches left, and a bound they
# cannot finish leaves the answer with the limit's status at its point.
ITERATION_CASES = [(0, 100, 940), (219, 100, 863)]


@pytest.mark.parametrize("index, limit, before", ITERATION_CASES, ids=[f"mip_1_{c[0]}" for c in ITERATION_CASES])
def test_iteration_limit_holds_for_the_library_own_runs(index, limit, before):
    model = wide_integer_fuzz.generate_mip(1, index)
    r = solved(model, IterationLimit=limit)
    assert r["status"] == ITERATION_LIMIT
    assert r["itercount"] <= limit, (r["itercount"], before)
    check_point(model, r)


# A limit just below what the whole solve spends, so that the search ends
# and a check that would settle its answer has no room left: the
# continuous relaxation's bound on rows of terms beyond 2^40 (mip 7/19,
# optimal at 36 iterations), the widened rows' Lagrangian bound (row 7/12,
# 23 iterations; mip 12/3, whose bound the probes WorkLimit cut short leave
# short of the gap), the widened rows' search after a second run whose
# INFEASIBLE the check doubts (row 7/61, 19 nodes), the search with presolve
# off whose point refutes a presolved optimum (mip 8/6, 643 iterations; the
# first search claimed -3289, the optimum is near -1.7e14).  The answer is the
# limit's status (with the point where the search has one), not SUBOPTIMAL
# or NUMERIC: with more room the same solve settles it.
CHECKS_CUT_SHORT = [
    ("mip", 7, 19, "IterationLimit", 35, ITERATION_LIMIT),
    ("row", 7, 12, "IterationLimit", 22, ITERATION_LIMIT),
    ("row", 7, 61, "NodeLimit", 18, NODE_LIMIT),
    ("mip", 8, 6, "IterationLimit", 642, ITERATION_LIMIT),
    ("mip", 12, 3, "WorkLimit", 0.14, WORK_LIMIT_STATUS),
]
GENERATORS = {"mip": wide_integer_fuzz.generate_mip, "row": wide_integer_fuzz.generate}


@pytest.mark.parametrize("kind, seed, index, limit, value, status", CHECKS_CUT_SHORT,
                         ids=[f"{c[0]}_{c[1]}_{c[2]}" for c in CHECKS_CUT_SHORT])
def test_a_check_the_limits_leave_no_room_for_gives_the_limits_status(kind, seed, index, limit, value, status):
    model = GENERATORS[kind](seed, index)
    assert solved(model)["status"] == OPTIMAL
    r = solved(model, **{limit: value})
    assert r["status"] == status
    check_point(model, r)
