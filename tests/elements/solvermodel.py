"""Solver models built through the library by ctypes, for the tests of the
handles and of Model: the model pointer wrapped into a capsule as the
module's own code does (no name, no destructor)."""
import ctypes
from ctypes import byref, c_char_p, c_int, c_void_p

import storelib
from storelib import dbls, ints, lib

_new_capsule = ctypes.pythonapi.PyCapsule_New
_new_capsule.restype = ctypes.py_object
_new_capsule.argtypes = [c_void_p, c_char_p, c_void_p]


def capsule(pointer):
    """A capsule around a solver pointer, like the module makes."""
    return _new_capsule(pointer, None, None)


class SolverModel:
    """A solver model in an environment of its own.

    nvars variables named x0, x1, ... (bounds [0, 10], objective 1) and
    nrows rows x_i + x_{i+1} <= 4 + i named c0, c1, ...; updated."""

    def __init__(self, nvars=3, nrows=0, name=b"m"):
        self.env = storelib.new_env()
        self.ptr = storelib.new_model(self.env, name)
        self.capsule = capsule(self.ptr.value)
        self.add_vars(nvars)
        for i in range(nrows):
            self.add_row([(i % nvars, 1.0), ((i + 1) % nvars, 1.0)], rhs=4.0 + i,
                         name=f"c{i}")
        self.update()

    def add_vars(self, n, lb=0.0, ub=10.0, obj=1.0, vtype=b"C"):
        start = self.count("NumVars") + self.pending_vars
        for k in range(n):
            name = f"x{start + k}".encode()
            assert lib.VRXaddvar(self.ptr, 0, None, None, obj, lb, ub, vtype, name) == 0
        self.pending_vars += n

    pending_vars = 0

    def add_row(self, terms, sense=b"<", rhs=0.0, name=None):
        rc = storelib.add_row(self.ptr, terms, sense, rhs,
                              name.encode() if name else None)
        assert rc == 0, self.error()

    def add_range(self, terms, lower, upper, name=None):
        idx = ints(*[j for j, _ in terms])
        val = dbls(*[v for _, v in terms])
        assert lib.VRXaddrangeconstr(self.ptr, len(terms), idx, val, lower, upper,
                                     name.encode() if name else None) == 0, self.error()

    def add_sos(self, members, sostype=1):
        beg = ints(0)
        ind = ints(*members)
        wts = dbls(*range(1, len(members) + 1))
        assert lib.VRXaddsos(self.ptr, 1, len(members), ints(sostype), beg, ind,
                             wts) == 0, self.error()

    def add_qconstr(self, var, rhs, name):
        assert lib.VRXaddqconstr(self.ptr, 0, None, None, 1, ints(var), ints(var),
                                 dbls(1.0), b"<", rhs, name.encode()) == 0, self.error()

    def add_genconstr_max(self, res, operands, name):
        assert lib.VRXaddgenconstrMax(self.ptr, name.encode(), res, len(operands),
                                      ints(*operands), -1e100) == 0, self.error()

    def update(self):
        assert lib.VRXupdatemodel(self.ptr) == 0, self.error()
        self.pending_vars = 0

    def count(self, name):
        return storelib.geti(self.ptr, name)

    def error(self):
        return storelib.errmsg(self.ptr)

    def free(self):
        if self.ptr is not None:
            lib.VRXfreemodel(self.ptr)
            lib.VRXfreeenv(self.env)
            self.ptr = None


__all__ = ["SolverModel", "capsule", "lib", "ints", "dbls", "byref", "c_int"]
