"""The facility-location model (a mixed-integer second-order cone model),
written into a library model through the C interface.

Customers sit on the (G+1) x (G+1) grid over [0, 1]^2; F facilities
y[f] in [0, 1]^2 are placed so that the largest distance from a customer to
the facility serving it, d, is least:

    min d
    sum_f z[c, f] = 1                       each customer served once (z binary)
    dx[c, f] = cx - y[f, 0], dy[c, f] = cy - y[f, 1]
    dx^2 + dy^2 <= s[c, f]^2, s >= 0       s bounds the distance (a cone row)
    d >= s[c, f] - M (1 - z[c, f])          M = 2 sqrt(2) exceeds any distance
"""
import math

from storelib import INF, add_row, dbls, ints, lib


def build_fac(model, G, F):
    """Writes the model; returns the column of d."""
    big_m = 2.0 * math.sqrt(2.0)
    col = 0

    def new(lb, ub, obj=0.0, vtype=b"C"):
        nonlocal col
        assert lib.VRXaddvar(model, 0, None, None, obj, lb, ub, vtype, None) == 0
        col += 1
        return col - 1

    d = new(0.0, INF, 1.0)
    y = [[new(0.0, 1.0) for _ in range(2)] for _ in range(F)]
    for i in range(G + 1):
        for j in range(G + 1):
            z = [new(0.0, 1.0, 0.0, b"B") for _ in range(F)]
            assert add_row(model, [(zf, 1.0) for zf in z], b"=", 1.0) == 0
            for f in range(F):
                dx, dy, s = new(-INF, INF), new(-INF, INF), new(0.0, INF)
                assert add_row(model, [(dx, 1.0), (y[f][0], 1.0)], b"=", i / G) == 0
                assert add_row(model, [(dy, 1.0), (y[f][1], 1.0)], b"=", j / G) == 0
                assert lib.VRXaddqconstr(model, 0, None, None, 3, ints(dx, dy, s), ints(dx, dy, s),
                                         dbls(1.0, 1.0, -1.0), b"<", 0.0, None) == 0
                # d - s - M z >= -M
                assert add_row(model, [(d, 1.0), (s, -1.0), (z[f], -big_m)], b">", -big_m) == 0
    return d
