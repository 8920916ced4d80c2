// Model: optimize, computeIIS, optimizeBatch, tune, getTuneResult, reset,
// terminate and singularVectors.  The interpreter lock is released around
// the three calls that may run long and call back from solver threads
// (VRXoptimize, VRXcomputeIIS, VRXoptimizebatch); tuning keeps it.
#include <vector>

#include "model/life/busy.hpp"
#include "model/solve/cbrun.hpp"
#include "model/life/model.hpp"
#include "model/solve/solvedocs.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gil.hpp"

namespace vz::model {

using namespace detail;

namespace {

// One long call on the model without the interpreter lock, marked busy.
template <class F>
bool run_unlocked(PyObject *self, F &&call) {
  // The pointer is looked up and the busy check made while the lock is still held; a disposed or
  // busy model fails here, before anything is marked.
  VRXmodel *m;
  if (!live_ptr(self, &m) || refuse_busy(m)) return false;
  VRXsetsignal(m);
  int rc;
  {
    // The order of these two matters: destructors run in reverse, so the interpreter lock is taken
    // back before the busy mark comes off, and the mark changes only while the lock is held.
    BusyMark mark(m);
    ReleaseGil unlocked;
    rc = call(m);
  }
  if (rc) {
    raise_velrix(rc, self);
    return false;
  }
  return true;
}

// The model arrives as args[0] under the name self, not as the unnamed first parameter. Only self
// is required, so a[1] is null when callback is left out, and None stands in for it.
PyObject *optimize_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("optimize", {"self", "callback"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_fields()) return nullptr;
  return solve_with_callback(a[0], a[1] ? a[1] : Py_None, VRXoptimize);
}

PyObject *computeiis_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("computeIIS", {"self", "callback"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_fields()) return nullptr;
  return solve_with_callback(a[0], a[1] ? a[1] : Py_None, VRXcomputeIIS);
}

// A submission whose outcome is unknown (its connection broke and the job
// service could not be reached again) gives the raised error the job's ID
// as its attribute batchid, to look the job up once the service is back.
void name_unknown_job(const char *id) {
  // PyErr_Fetch takes the pending error out of the interpreter. It may yield a type and a bare
  // message, so normalizing comes first to get an exception instance that can hold an attribute.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref text(PyUnicode_FromString(id));
  // A failure to attach the ID is dropped, so the caller still sees the submission error itself;
  // PyErr_Restore then takes back the three references.
  if (!value || !text || PyObject_SetAttrString(value, "batchid", text.get()) < 0) PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

PyObject *optimizebatch_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("optimizeBatch", {"self"});
  auto a = sig.slots();
  // update runs before run_unlocked looks up the model pointer, so pending changes are part of the
  // job and a model disposed meanwhile is noticed.
  if (!sig.bind(args, nargs, kw, a) || !call_method(a[0], "update")) return nullptr;
  char id[512] = {0};
  const bool done = run_unlocked(a[0], [&id](VRXmodel *m) { return VRXoptimizebatch(m, id); });
  // Forces an end within the 512 bytes, since the code below reads id as a C string.
  id[sizeof id - 1] = '\0';
  if (!done) {
    // When run_unlocked refused before the library call, the buffer is still all zeros and the
    // error is left without a batchid.
    if (id[0]) name_unknown_job(id);
    return nullptr;
  }
  Ref raw(PyBytes_FromString(id));
  return raw ? text::to_str(raw.get()).release() : nullptr;
}

PyObject *tune_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("tune", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !call_method(a[0], "update")) return nullptr;
  VRXmodel *m;
  // The lock stays held while tuning, but another thread may have a solve under way that released
  // it, so a busy model is refused here too.
  if (!live_ptr(a[0], &m) || refuse_busy(m)) return nullptr;
  VRXsetsignal(m);
  if (int rc = VRXtunemodel(m)) return raise_velrix(rc, a[0]);
  return none();
}

PyObject *gettuneresult_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getTuneResult", {"self", "i"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  VRXmodel *m;
  int i;
  if (!live_ptr(a[0], &m) || !to_int32(a[1], &i)) return nullptr;
  if (int rc = VRXgettuneresult(m, i)) return raise_velrix(rc, a[0]);
  return none();
}

PyObject *reset_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("reset", {"self", "clearall"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  Ref zero(PyLong_FromLong(0));
  if (!zero) return nullptr;
  PyObject *clearall = a[1] ? a[1] : zero.get();
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  // Compared as Python objects: clearall=0 gives more 0, the short notice and flag 0; clearall=1
  // gives more 1, the longer notice and flag 1. A negative result means the comparison itself
  // raised.
  const int more = PyObject_RichCompareBool(clearall, zero.get(), Py_NE);
  if (more < 0) return nullptr;
  Ref notice(PyUnicode_FromString(more ? "Discarded solution information including additional information"
                                       : "Discarded solution information"));
  Ref printed(notice ? PyObject_CallMethod(self, "message", "O", notice.get()) : nullptr);
  int flag;
  if (!printed || !to_int32(clearall, &flag)) return nullptr;
  if (!live_ptr(self, &m)) return nullptr;  // message may have disposed it
  if (int rc = VRXreset(m, flag)) return raise_velrix(rc, self);
  return none();
}

PyObject *terminate_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("terminate", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_fields()) return nullptr;
  // Reads the field directly instead of through live_ptr, since a disposed model yields None here
  // and not an error. There is no busy check, because a running solve is what this call is meant
  // to stop.
  Ref cap = get(a[0], fields().cmodel);
  if (!cap && PyErr_Occurred()) return nullptr;
  if (!cap || cap.get() == Py_None) return none();  // nothing runs on a disposed model
  VRXmodel *m;
  if (!get_ptr(cap.get(), &m)) return nullptr;
  VRXterminate(m);
  return none();
}

PyObject *singularvectors_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("singularVectors", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  VRXmodel *m;
  if (!live_ptr(a[0], &m)) return nullptr;
  // The attribute lookup can run Python code, so the pointer is fetched again after it.
  Ref count(PyObject_GetAttrString(a[0], "numConstrs"));
  int rows;
  if (!count || !to_int32(count.get(), &rows)) return nullptr;
  if (!live_ptr(a[0], &m)) return nullptr;
  // A negative count would become a huge size_t in resize, whose length_error the handler below
  // does not catch.
  if (rows < 0) rows = 0;
  std::vector<double> left, right;
  try {
    left.resize(rows);
    right.resize(rows);
  } catch (const std::bad_alloc &) {
    return PyErr_NoMemory();
  }
  if (int rc = VRXsingularvectors(m, left.data(), right.data())) return raise_velrix(rc, a[0]);
  Ref l(PyList_New(rows)), r(l ? PyList_New(rows) : nullptr);
  if (!r) return nullptr;
  for (int i = 0; i < rows; ++i) {
    PyObject *x = PyFloat_FromDouble(left[i]);
    if (!x) return nullptr;
    // PyList_SET_ITEM takes over the reference. On an early return the unfilled slots are still
    // null, which a list's deallocation allows.
    PyList_SET_ITEM(l.get(), i, x);
    PyObject *y = PyFloat_FromDouble(right[i]);
    if (!y) return nullptr;
    PyList_SET_ITEM(r.get(), i, y);
  }
  return PyTuple_Pack(2, l.get(), r.get());
}

// These need static storage, because Python function objects keep pointing at their PyMethodDef.
PyMethodDef optimize_def = VZ_METHOD("optimize", optimize_m, docs::optimize);
PyMethodDef computeiis_def = VZ_METHOD("computeIIS", computeiis_m, docs::computeiis);
PyMethodDef optimizebatch_def = VZ_METHOD("optimizeBatch", optimizebatch_m, docs::optimizebatch);
PyMethodDef tune_def = VZ_METHOD("tune", tune_m, docs::tune);
PyMethodDef gettuneresult_def = VZ_METHOD("getTuneResult", gettuneresult_m, docs::gettuneresult);
PyMethodDef reset_def = VZ_METHOD("reset", reset_m, docs::reset);
PyMethodDef terminate_def = VZ_METHOD("terminate", terminate_m, docs::terminate);
PyMethodDef singularvectors_def = VZ_METHOD("singularVectors", singularvectors_m, nullptr);

}  // namespace

namespace detail {

// Also registers the members defined in solverenvs.cpp, so one call adds both groups to the class.
void add_solve_members(ClassBuilder &cls) {
  cls.method(&optimize_def)
      .method(&computeiis_def)
      .method(&optimizebatch_def)
      .method(&tune_def)
      .method(&gettuneresult_def)
      .method(&reset_def)
      .method(&terminate_def)
      .method(&singularvectors_def);
  add_solver_env_members(cls);
}

}  // namespace detail

}  // namespace vz::model
