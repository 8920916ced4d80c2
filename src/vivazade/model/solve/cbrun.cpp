// The callback entry point, CallbackClass.callback and _solnow, and the
// callback branch of optimize/computeIIS.
#include "model/solve/cbrun.hpp"

#include <new>
#include <vector>

#include "model/life/busy.hpp"
#include "model/life/model.hpp"
#include "module/body.hpp"
#include "module/errormsg.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gil.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace vz::model {

namespace {

using detail::fields;

PyObject *name(const char *s) { return vz::interned(s); }

bool set(PyObject *obj, const char *field, PyObject *value) {
  return PyObject_SetAttr(obj, name(field), value) == 0;
}

// True while sys.unraisablehook is the interpreter's own, which prints.
bool default_unraisable_hook() {
  PyObject *hook = PySys_GetObject("unraisablehook");         // borrowed
  PyObject *own = PySys_GetObject("__unraisablehook__");      // borrowed
  return hook && hook == own;
}

// Reports the exception of a failed callback call and clears it: printed
// with its traceback (and recorded as the last exception), then handed to
// the unraisable-exception hook when the user installed one of their own.
// The interpreter's own hook would print the same traceback a second time,
// so the exception is printed once per call.  A SystemExit is not printed
// that way, which would end the interpreter in the middle of the solve: it
// goes to the hook, whichever it is.
void report_callback_error() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  if (!PyErr_GivenExceptionMatches(type, PyExc_SystemExit)) {
    Py_XINCREF(type);
    Py_XINCREF(value);
    Py_XINCREF(tb);
    PyErr_Restore(type, value, tb);
    PyErr_PrintEx(1);
    if (default_unraisable_hook()) {
      Py_XDECREF(type);
      Py_XDECREF(value);
      Py_XDECREF(tb);
      return;
    }
  }
  PyErr_Restore(type, value, tb);
  Ref where(PyUnicode_FromString("vivazade.callbackstub"));
  if (!where) PyErr_Clear();
  PyErr_WriteUnraisable(where ? where.get() : Py_None);
}

// The entry point the library calls at each event of a solve.
int callbackstub(VRXmodel *, void *cbdata, int where, void *usrdata) {
  PyGILState_STATE gil = PyGILState_Ensure();
  if (usrdata) {
    Ref model = Ref::borrow(static_cast<PyObject *>(usrdata));
    Ref capsule(wrap_ptr(cbdata));
    Ref cb = capsule ? detail::get(model.get(), fields().callback) : Ref();
    if (capsule && !cb && !PyErr_Occurred())
      PyErr_SetString(PyExc_AttributeError, "_callback");
    Ref w = cb ? Ref(PyLong_FromLong(where)) : Ref();
    Ref r = w ? Ref(PyObject_CallMethodObjArgs(cb.get(), name("callback"), model.get(),
                                               capsule.get(), w.get(), nullptr))
              : Ref();
    if (!r) report_callback_error();
  }
  PyGILState_Release(gil);
  return 0;
}

// CallbackClass.callback(model, cbdata, where).  The callback data is
// dropped when the user's function returns or raises, so no method reaches
// the library with data of a call that ended.
PyObject *callback_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("callback", {"self", "model", "cbdata", "where"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!set(self, "_cbdata", a[2]) || !set(self, "_where", a[3])) return nullptr;
  for (const char *f : {"_sol", "_noderel", "_setsol"})
    if (!set(self, f, Py_None)) return nullptr;
  Ref fn(PyObject_GetAttr(self, name("_CallbackClass__cbfunc")));
  Ref r = fn ? Ref(PyObject_CallFunctionObjArgs(fn.get(), a[1], a[3], nullptr)) : Ref();
  bool ok = static_cast<bool>(r);
  if (ok) ok = set(self, "_sol", Py_None) && set(self, "_noderel", Py_None);
  if (ok) ok = static_cast<bool>(Ref(PyObject_CallMethodNoArgs(self, name("_solnow"))));
  // the call ends here whatever happened
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (PyObject_SetAttr(self, name("_cbdata"), Py_None) < 0) PyErr_Clear();
  PyErr_Restore(type, value, tb);
  return ok ? vz::none() : nullptr;
}

// CallbackClass._solnow(): hands the pending solution to the library.
PyObject *solnow_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_solnow", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  Ref pending(PyObject_GetAttr(self, name("_setsol")));
  if (!pending) return nullptr;
  if (pending.get() == Py_None) return vz::none();
  Ref nobj(PyObject_GetAttr(self, name("_n")));
  if (!nobj) return nullptr;
  const Py_ssize_t n = PyLong_AsSsize_t(nobj.get());
  if (n < 0) return PyErr_Occurred() ? nullptr : raise_velrix(VRX_ERROR_CALLBACK, "Callback error");
  std::vector<double> values;
  try {
    values.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref list(PyObject_GetAttr(self, name("_setsol")));
    Ref item = list ? Ref(PySequence_GetItem(list.get(), i)) : Ref();
    if (!item || !to_double(item.get(), &values[static_cast<size_t>(i)])) return nullptr;
  }
  if (!set(self, "_setsol", Py_None)) return nullptr;
  Ref capsule(PyObject_GetAttr(self, name("_cbdata")));
  void *cbdata = nullptr;
  if (!capsule || !get_ptr(capsule.get(), &cbdata)) return nullptr;
  double obj = 0.0;
  const int rc = VRXcbsolution(cbdata, values.data(), &obj);
  if (rc) return raise_velrix(rc, "Failed to use solution in callback");
  return PyFloat_FromDouble(obj);
}

// Stores `cb` (a CallbackClass object, or null for none) as the model's
// callback and registers the entry point for it.  When the library refuses
// the registration, the model's callback is put back to `previous`.
bool install_callback(PyObject *self, VRXmodel *m, PyObject *cb, PyObject *previous) {
  if (!detail::put(self, fields().callback, cb ? cb : Py_None)) return false;
  const int rc = cb ? VRXsetcallbackfunc(m, callbackstub, self) : 0;
  if (!rc) return true;
  if (detail::put(self, fields().callback, previous)) raise_velrix(rc, self);
  return false;
}

PyMethodDef solnow_def = VZ_METHOD("_solnow", solnow_m, nullptr);
PyMethodDef callback_def = VZ_METHOD("callback", callback_m, nullptr);

}  // namespace

bool callback_in_progress(PyObject *self, Ref &cb, void **cbdata) {
  if (!detail::init_fields()) return false;
  cb = detail::get(self, fields().callback);
  if (!cb) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_AttributeError, "_callback");
    return false;
  }
  // No callback at all: reading the state of None raises Python's own
  // AttributeError.  A callback that is not running has no data to hand on.
  Ref capsule(PyObject_GetAttr(cb.get(), name("_cbdata")));
  if (!capsule) {
    if (cb.get() != Py_None && vz::clear_expected(PyExc_AttributeError)) {
      raise_velrix(VRX_ERROR_CALLBACK, "Callback method called outside a callback");
    }
    return false;
  }
  if (!get_ptr(capsule.get(), cbdata)) return false;
  if (!*cbdata) {
    raise_velrix(VRX_ERROR_CALLBACK, "Callback method called outside a callback");
    return false;
  }
  return true;
}

PyObject *solve_with_callback(PyObject *self, PyObject *callback, int (*solve)(VRXmodel *)) {
  if (!detail::init_fields()) return nullptr;
  if (!Ref(PyObject_CallMethodNoArgs(self, name("update")))) return nullptr;
  Ref cb;
  if (callback != Py_None) {
    if (!PyCallable_Check(callback)) return raise_velrix(-1, "Callback argument must be a callable");
    cb = call_global("CallbackClass", {self, callback});
    if (!cb) return nullptr;
  }
  VRXmodel *m = nullptr;
  if (!live_ptr(self, &m) || refuse_busy(m)) return nullptr;
  int rc;
  Ref previous;
  {
    // Marked before the run's callback is stored: from the check above to
    // the solve, another thread let in (by a finalizer, say) finds the
    // model busy and cannot store its own.
    BusyMark mark(m);
    previous = detail::get(self, fields().callback);
    if ((!previous && PyErr_Occurred()) || !install_callback(self, m, cb.get(), previous.get()))
      return nullptr;
    VRXsetsignal(m);
    rc = without_gil([&] { return solve(m); });
  }
  // Refused by the library before anything ran (the model solves in a
  // library call made elsewhere): the model's callback is put back.
  const bool restored = rc != VRX_ERROR_OPTIMIZATION_IN_PROGRESS ||
                        detail::put(self, fields().callback, previous.get());
  if (!cb) return !restored ? nullptr : rc ? raise_velrix(rc, self) : vz::none();
  Ref text = !restored ? Ref() : rc ? Ref(_get_model_errormsg_string(m)) : Ref(PyUnicode_FromString(""));
  if (!text) {
    VRXsetcallbackfunc(m, nullptr, nullptr);
    return nullptr;
  }
  const int removed = VRXsetcallbackfunc(m, nullptr, nullptr);
  if (rc) raise_velrix(rc, text.get());
  if (removed) {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    if (rc) {
      PyErr_Fetch(&type, &value, &tb);
      PyErr_NormalizeException(&type, &value, &tb);
      if (tb && value) PyException_SetTraceback(value, tb);
    }
    raise_velrix(removed, self);
    if (value) {
      PyObject *t2, *v2, *tb2;
      PyErr_Fetch(&t2, &v2, &tb2);
      PyErr_NormalizeException(&t2, &v2, &tb2);
      PyException_SetContext(v2, value);  // steals value
      Py_XDECREF(type);
      Py_XDECREF(tb);
      PyErr_Restore(t2, v2, tb2);
    }
    return nullptr;
  }
  return rc ? nullptr : vz::none();
}

}  // namespace vz::model

namespace vz::body {

bool define_callback_run_methods() {
  Ref cls = global("CallbackClass");
  Ref model = cls ? global("Model") : Ref();
  return model && add_methods(cls.get(), {&vz::model::solnow_def, &vz::model::callback_def}) &&
         vz::model::add_callback_query_methods(model.get()) &&
         vz::model::add_callback_write_methods(model.get());
}

}  // namespace vz::body
