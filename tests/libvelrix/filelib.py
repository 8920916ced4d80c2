"""ctypes access to the library's file and derived-model entry points, a
canonical dump of a model for comparisons, and HiGHS's own C API (from the
bundled libhighs.so) for cross-checks."""
import ctypes
from ctypes import POINTER, byref, c_char, c_char_p, c_double, c_int, c_void_p

from storelib import INF, errmsg, geti, getd, ints, lib
from vrxlib import LIBS

FILE_READ, FILE_WRITE = 10012, 10013
NOT_FOR_MIP, NOT_SUPPORTED = 10016, 10024
OPTIMAL, INFEASIBLE = 2, 3
M = c_void_p

_PROTOS = {
    "VRXreadmodel": [M, c_char_p, POINTER(c_void_p)],
    "VRXread": [M, c_char_p],
    "VRXwrite": [M, c_char_p],
    "VRXoptimize": [M],
    "VRXfeasrelax": [M, c_int, c_int, POINTER(c_double), POINTER(c_double),
                     POINTER(c_double), POINTER(c_double)],
    "VRXconverttofixed": [M],
}
for _n in ("VRXrelaxmodel", "VRXfixmodel", "VRXpresolvemodel", "VRXdualmodel",
           "VRXfeasibility", "VRXlinearizemodel", "VRXsinglescenariomodel"):
    _PROTOS[_n] = [M, POINTER(c_void_p)]
for _n, _a in _PROTOS.items():
    getattr(lib, _n).argtypes = _a
    getattr(lib, _n).restype = c_int
for _n in ("VRXismodelfile", "VRXisattrfile"):
    getattr(lib, _n).argtypes = [c_char_p]
    getattr(lib, _n).restype = c_int
lib.VRXgeterrormsg.argtypes = [M]
lib.VRXgeterrormsg.restype = c_char_p
lib.VRXsetintparam.argtypes = [M, c_char_p, c_int]


def read_model(env, path):
    """(code, model or None)."""
    m = c_void_p()
    rc = lib.VRXreadmodel(env, str(path).encode(), byref(m))
    return rc, (m if m.value else None)


def round_trip(env, m, path):
    """Writes m to path and reads it back as a new model (freed by the caller)."""
    assert lib.VRXwrite(m, str(path).encode()) == 0, errmsg(m)
    rc, back = read_model(env, path)
    assert rc == 0, lib.VRXgeterrormsg(env)
    return back


def solve(m):
    """(status, objective value or None)."""
    lib.VRXsetintparam(lib.VRXgetenv(m), b"OutputFlag", 0)
    assert lib.VRXoptimize(m) == 0, errmsg(m)
    st = geti(m, "Status")
    return st, (getd(m, "ObjVal") if st == OPTIMAL else None)


def _attr_list(m, name, n, kind):
    if n == 0:
        return []
    if kind == "d":
        vals = (c_double * n)()
        fn = lib.VRXgetdblattrlist
    elif kind == "c":
        vals = (c_char * n)()
        fn = lib.VRXgetcharattrlist
    else:
        vals = (c_char_p * n)()
        fn = lib.VRXgetstrattrlist
    assert fn(m, name.encode(), n, ints(*range(n)), vals) == 0, errmsg(m)
    if kind == "c":
        return [bytes([v]) if isinstance(v, int) else v for v in vals[:n]]
    if kind == "s":
        return [v.decode() for v in vals[:n]]
    return list(vals[:n])


def dump(m):
    """Everything a file carries, in a form that compares with ==."""
    nv, nr = geti(m, "NumVars"), geti(m, "NumConstrs")
    d = {"sense": geti(m, "ModelSense"), "objcon": getd(m, "ObjCon")}
    d["cols"] = list(zip(_attr_list(m, "VarName", nv, "s"), _attr_list(m, "LB", nv, "d"),
                         _attr_list(m, "UB", nv, "d"), _attr_list(m, "Obj", nv, "d"),
                         _attr_list(m, "VType", nv, "c")))
    rows = []
    names = _attr_list(m, "ConstrName", nr, "s")
    senses = _attr_list(m, "Sense", nr, "c")
    rhs = _attr_list(m, "RHS", nr, "d")
    from storelib import row
    for i in range(nr):
        rows.append((names[i], senses[i], rhs[i], sorted(row(m, i).items())))
    d["rows"] = rows
    nq = c_int()
    assert lib.VRXgetq(m, byref(nq), None, None, None) == 0
    qr, qc, qv = (c_int * max(nq.value, 1))(), (c_int * max(nq.value, 1))(), (c_double * max(nq.value, 1))()
    assert lib.VRXgetq(m, byref(nq), qr, qc, qv) == 0
    d["q"] = sorted((min(a, b), max(a, b), v) for a, b, v in zip(qr[:nq.value], qc[:nq.value], qv[:nq.value]))
    ns = geti(m, "NumSOS")
    if ns:
        nmem = c_int()
        assert lib.VRXgetsos(m, byref(nmem), None, None, None, None, 0, ns) == 0
        t, b = (c_int * ns)(), (c_int * ns)()
        ind, w = (c_int * max(nmem.value, 1))(), (c_double * max(nmem.value, 1))()
        assert lib.VRXgetsos(m, byref(nmem), t, b, ind, w, 0, ns) == 0
        ends = list(b[:ns]) + [nmem.value]
        d["sos"] = [(t[k], list(zip(ind[ends[k]:ends[k + 1]], w[ends[k]:ends[k + 1]])))
                    for k in range(ns)]
    nqc = geti(m, "NumQConstrs")
    qcs = []
    for k in range(nqc):
        nl, nqq = c_int(), c_int()
        assert lib.VRXgetqconstr(m, k, byref(nl), None, None, byref(nqq), None, None, None) == 0
        li, lv = (c_int * max(nl.value, 1))(), (c_double * max(nl.value, 1))()
        a, b, v = (c_int * max(nqq.value, 1))(), (c_int * max(nqq.value, 1))(), (c_double * max(nqq.value, 1))()
        assert lib.VRXgetqconstr(m, k, byref(nl), li, lv, byref(nqq), a, b, v) == 0
        qcs.append((sorted(zip(li[:nl.value], lv[:nl.value])),
                    sorted((min(x, y), max(x, y), z) for x, y, z in zip(a[:nqq.value], b[:nqq.value], v[:nqq.value]))))
    d["qc"] = list(zip(qcs, _attr_list(m, "QCSense", nqc, "c"), _attr_list(m, "QCRHS", nqc, "d"),
                       _attr_list(m, "QCName", nqc, "s")))
    d["numgen"] = geti(m, "NumGenConstrs")
    d["numobj"] = geti(m, "NumObj")
    return d


# ---- HiGHS through its C API --------------------------------------------
highs = ctypes.CDLL(str(LIBS / "libvzhs.so"))   # the bundled HiGHS, under its private name
highs.Highs_create.restype = c_void_p
highs.Highs_destroy.argtypes = [c_void_p]
highs.Highs_readModel.argtypes = [c_void_p, c_char_p]
highs.Highs_writeModel.argtypes = [c_void_p, c_char_p]
highs.Highs_run.argtypes = [c_void_p]
highs.Highs_getObjectiveValue.argtypes = [c_void_p]
highs.Highs_getObjectiveValue.restype = c_double
highs.Highs_getModelStatus.argtypes = [c_void_p]
highs.Highs_setBoolOptionValue.argtypes = [c_void_p, c_char_p, c_int]
HIGHS_OPTIMAL = 7


class Highs:
    def __init__(self):
        self.h = highs.Highs_create()
        highs.Highs_setBoolOptionValue(self.h, b"output_flag", 0)

    def read(self, path):
        return highs.Highs_readModel(self.h, str(path).encode())

    def write(self, path):
        return highs.Highs_writeModel(self.h, str(path).encode())

    def solve(self):
        highs.Highs_run(self.h)
        if highs.Highs_getModelStatus(self.h) != HIGHS_OPTIMAL:
            return None
        return highs.Highs_getObjectiveValue(self.h)

    def close(self):
        highs.Highs_destroy(self.h)
