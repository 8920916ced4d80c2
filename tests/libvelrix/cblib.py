"""ctypes prototypes and helpers for the library's optimization callbacks."""
import ctypes
import threading
from ctypes import byref, c_char_p, c_double, c_int, c_void_p

from storelib import lib

CALLBACK = ctypes.CFUNCTYPE(c_int, c_void_p, c_void_p, c_int, c_void_p)
ERROR_CALLBACK = 10011
IN_PROGRESS = 10017

POLLING, SIMPLEX, MIP, MIPSOL, MIPNODE, MESSAGE, BARRIER, MULTIOBJ = 0, 2, 3, 4, 5, 6, 7, 8

lib.VRXsetcallbackfunc.argtypes = [c_void_p, CALLBACK, c_void_p]
lib.VRXsetcallbackfunc.restype = c_int
lib.VRXgetcbwhatinfo.argtypes = [c_void_p, c_int, ctypes.POINTER(c_int), ctypes.POINTER(c_int)]
lib.VRXgetcbwhatinfo.restype = c_int
lib.VRXcbget.argtypes = [c_void_p, c_int, c_int, c_void_p]
lib.VRXcbget.restype = c_int
lib.VRXoptimize.argtypes = [c_void_p]
lib.VRXterminate.argtypes = [c_void_p]


def whatinfo(cbdata, what):
    t, s = c_int(), c_int()
    rc = lib.VRXgetcbwhatinfo(cbdata, what, byref(t), byref(s))
    return rc, t.value, s.value


def cbget(cbdata, where, what, n=0):
    """(code, value) of one item, typed as the library says."""
    rc, t, size = whatinfo(cbdata, what)
    if rc:
        return rc, None
    if size:
        buf = (c_double * max(n, 1))()
        rc = lib.VRXcbget(cbdata, where, what, buf)
        return rc, list(buf[:n]) if rc == 0 else None
    out = {1: c_int, 2: c_double, 3: c_char_p}[t]()
    rc = lib.VRXcbget(cbdata, where, what, byref(out))
    value = out.value.decode() if t == 3 and rc == 0 else out.value
    return rc, value if rc == 0 else None


class Recorder:
    """Registers a callback that records each event through `on_event`
    (where, cbdata) and the thread it ran on; keeps the ctypes object alive."""

    def __init__(self, model, on_event):
        self.events, self.threads = [], set()
        self.on_event = on_event

        def entry(m, cbdata, where, usr):
            self.threads.add(threading.get_ident())
            self.events.append((where, on_event(where, cbdata)))
            return 0

        self.fn = CALLBACK(entry)
        assert lib.VRXsetcallbackfunc(model, self.fn, None) == 0

    def wheres(self):
        return {w for w, _ in self.events}

    def of(self, where):
        return [v for w, v in self.events if w == where]

lib.VRXgetconcurrentenv.argtypes = [c_void_p, c_int]
lib.VRXgetconcurrentenv.restype = c_void_p

for _name in ("VRXcblazy", "VRXcbcut"):
    getattr(lib, _name).argtypes = [c_void_p, c_int, ctypes.POINTER(c_int),
                                    ctypes.POINTER(c_double), ctypes.c_char, c_double]
    getattr(lib, _name).restype = c_int
lib.VRXcbproceed.argtypes = [c_void_p]
lib.VRXcbproceed.restype = c_int
lib.VRXcbsolution.argtypes = [c_void_p, ctypes.POINTER(c_double), ctypes.POINTER(c_double)]
lib.VRXcbsolution.restype = c_int


def add_cb_row(fn, cbdata, terms, sense, rhs):
    idx = (c_int * max(len(terms), 1))(*[j for j, _ in terms])
    val = (c_double * max(len(terms), 1))(*[v for _, v in terms])
    return fn(cbdata, len(terms), idx, val, sense, rhs)
lib.VRXcbstoponemultiobj.argtypes = [c_void_p, c_void_p, c_int]
lib.VRXcbstoponemultiobj.restype = c_int
