"""Models written by hand for the differential harness's own tests, as
randmodel specs: columns as (lb, ub[, type]), rows as (lin, sense, rhs[,
quad]), SOS sets as (kind, cols, weights), piecewise-linear terms as
column -> (xs, ys)."""
import randmodel


def spec(cols, obj, rows=(), sos=(), maximize=False, objq=None, pwl=None):
    return randmodel.Spec("hand", [randmodel.Col(*c) for c in cols], dict(obj), objq or {},
                          maximize=maximize, rows=[randmodel.Row(*r) for r in rows],
                          sos=[randmodel.Sos(*s) for s in sos],
                          pwl={i: randmodel.Pwl(*p) for i, p in (pwl or {}).items()})
