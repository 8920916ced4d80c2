"""Helpers of the matrix constraint handle tests: models holding elements of
the three kinds, and the handle classes by family."""
import numpy as np
import vivazade as vz

# class, element class, array field, index field, count method
FAMILIES = [
    (vz.MConstr, vz.Constr, "_constrarr", "_rowno", "_numrows"),
    (vz.MQConstr, vz.QConstr, "_qconstrarr", "_qconstrno", "_numqconstrs"),
    (vz.MGenConstr, vz.GenConstr, "_constrarr", "_genconstrno", None),
]


def add_elements(m, cls, n):
    """n new elements of the family of `cls` in model m (not updated); the
    i-th linear or quadratic constraint has right-hand side i."""
    x = m.addVar(name="x")
    y = m.addVar(name="y")
    m.update()  # the variables placed, whatever the update mode
    if cls is vz.MConstr:
        return [m.addLConstr(x + y, "<", float(i)) for i in range(n)]
    if cls is vz.MQConstr:
        return [m.addQConstr(x * x + y <= float(i)) for i in range(n)]
    return [m.addGenConstrMax(y, [x], float(i)) for i in range(n)]


def wrap(cls, elems, shape=None):
    arr = np.empty(len(elems), dtype=object)
    arr[:] = elems
    return cls(arr if shape is None else arr.reshape(shape))
