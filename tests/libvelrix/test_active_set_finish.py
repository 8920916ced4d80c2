"""A continuous QP solved or finished on its active set: the held KKT
system is solved at any size (it was refused past 1,500 free columns and
held rows, and the answer ended SUBOPTIMAL without prices), and a QP with
thousands of columns free at its optimum is solved there from the start
(HiGHS's QP solver, whose reduced Hessian is dense, stops at 4,000 free
columns after many minutes, and the outer approximation's LP masters took
over twenty).

The model: minimize c'x + x'Qx over [-100, 100]^n with Q = 0.1 I + B B'
(B sparse, a few entries per column; positive definite), a row a'x <= 1,
and a row b'x >= 5, given as a quadratic constraint without quadratic
terms (which sends the model through the outer approximation) or as a
linear row.  Columns past
`nfree` get a cost of +-1e5, far beyond what Q's rows (|Qx| <= 100 times a
row's few entries) can offset, so they rest on a bound and the free ones
stay as many as `nfree`.  The answer is checked by its KKT conditions,
worked out here from the data: stationarity c + 2Qx - a pi - b qcpi - rc = 0,
the prices' signs, and complementarity with the bounds and rows."""
import math
import time

import numpy as np
import pytest
import scipy.optimize
import scipy.sparse as sp

from face_qp import face_qp
from solve_text import INFEASIBLE, OPTIMAL, TIME_LIMIT, solve


def model(n, nfree, seed, form="qrow", per_col=2.0):
    """The QP as problem text, with Q, c, a and b; B has `per_col` entries
    a column on average."""
    rng = np.random.default_rng(seed)
    b_mat = sp.random(n, n, density=per_col / n, random_state=seed, format="csr", data_rvs=rng.standard_normal)
    q = (b_mat @ b_mat.T * 0.5 + sp.identity(n) * 0.1).tocoo()
    c = rng.normal(size=n) * 10
    c[nfree:] = np.where(rng.random(n - nfree) < 0.5, -1e5, 1e5)
    a = rng.uniform(0.5, 1.5, size=n)
    b = rng.normal(size=n)
    lines = [f"var -100 100 {float(c[j])!r}" for j in range(n)]
    lines += [f"q {i} {j} {float(v)!r}" for i, j, v in zip(q.row, q.col, q.data) if i <= j and v != 0.0
              for v in [v if i == j else 2 * v]]
    lines.append("row < 1 " + " ".join(f"{j}:{float(a[j])!r}" for j in range(n)))
    lines.append(f"{form} > 5 " + " ".join(f"{j}:{float(b[j])!r}" for j in range(n)))
    return "\n".join(lines) + "\n", q.tocsr(), c, a, b


@pytest.mark.parametrize("form", ["qrow", "row"])
@pytest.mark.parametrize("n, nfree, seed, least_free", [
    (1700, 1700, 1, 1500),  # about 1,600 free columns at the optimum
    # 5,000 columns, most on a bound (HiGHS's QP solver takes minutes with
    # 1,600 free among 5,000)
    (5000, 300, 2, 200),
    # 5,000 columns, about 4,900 free at the optimum
    (5000, 5000, 3, 4500),
])
def test_a_large_qp_solved_on_its_active_set_meets_the_kkt_conditions(n, nfree, seed, least_free, form):
    text, q, c, a, b = model(n, nfree, seed, form)
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL
    x = np.array(r.x)
    pi, qcpi = (r.pi[0], r.qcpi[0]) if form == "qrow" else (r.pi[0], r.pi[1])
    rc = np.array(r.rc)
    tol = 1e-6
    # feasibility
    assert np.all(np.abs(x) <= 100 + tol)
    assert a @ x <= 1 + tol * (1 + np.abs(a * x).sum() * 1e-3)
    assert b @ x >= 5 - tol * (1 + np.abs(b * x).sum() * 1e-3)
    # stationarity, relative to the size of the terms
    grad = c + 2 * (q @ x)
    size = np.abs(c) + 2 * (abs(q) @ np.abs(x)) + abs(pi) * a + abs(qcpi) * np.abs(b) + 1.0
    assert np.all(np.abs(grad - a * pi - b * qcpi - rc) <= 1e-6 * size)
    # signs (minimizing): a <= row's price <= 0, a >= row's >= 0; a reduced
    # cost pushes only against a bound the point is on
    assert pi <= 1e-9 and qcpi >= -1e-9
    at_lower, at_upper = x <= -100 + 1e-6, x >= 100 - 1e-6
    assert np.all(rc[~at_lower] <= 1e-6 * size[~at_lower])
    assert np.all(rc[~at_upper] >= -1e-6 * size[~at_upper])
    # complementarity of the rows
    assert abs(pi) * abs(a @ x - 1) <= 1e-6 * (1 + abs(pi))
    assert abs(qcpi) * abs(b @ x - 5) <= 1e-6 * (1 + abs(qcpi))
    # the objective as the point gives it
    assert r.objval == pytest.approx(c @ x + x @ (q @ x), rel=1e-9, abs=1e-6)
    # the columns solved for (past 1,500 a dense solve was refused)
    assert np.sum(~at_lower & ~at_upper) > least_free


@pytest.mark.parametrize("form", ["qrow", "row"])
def test_a_time_limit_stops_the_factor_of_a_held_system(form):
    # 10,000 columns free from the start and a Hessian of some ten entries
    # a column: the first held system's factor takes over a minute, which
    # ran to its end past the limit
    text = model(10000, 10000, 3, form, per_col=3.0)[0]
    limit, started = 2.0, []
    r = solve(f"set TimeLimit {limit}\n" + text, started=lambda m: started.append(time.monotonic()))
    took = time.monotonic() - started[0]
    assert r.code == 0 and r.status == TIME_LIMIT
    assert took <= limit + 4.0  # the promise is TimeLimit + 1 s; wide slack for loaded runs


def solved_by_kkt(line):
    """Whether a log line says a QP's point was taken with prices meeting the
    KKT conditions (by the interior-point method, or on its active set)."""
    return "Interior point: optimal" in line or "solved on its active set" in line


@pytest.mark.parametrize("form", ["qrow", "row"])
def test_an_infeasible_large_qp_is_proved_infeasible(form):
    # sum x >= 1e6 over [-100, 100]^1200: the interior-point method's
    # certificate holds
    text = model(1200, 1200, 4, form)[0] + "row > 1e6 " + " ".join(f"{j}:1" for j in range(1200)) + "\n"
    r = solve("set OutputFlag 1\n" + text)
    assert r.code == 0 and r.status == INFEASIBLE
    assert any("Interior point: infeasible; the certificate holds" in line for line in r.log)


def mixed_model(n, seed, sense):
    """A convex QP (concave where maximized) with bounds of every kind (boxes,
    one side, none) and 30 sparse rows of each sense, built around a point
    that meets them all."""
    rng = np.random.default_rng(seed)
    b_mat = sp.random(n, n, density=2.0 / n, random_state=seed, format="csr", data_rvs=rng.standard_normal)
    q = (b_mat @ b_mat.T * 0.5 + sp.identity(n) * 0.1).tocoo()
    c = rng.normal(size=n) * 10
    kind = rng.integers(0, 4, size=n)  # box, >= 0, <= 0, free
    lo = np.where(kind == 0, -5.0, np.where(kind == 1, 0.0, -np.inf))
    up = np.where(kind == 0, 5.0, np.where(kind == 2, 0.0, np.inf))
    x0 = np.clip(rng.normal(size=n), lo, up)
    s = 1 if sense == "min" else -1
    lines = [f"sense {sense}"] + [f"var {lo[j]} {up[j]} {float(s * c[j])!r}" for j in range(n)]
    lines += [f"q {i} {j} {float(s * v)!r}" for i, j, v in zip(q.row, q.col, q.data) if i <= j
              for v in [v if i == j else 2 * v]]
    rows = sp.random(90, n, density=20.0 / n, random_state=seed + 1, format="csr", data_rvs=rng.standard_normal)
    for i in range(90):
        act = float((rows[i] @ x0)[0])
        sense_i, rhs = [("<", act + 1.0), (">", act - 1.0), ("=", act)][i % 3]
        terms = " ".join(f"{j}:{float(v)!r}" for j, v in zip(rows[i].indices, rows[i].data))
        lines.append(f"row {sense_i} {rhs!r} {terms}")
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("sense", ["min", "max"])
def test_a_qp_solved_on_its_active_set_matches_highs(sense):
    # the same QP under an iteration limit goes to HiGHS's QP solver: the
    # two answers agree, and the active set's meets the KKT conditions
    text = mixed_model(1200, 7, sense)
    ours = solve("set OutputFlag 1\n" + text)
    highs = solve("set IterationLimit 1e9\n" + text)
    assert ours.code == 0 and ours.status == OPTIMAL
    assert any(solved_by_kkt(line) for line in ours.log)
    assert highs.code == 0 and highs.status == OPTIMAL
    assert ours.objval == pytest.approx(highs.objval, rel=1e-7, abs=1e-6)
    assert ours.constrvio <= 1e-6 and ours.boundvio <= 1e-6


def face_model(n, seed, sense, form):
    """The QP of face_qp.py (minimized, or its negation maximized) as
    problem text, the last <= row given as a quadratic constraint without
    quadratic terms where `form` is "qrow"."""
    g = face_qp(n, seed)
    s = 1 if sense == "min" else -1
    lo, up, c, qc, a, meq = g["lo"], g["up"], g["c"], g["q"].tocoo(), g["a"], g["meq"]
    lines = [f"sense {sense}"] + [f"var {lo[j]} {up[j]} {float(s * c[j])!r}" for j in range(n)]
    lines += [f"q {i} {j} {float(s * (w if i == j else 2 * w))!r}"
              for i, j, w in zip(qc.row, qc.col, qc.data) if i <= j]
    for i in range(a.shape[0]):
        kw = "row" if i < a.shape[0] - 1 else form
        terms = " ".join(f"{j}:{float(w)!r}" for j, w in zip(a[i].indices, a[i].data))
        lines.append(f"{kw} {'=' if i < meq else '<'} {float(g['rhs'][i])!r} {terms}")
    return "\n".join(lines) + "\n", dict(g, opt=s * g["opt"], s=s)


@pytest.mark.parametrize("n, seed, sense, form", [
    (1200, 0, "min", "row"),
    (1200, 1, "max", "row"),
    (1200, 2, "min", "qrow"),  # through the outer approximation
])
def test_a_qp_with_an_optimal_face_answers_its_optimum_at_a_point_near_zero(n, seed, sense, form):
    # a point far out on the face (entries of 1e9 where x0, within
    # [-5, 5], is optimal) passes the KKT check, but its objective summed
    # in doubles is noise
    text, g = face_model(n, seed, sense, form)
    r = solve("set OutputFlag 1\n" + text)
    assert r.code == 0 and r.status == OPTIMAL
    assert any(solved_by_kkt(line) for line in r.log)
    x, q, a, rhs, meq = np.array(r.x), g["q"], g["a"], g["rhs"], g["meq"]
    assert r.objval == pytest.approx(g["opt"], rel=1e-6)
    # the point itself is optimal: feasible, and its objective (summed
    # here exactly enough) the optimum
    assert np.all(x >= g["lo"] - 1e-6) and np.all(x <= g["up"] + 1e-6)
    act = a @ x
    assert np.all(np.abs(act[:meq] - rhs[:meq]) <= 1e-6) and np.all(act[meq:] <= rhs[meq:] + 1e-6)
    qx = q.tocoo()
    f = g["s"] * math.fsum(np.concatenate([g["c"] * x, qx.data * x[qx.row] * x[qx.col]]))
    assert f == pytest.approx(g["opt"], rel=1e-6)
    # and of moderate size: no farther from zero (or the bound nearest it)
    # than x0, itself optimal
    ref = np.clip(0.0, g["lo"], g["up"])
    assert float(np.linalg.norm(x - ref)) <= float(np.linalg.norm(g["x0"] - ref))
    # its prices meet the KKT conditions with it (the user's sense: a
    # <= row's price and a reduced cost at a lower bound have its sign)
    pi = np.array(r.pi + (r.qcpi if form == "qrow" else []))
    rc, s = np.array(r.rc), g["s"]
    size = np.abs(g["c"]) + 2 * (abs(q) @ np.abs(x)) + abs(a.T) @ np.abs(pi) + 1.0
    assert np.all(np.abs(s * (g["c"] + 2 * (q @ x)) - a.T @ pi - rc) <= 1e-6 * size)
    assert np.all(s * pi[meq:] <= 1e-6) and np.all(np.abs(pi[meq:] * (act[meq:] - rhs[meq:])) <= 1e-6)
    assert np.all(s * rc[x > g["lo"] + 1e-6] <= 1e-6) and np.all(s * rc[x < g["up"] - 1e-6] >= -1e-6)


@pytest.mark.parametrize("n, seed, sense", [(240, 0, "min"), (320, 1, "max"), (320, 4, "min")])
def test_a_qp_with_an_optimal_face_answers_the_faces_point_of_smallest_size(n, seed, sense):
    # the optimal face is {x feasible: Qx = Qx0, c'x = c'x0}; its point of
    # smallest size x* is the one where -x* lies in the cone of the face's
    # rows and of the rows and bounds x* meets: the equalities' span E
    # projected out (P), what is left of x* a nonnegative combination of
    # the active sides, found by NNLS
    text, g = face_model(n, seed, sense, "row")
    r = solve(text)
    assert r.code == 0 and r.status == OPTIMAL
    x = np.array(r.x)
    q, a, rhs, meq, lo, up, c = g["q"], g["a"], g["rhs"], g["meq"], g["lo"], g["up"], g["c"]
    assert r.objval == pytest.approx(g["opt"], rel=1e-9)
    e = sp.vstack([q, sp.csr_matrix(c), a[:meq]]).toarray()
    u, sv, _ = np.linalg.svd(e.T, full_matrices=False)
    u = u[:, sv > 1e-10 * sv[0]]
    project = np.eye(n) - u @ u.T
    act = a @ x
    near = 1e-7 * (1 + np.abs(rhs))
    rows = a[meq:][np.abs(act[meq:] - rhs[meq:]) <= near[meq:]].toarray()
    at_lo = np.flatnonzero(np.abs(x - lo) <= 1e-7 * (1 + np.abs(lo)))
    at_up = np.flatnonzero(np.abs(x - up) <= 1e-7 * (1 + np.abs(up)))
    sides = np.hstack([rows.T, -np.eye(n)[:, at_lo], np.eye(n)[:, at_up]])
    _, off = scipy.optimize.nnls(project @ sides, -(project @ x), maxiter=50 * n)
    assert off <= 1e-7 * (1 + np.linalg.norm(x))
    # and x0, optimal too, is no smaller
    assert np.linalg.norm(x) <= np.linalg.norm(g["x0"]) + 1e-9
