"""Shared by the general-constraint tests."""
import vivazade as vz


def make_model(**params):
    p = {"OutputFlag": 0}
    p.update(params)
    e = vz.Env(params=p)
    return e, vz.Model(env=e)


def vars_of(model):
    """x, y, z and the binaries b, c of the `m` fixture."""
    return [model.getVarByName(n) for n in "xyzbc"]
