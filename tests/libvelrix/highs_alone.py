"""HiGHS alone, through its C API on the library's own copy of HiGHS: the
reference the tests hold the library's runs to."""
import ctypes
from ctypes import byref, c_char_p, c_double, c_int, c_int64, c_void_p

from vrxlib import LIBS

_h = ctypes.CDLL(str(LIBS / "libvzhs.so"))
_h.Highs_create.restype = c_void_p
_h.Highs_destroy.argtypes = [c_void_p]
_h.Highs_readModel.argtypes = [c_void_p, c_char_p]
_h.Highs_run.argtypes = [c_void_p]
_h.Highs_getModelStatus.argtypes = [c_void_p]
_h.Highs_setBoolOptionValue.argtypes = [c_void_p, c_char_p, c_int]
_h.Highs_getIntInfoValue.argtypes = [c_void_p, c_char_p, ctypes.POINTER(c_int)]
_h.Highs_getInt64InfoValue.argtypes = [c_void_p, c_char_p, ctypes.POINTER(c_int64)]
_h.Highs_getDoubleInfoValue.argtypes = [c_void_p, c_char_p, ctypes.POINTER(c_double)]

# HiGHS's model statuses, and the library's status for each answer
OPTIMAL, INFEASIBLE, UNBOUNDED_OR_INFEASIBLE, UNBOUNDED = 7, 8, 9, 10
STATUS = {OPTIMAL: 2, INFEASIBLE: 3, UNBOUNDED_OR_INFEASIBLE: 4, UNBOUNDED: 5}


def solve_file(path):
    """HiGHS at its defaults on the file: (model status, objective, simplex
    and QP iterations, whether a MIP).  Its output stays on, as by default
    (HiGHS's simplex takes another path with it off), and goes nowhere: the
    console is off, which changes nothing in a run."""
    h = _h.Highs_create()
    try:
        _h.Highs_setBoolOptionValue(h, b"log_to_console", 0)
        assert _h.Highs_readModel(h, str(path).encode()) >= 0, path
        _h.Highs_run(h)
        status = _h.Highs_getModelStatus(h)
        obj, nodes = c_double(), c_int64()
        _h.Highs_getDoubleInfoValue(h, b"objective_function_value", byref(obj))
        mip = _h.Highs_getInt64InfoValue(h, b"mip_node_count", byref(nodes)) == 0 and nodes.value >= 0
        iterations = 0
        for name in (b"simplex_iteration_count", b"qp_iteration_count"):
            count = c_int()
            if _h.Highs_getIntInfoValue(h, name, byref(count)) == 0:
                iterations += max(count.value, 0)
        return status, obj.value, iterations, mip
    finally:
        _h.Highs_destroy(h)
