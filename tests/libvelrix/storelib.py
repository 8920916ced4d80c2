"""ctypes access to the model store of the installed solver library.

Declares the prototypes the store tests use and a few helpers that build
arrays and read two-pass results.
"""
import ctypes
from ctypes import POINTER, byref, c_char, c_char_p, c_double, c_int, c_size_t, c_void_p

from vrxlib import lib

INF = 1e100
UNDEF = 1e101
NULL_ARGUMENT = 10002
INVALID_ARGUMENT = 10003
UNKNOWN_ATTRIBUTE = 10004
DATA_NOT_AVAILABLE = 10005
INDEX_OUT_OF_RANGE = 10006
VALUE_OUT_OF_RANGE = 10008
INVALID_PIECEWISE_OBJ = 10026
NOT_IN_MODEL = 20001

M = c_void_p  # model and environment handles travel as plain pointers
IP, DP, CP = POINTER(c_int), POINTER(c_double), POINTER(c_char)
SP = POINTER(c_size_t)
LOGCB = ctypes.CFUNCTYPE(c_int, c_char_p, c_void_p)

_PROTOS = {
    "VRXemptyenvadvinternal": [POINTER(c_void_p), c_int, c_int, c_int, c_int, c_char_p,
                               c_char_p, c_char_p, c_char_p, c_int, c_int, c_char_p],
    "VRXstartenv": [M],
    "VRXsetintparam": [M, c_char_p, c_int],
    "VRXnewmodel": [M, POINTER(c_void_p), c_char_p, c_int, DP, DP, DP, c_char_p,
                    POINTER(c_char_p)],
    "VRXcopymodeltoenv": [M, M, POINTER(c_void_p)],
    "VRXsetlogcallbackfunc": [M, LOGCB, c_void_p],
    "VRXupdatemodel": [M],
    "VRXgetnumattributes": [M],
    "VRXgetattrname": [M, c_int, POINTER(c_char_p)],
    "VRXgetattrinfo": [M, c_char_p, IP, IP, IP],
    "VRXisattravailable": [M, c_char_p],
    "VRXprefetchattr": [M, c_char_p],
    "VRXgetintattr": [M, c_char_p, IP],
    "VRXgetdblattr": [M, c_char_p, DP],
    "VRXgetstrattr": [M, c_char_p, POINTER(c_char_p)],
    "VRXsetintattr": [M, c_char_p, c_int],
    "VRXsetdblattr": [M, c_char_p, c_double],
    "VRXsetstrattr": [M, c_char_p, c_char_p],
    "VRXgetcharattrelement": [M, c_char_p, c_int, CP],
    "VRXgetintattrelement": [M, c_char_p, c_int, IP],
    "VRXgetdblattrelement": [M, c_char_p, c_int, DP],
    "VRXgetstrattrelement": [M, c_char_p, c_int, POINTER(c_char_p)],
    "VRXsetcharattrelement": [M, c_char_p, c_int, c_char],
    "VRXsetintattrelement": [M, c_char_p, c_int, c_int],
    "VRXsetdblattrelement": [M, c_char_p, c_int, c_double],
    "VRXsetstrattrelement": [M, c_char_p, c_int, c_char_p],
    "VRXgetcharattrlist": [M, c_char_p, c_int, IP, CP],
    "VRXgetintattrlist": [M, c_char_p, c_int, IP, IP],
    "VRXgetdblattrlist": [M, c_char_p, c_int, IP, DP],
    "VRXgetstrattrlist": [M, c_char_p, c_int, IP, POINTER(c_char_p)],
    "VRXsetcharattrlist": [M, c_char_p, c_int, IP, CP],
    "VRXsetintattrlist": [M, c_char_p, c_int, IP, IP],
    "VRXsetdblattrlist": [M, c_char_p, c_int, IP, DP],
    "VRXsetstrattrlist": [M, c_char_p, c_int, IP, POINTER(c_char_p)],
    "VRXaddvar": [M, c_int, IP, DP, c_double, c_double, c_double, c_char, c_char_p],
    "VRXaddvars": [M, c_int, c_int, IP, IP, DP, DP, DP, DP, c_char_p, POINTER(c_char_p)],
    "VRXdelvars": [M, c_int, IP],
    "VRXaddconstr": [M, c_int, IP, DP, c_char, c_double, c_char_p],
    "VRXaddrangeconstr": [M, c_int, IP, DP, c_double, c_double, c_char_p],
    "VRXdelconstrs": [M, c_int, IP],
    "VRXchgcoeffs": [M, c_int, IP, IP, DP],
    "VRXgetcoeff": [M, c_int, c_int, DP],
    "VRXgetconstrs": [M, IP, IP, IP, DP, c_int, c_int],
    "VRXXgetconstrs": [M, SP, SP, IP, DP, c_int, c_int],
    "VRXXgetvars": [M, SP, SP, IP, DP, c_int, c_int],
    "VRXgetvarbyname": [M, c_char_p, IP],
    "VRXgetconstrbyname": [M, c_char_p, IP],
    "VRXclean2": [IP, IP, DP],
    "VRXclean3": [IP, IP, IP, DP],
    "VRXaddsos": [M, c_int, c_int, IP, IP, IP, DP],
    "VRXdelsos": [M, c_int, IP],
    "VRXgetsos": [M, IP, IP, IP, IP, DP, c_int, c_int],
    "VRXaddqconstr": [M, c_int, IP, DP, c_int, IP, IP, DP, c_char, c_double, c_char_p],
    "VRXdelqconstrs": [M, c_int, IP],
    "VRXgetqconstr": [M, c_int, IP, IP, DP, IP, IP, IP, DP],
    "VRXsetobjective": [M, c_int, c_int, IP, DP, c_int, IP, IP, DP, c_double],
    "VRXsetobjectiven": [M, c_int, c_int, c_char_p, c_int, IP, DP, c_double, c_double,
                         c_double, c_double],
    "VRXgetq": [M, IP, IP, IP, DP],
    "VRXsetpwlobj": [M, c_int, c_int, DP, DP],
    "VRXgetpwlobj": [M, c_int, IP, DP, DP],
    "VRXdelgenconstrs": [M, c_int, IP],
    "VRXaddgenconstrMax": [M, c_char_p, c_int, c_int, IP, c_double],
    "VRXaddgenconstrMin": [M, c_char_p, c_int, c_int, IP, c_double],
    "VRXaddgenconstrAbs": [M, c_char_p, c_int, c_int],
    "VRXaddgenconstrAnd": [M, c_char_p, c_int, c_int, IP],
    "VRXaddgenconstrOr": [M, c_char_p, c_int, c_int, IP],
    "VRXaddgenconstrNorm": [M, c_char_p, c_int, c_int, IP, c_double],
    "VRXaddgenconstrIndicator": [M, c_char_p, c_int, c_int, c_int, IP, DP, c_char, c_double],
    "VRXaddgenconstrPWL": [M, c_char_p, c_int, c_int, c_int, DP, DP],
    "VRXaddgenconstrPoly": [M, c_char_p, c_int, c_int, c_int, DP, c_char_p],
    "VRXgetgenconstrMax": [M, c_int, IP, IP, IP, DP],
    "VRXgetgenconstrMin": [M, c_int, IP, IP, IP, DP],
    "VRXgetgenconstrAbs": [M, c_int, IP, IP],
    "VRXgetgenconstrAnd": [M, c_int, IP, IP, IP],
    "VRXgetgenconstrOr": [M, c_int, IP, IP, IP],
    "VRXgetgenconstrNorm": [M, c_int, IP, IP, IP, DP],
    "VRXgetgenconstrIndicator": [M, c_int, IP, IP, IP, IP, DP, CP, DP],
    "VRXgetgenconstrPWL": [M, c_int, IP, IP, IP, DP, DP],
    "VRXgetgenconstrPoly": [M, c_int, IP, IP, IP, DP],
}
for _name in ("Exp", "Log", "Sin", "Cos", "Tan", "Logistic"):
    _PROTOS[f"VRXaddgenconstr{_name}"] = [M, c_char_p, c_int, c_int, c_char_p]
    _PROTOS[f"VRXgetgenconstr{_name}"] = [M, c_int, IP, IP]
for _name in ("ExpA", "LogA", "Pow"):
    _PROTOS[f"VRXaddgenconstr{_name}"] = [M, c_char_p, c_int, c_int, c_char_p, c_double]
    _PROTOS[f"VRXgetgenconstr{_name}"] = [M, c_int, IP, IP, DP]

for _name, _args in _PROTOS.items():
    _f = getattr(lib, _name)
    _f.argtypes = _args
    _f.restype = c_int
lib.VRXfreemodel.argtypes = [M]
lib.VRXfreemodel.restype = c_int
lib.VRXfreeenv.argtypes = [M]
lib.VRXfreeenv.restype = None
lib.VRXmsg.argtypes = [M, c_char_p]
lib.VRXmsg.restype = None
lib.VRXgetenv.argtypes = [M]
lib.VRXgetenv.restype = c_void_p
lib.VRXgetmerrormsg.argtypes = [M]
lib.VRXgetmerrormsg.restype = c_char_p

# The solve entry points the solving tests share.
for _name in ("VRXoptimize", "VRXterminate"):
    getattr(lib, _name).argtypes = [M]
lib.VRXsetdblparam.argtypes = [M, c_char_p, c_double]
lib.VRXgetjsonsolution.argtypes = [M, POINTER(c_void_p)]
lib.VRXfree.argtypes = [c_void_p]
lib.VRXfree.restype = None
for _name in ("VRXgetconcurrentenv", "VRXgetmultiobjenv"):
    getattr(lib, _name).argtypes = [M, c_int]
    getattr(lib, _name).restype = c_void_p


def ints(*values):
    return (c_int * max(len(values), 1))(*values)


def dbls(*values):
    return (c_double * max(len(values), 1))(*values)


def new_env():
    env = c_void_p()
    assert lib.VRXemptyenvadvinternal(byref(env), 0, 11, 0, 3, None, None, None, None,
                                      0, 0, None) == 0
    assert lib.VRXstartenv(env) == 0
    return env


def new_model(env, name=b"m"):
    model = c_void_p()
    assert lib.VRXnewmodel(env, byref(model), name, 0, None, None, None, None, None) == 0
    return model


def errmsg(model):
    return lib.VRXgetmerrormsg(model).decode()


def geti(model, name):
    v = c_int()
    assert lib.VRXgetintattr(model, name.encode(), byref(v)) == 0, errmsg(model)
    return v.value


def getd(model, name):
    v = c_double()
    assert lib.VRXgetdblattr(model, name.encode(), byref(v)) == 0, errmsg(model)
    return v.value


def dbl_list(model, name, indices):
    vals = (c_double * max(len(indices), 1))()
    assert lib.VRXgetdblattrlist(model, name.encode(), len(indices), ints(*indices),
                                 vals) == 0, errmsg(model)
    return list(vals[: len(indices)])


def str_elem(model, name, i):
    p = c_char_p()
    assert lib.VRXgetstrattrelement(model, name.encode(), i, byref(p)) == 0, errmsg(model)
    return p.value.decode()


def add_vars(model, n, lb=0.0, ub=INF, obj=0.0, names=None):
    for k in range(n):
        name = names[k].encode() if names else None
        assert lib.VRXaddvar(model, 0, None, None, obj, lb, ub, b"C", name) == 0


def add_row(model, terms, sense=b"<", rhs=0.0, name=None):
    idx = ints(*[j for j, _ in terms])
    val = dbls(*[v for _, v in terms])
    return lib.VRXaddconstr(model, len(terms), idx, val, sense, rhs, name)


def _two_pass(read, model, k):
    """Terms of committed row or column k, read in two passes, as a dict."""
    nz = c_size_t()
    assert read(model, byref(nz), None, None, None, k, 1) == 0, errmsg(model)
    beg = (c_size_t * 1)()
    ind = (c_int * max(nz.value, 1))()
    val = (c_double * max(nz.value, 1))()
    assert read(model, byref(nz), beg, ind, val, k, 1) == 0
    return dict(zip(ind[: nz.value], val[: nz.value]))


def row(model, i):
    """Terms of committed row i as a {column: value} dict."""
    return _two_pass(lib.VRXXgetconstrs, model, i)


def col(model, j):
    """Terms of committed column j as a {row: value} dict."""
    return _two_pass(lib.VRXXgetvars, model, j)


def solve_small_lp(env):
    """max x + y s.t. x + 2y <= 4, 3x + y <= 6, x, y >= 0, built and solved
    through the C interface: (rc, objective, [x, y]).  The optimum is the
    vertex (1.6, 1.2) with 2.8."""
    m = new_model(env)
    try:
        add_vars(m, 2, obj=1.0)
        for a, b, rhs in ((1.0, 2.0, 4.0), (3.0, 1.0, 6.0)):
            assert add_row(m, [(0, a), (1, b)], b"<", rhs) == 0
        assert lib.VRXsetintattr(m, b"ModelSense", -1) == 0
        rc = lib.VRXoptimize(m)
        if rc:
            return rc, None, None
        return rc, getd(m, "ObjVal"), dbl_list(m, "X", [0, 1])
    finally:
        lib.VRXfreemodel(m)
