"""Solving a built model through the library directly, for tests that check
optima of models built with the construction methods."""
import ctypes
import os

import vivazade as vz

LIBS = os.path.join(os.path.dirname(vz.__file__), ".libs")
lib = ctypes.CDLL(os.path.join(LIBS, "libvelrix110.so"))
lib.VRXoptimize.argtypes = [ctypes.c_void_p]
lib.VRXsetobjective.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_void_p,
                                ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p, ctypes.c_double]
_get = ctypes.pythonapi.PyCapsule_GetPointer
_get.restype = ctypes.c_void_p
_get.argtypes = [ctypes.py_object, ctypes.c_char_p]


def ptr(m):
    return _get(m._cmodel, None)


def solve(m):
    """Optimizes and returns the objective value."""
    if hasattr(m, "optimize"):
        m.optimize()
    else:
        assert lib.VRXoptimize(ptr(m)) == 0
    return m.ObjVal


def set_objective(m, lin, quad, constant=0.0):
    """lin: {var: coef}; quad: [(coef, var1, var2)]."""
    li = (ctypes.c_int * len(lin))(*[v._colno for v in lin])
    lv = (ctypes.c_double * len(lin))(*lin.values())
    qr = (ctypes.c_int * len(quad))(*[a._colno for _, a, _ in quad])
    qc = (ctypes.c_int * len(quad))(*[b._colno for _, _, b in quad])
    qv = (ctypes.c_double * len(quad))(*[c for c, _, _ in quad])
    assert lib.VRXsetobjective(ptr(m), 1, len(lin), li, lv, len(quad), qr, qc, qv, constant) == 0
