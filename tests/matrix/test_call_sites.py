"""The model methods that take matrix variables: remove, cbGetSolution and
cbSetSolution, with the real class."""
import numpy as np
import pytest
import vivazade as vz
from vivazade import VRX

from cbmodel import mip  # noqa: F401

CB = VRX.Callback


def test_remove_takes_every_element(model):
    m = model()
    vs = [m.addVar(obj=i + 1.0) for i in range(5)]
    m.update()
    x = vz.MVar.fromlist(vs)
    m.remove(x[[1, 3]])
    m.update()
    assert m.NumVars == 3 and [v.Obj for v in m.getVars()] == [1.0, 3.0, 5.0]
    assert x._idxarr().tolist() == [0, -2, 1, -2, 2]


def test_callback_solutions_through_matrix_variables(mip):
    """max 5x + 4y s.t. 6x + 4y <= 24, x + 2y <= 6 over integers: the root
    relaxation is (3, 1.5); the optimum (4, 0) with 20, proposed at the root
    in the order (y, x) through a reversed matrix variable."""
    xy = vz.MVar.fromlist(mip.getVars())
    seen = {"sol": [], "used": None}

    def cb(model, where):
        if where == CB.MIPSOL:
            seen["sol"].append(model.cbGetSolution(xy))
        elif where == CB.MIPNODE and seen["used"] is None:
            model.cbSetSolution(xy[::-1], np.array([0.0, 4.0]))
            seen["setsol"] = list(model._callback._setsol)
            seen["used"] = model.cbUseSolution()
            with pytest.raises(ValueError):
                model.cbSetSolution(xy, [4.0, 0.0])

    mip.optimize(cb)
    assert mip.ObjVal == pytest.approx(20.0)
    assert seen["setsol"] == [4.0, 0.0]
    assert seen["used"] == pytest.approx(20.0)
    last = seen["sol"][-1]
    assert isinstance(last, np.ndarray) and last.dtype == np.float64 and last.shape == (2,)
    assert last.tolist() == pytest.approx([4.0, 0.0])
