"""Matrix quadratic expressions and the MVar operators next to numpy.

    python bench/mquad_bench.py [N]      (N defaults to 10**6)

1. Full-state element-wise products of N elements: x * y, x ** 2 and x * A
   (A float64 of a broadcast shape the compact state cannot hold), each next
   to numpy's object-array product of the same Var handles (target: no
   slower, and at most 1.5 us per element) and numpy's float product (for
   scale only).
2. x.sum() and x.sum(axis=0) over N variables (target: at most 0.1 s).
The compact x @ Q @ x is built and benched with the MLinExpr products that
make it.  Times are best of several runs.
"""
import sys

import numpy as np
import scipy

import vivazade as vz
from benchutil import best

N = int(sys.argv[1]) if len(sys.argv) > 1 else 10 ** 6
side = int(round(N ** 0.5))


def fresh_model(count):
    """A new environment and model with `count` placed variables."""
    env = vz.Env(params={"OutputFlag": 0})
    m = vz.Model(env=env)
    vs = [m.addVar() for _ in range(count)]
    m.update()
    return env, m, vs


def row(what, mine, ref, target_ratio=None, per_elem_us=None):
    ratio = mine / ref
    per = mine / N * 1e6
    marks = []
    if target_ratio is not None:
        marks.append("ok" if ratio <= target_ratio else "OVER")
    if per_elem_us is not None:
        marks.append("ok" if per <= per_elem_us else "OVER")
    print(f"{what:<44} {mine * 1e3:10.1f} ms {ref * 1e3:10.1f} ms {ratio:6.2f}x "
          f"{per:6.3f} us/elem {' '.join(marks)}")


print(f"vivazade {vz.__version__ if hasattr(vz, '__version__') else '?'}, "
      f"numpy {np.__version__}, scipy {scipy.__version__}, N = {N}")
print(f"{'':<44} {'mine':>13} {'reference':>13} {'ratio':>7}")
env, m, vs = fresh_model(2 * N)
x = vz.MVar.fromlist(vs[:N])
y = vz.MVar.fromlist(vs[N:])
xo, yo = x._vararr, y._vararr
xf, yf = np.ones(N), np.full(N, 2.0)

row("x * y vs object-array product", best(lambda: x * y, 3), best(lambda: xo * yo, 3),
    1.0, 1.5)
row("x ** 2 vs object-array product", best(lambda: x ** 2, 3), best(lambda: xo * xo, 3),
    1.0, 1.5)
print(f"{'  (float product x * y, for scale)':<44} {best(lambda: xf * yf) * 1e3:10.3f} ms")

xc = x[:side].reshape(side, 1)
A = np.linspace(-1.0, 1.0, N // side).reshape(1, N // side)
xco = xc._vararr
row(f"x{xc.shape} * A{A.shape} vs object-array product", best(lambda: xc * A, 3),
    best(lambda: xco * A, 3), 1.0, 1.5)
print(f"{'  (float product, for scale)':<44} "
      f"{best(lambda: np.ones(xc.shape) * A) * 1e3:10.3f} ms")

x2 = x.reshape(side, N // side) if N % side == 0 else x
for label, fn in (("x.sum()", lambda: x.sum()), ("x.sum(axis=0) of 2-D", lambda: x2.sum(0))):
    t = best(fn, 3)
    print(f"{label:<44} {t * 1e3:10.1f} ms  target 100 ms {'ok' if t <= 0.1 else 'OVER'}")
m.dispose()
env.dispose()

# 3. MQuadExpr arithmetic in the full state over N cells, next to numpy's
#    object-array operation over the same cells (target: no slower, at most
#    1.5 us per cell); the in-place scaling allocates no QuadExpr.
env, m, vs = fresh_model(2 * N)
x, y = vz.MVar.fromlist(vs[:N]), vz.MVar.fromlist(vs[N:])
E, F = x * y, y * y
qa, qb = E._qearr, F._qearr
Af = np.linspace(0.5, 1.5, N)
row("E + F vs qearr + qearr", best(lambda: E + F, 3), best(lambda: qa + qb, 3), 1.0, 1.5)
row("E * 2.0 vs qearr * 2.0", best(lambda: E * 2.0, 3), best(lambda: qa * 2.0, 3), 1.0, 1.5)
row("E * A vs qearr * A", best(lambda: E * Af, 3), best(lambda: qa * Af, 3), 1.0, 1.5)


def scale_in_place():
    global E
    E *= 1.0000001


row("E *= 2.0 vs qearr * 2.0", best(scale_in_place, 3), best(lambda: qa * 2.0, 3), 1.0, 1.5)
# Compact: 10**4 successive E += F of compact 0-d expressions, one merge at the end.
x0 = vz.MVar.fromvar(vs[0])
y0 = vz.MVar.fromvar(vs[1])
F0 = x0 * y0


def many_adds():
    e = x0 * x0
    for _ in range(10 ** 4):
        e += F0
    e._concat_quadparts()


t = best(many_adds, 3)
print(f"{'10**4 compact E += F and one merge':<44} {t * 1e3:10.1f} ms")
m.dispose()
env.dispose()

# 4. Sums and the compact quadratic function (targets: at most 1 us per term
#    for the sums; _from_quadfun at most 2x scipy's COO copy of Q).
env, m, vs = fresh_model(2 * N)
x2 = vz.MVar.fromlist(vs[:side * side]).reshape(side, side)
y2 = vz.MVar.fromlist(vs[N:N + side * side]).reshape(side, side)
E2 = x2 * y2
for label, fn in (("E.sum() of x * y", lambda: E2.sum()), ("E.sum(axis=0)", lambda: E2.sum(0))):
    t = best(fn, 3)
    print(f"{label:<44} {t * 1e3:10.1f} ms  {t / (side * side) * 1e6:6.3f} us/term "
          f"{'ok' if t / (side * side) <= 1e-6 else 'OVER'}")
import scipy.sparse as sparse  # noqa: E402

rng = np.random.default_rng(3)
n = side * side
Qs = sparse.csr_matrix((rng.uniform(-1, 1, n), (rng.integers(0, side, n),
                                                rng.integers(0, side, n))), shape=(side, side))
xv, yv = x2[0], y2[0]
row("_from_quadfun compact vs coo copy of Q", best(lambda: vz.MQuadExpr._from_quadfun(
    xv, Qs, yv), 3), best(lambda: sparse.coo_matrix(Qs, dtype=float, copy=True), 3), 2.0)
m.dispose()
env.dispose()
