"""Models for the file, derived-model and relaxation tests: written as LP
text and read through the module-level read, solved by VRXoptimize through
the Model's capsule."""
import ctypes
from ctypes import c_int, c_void_p

import vivazade as vz
from solvermodel import lib

_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.restype = c_void_p
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
lib.VRXoptimize.argtypes = [c_void_p]
lib.VRXoptimize.restype = c_int

# max 5x + 4y  s.t. 6x + 4y <= 24, x + 2y <= 6, x, y >= 0 integer.
# LP optimum 21 at (3, 1.5); integer optimum 20 at (4, 0).
KNAPSACK = """Maximize
 obj: 5 x + 4 y
Subject To
 c1: 6 x + 4 y <= 24
 c2: x + 2 y <= 6
Generals
 x y
End
"""

# x + y >= 10 with x <= 3, y <= 4: short by 3.
SHORT = """Minimize
 obj: x + y
Subject To
 need: x + y >= 10
Bounds
 x <= 3
 y <= 4
End
"""


def knapsack_optimum():
    return max(5 * x + 4 * y for x in range(10) for y in range(10)
               if 6 * x + 4 * y <= 24 and x + 2 * y <= 6)


def from_lp(tmp_path, text, env, name="m.lp"):
    path = tmp_path / name
    path.write_text(text)
    return vz.read(str(path), env)


def optimize(m):
    """Solves through the library; returns the objective value."""
    ptr = _get_pointer(m._cmodel, None)
    assert lib.VRXoptimize(ptr) == 0
    assert m.Status == vz.VRX.OPTIMAL
    return m.ObjVal
