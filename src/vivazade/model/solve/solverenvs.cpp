// Model: the concurrent and multi-objective environments, getJSONSolution
// and message.  Env objects handed out are tracked weakly, so that a discard
// or dispose, which frees their environments, leaves them refusing use
// instead of reaching freed memory.
#include <cstring>

#include "model/life/busy.hpp"
#include "model/life/model.hpp"
#include "model/solve/solvedocs.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model {

using namespace detail;

namespace {

// Instance fields holding the weak references, by kind (1 concurrent, 2
// multi-objective).
PyObject *tracked_field(int which) {
  // Kind 1 maps to slot 0 and kind 2 to slot 1, so 0 must not be passed here, although
  // forget_solver_envs accepts it.
  return detail::init_fields() ? detail::fields().envlists[which - 1] : nullptr;
}

// Removes the weak references whose Env objects are gone, so that a loop
// that asks for an environment on every turn does not grow the list.
bool drop_dead(PyObject *list) {
  // Walks backwards so that a deletion shifts only entries already visited: with three entries and
  // a dead one at 1, index 2 is checked first, then 1 is deleted, and 0 has not moved.
  for (Py_ssize_t i = PyList_GET_SIZE(list); i-- > 0;) {
    if (i >= PyList_GET_SIZE(list)) continue;  // shrunk meanwhile
    Ref env(PyObject_CallNoArgs(PyList_GET_ITEM(list, i)));  // the referent or None
    if (!env) return false;
    if (env.get() == Py_None && PySequence_DelItem(list, i) < 0) return false;
  }
  return true;
}

// Records env in the model's list for its kind after pruning dead entries. The reference is weak,
// so the list does not keep the Env alive.
bool track(PyObject *model, int which, PyObject *env) {
  PyObject *field = tracked_field(which);
  if (!field) return false;
  Ref list = get(model, field);
  if (!list && PyErr_Occurred()) return false;
  // An absent field and one holding None both lead to a new list, stored on the model before
  // anything is appended.
  if (!list || !PyList_Check(list.get())) {
    list.reset(PyList_New(0));
    if (!list || !put(model, field, list.get())) return false;
  }
  if (!drop_dead(list.get())) return false;
  Ref weak(PyWeakref_NewRef(env, nullptr));
  return weak && PyList_Append(list.get(), weak.get()) == 0;
}

PyObject *get_env(PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const Signature<2> &sig,
                  int which) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_fields()) return nullptr;
  Ref zero(PyLong_FromLong(0));
  // Comparing as Python objects before the int conversion gives -1 and -10**20 the same message. A
  // result of -1 stands for a failed allocation or comparison, with an error set.
  const int negative = zero ? PyObject_RichCompareBool(a[1], zero.get(), Py_LT) : -1;
  if (negative < 0) return nullptr;
  if (negative) return raise_velrix(-1, "Environment number must be non-negative");
  VRXmodel *m;
  int num;
  if (!live_ptr(a[0], &m) || !to_int32(a[1], &num)) return nullptr;
  VRXenv *e = which == 1 ? VRXgetconcurrentenv(m, num) : VRXgetmultiobjenv(m, num);
  if (!e) return none();
  Ref cap(wrap_ptr(e));
  Ref cls = cap ? global("Env") : Ref();
  // Calls Env(cenv=cap): with no positional arguments and one keyword name, the single entry of
  // cargs is that keyword's value. Each step runs only if the one before it succeeded.
  Ref kwnames(cls ? Py_BuildValue("(s)", "cenv") : nullptr);
  PyObject *cargs[] = {cap.get()};
  Ref env(kwnames ? PyObject_Vectorcall(cls.get(), cargs, 0, kwnames.get()) : nullptr);
  // An Env that cannot be tracked is dropped instead of handed out, because a later discard could
  // not find it to clear its pointer.
  if (!env || !track(a[0], which, env.get())) return nullptr;
  return env.release();
}

PyObject *discard(PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const Signature<1> &sig,
                  int which) {
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a) || !init_fields()) return nullptr;
  VRXmodel *m;
  if (!live_ptr(a[0], &m)) return nullptr;
  const int rc = which == 1 ? VRXdiscardconcurrentenvs(m) : VRXdiscardmultiobjenvs(m);
  // refused (the model solves): the environments live on, and so do their wrappers
  if (rc) return none();
  // Clears just the given kind, so discarding the concurrent environments leaves multi-objective
  // Env objects usable.
  return forget_solver_envs(a[0], which) ? none() : nullptr;
}

PyObject *getconcurrentenv_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getConcurrentEnv", {"self", "num"});
  // The 1 selects both the library call and the tracking list; the multi-objective methods pass 2.
  return get_env(args, nargs, kw, sig, 1);
}

PyObject *getmultiobjenv_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getMultiobjEnv", {"self", "num"});
  return get_env(args, nargs, kw, sig, 2);
}

PyObject *discardconcurrentenvs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                  PyObject *kw) {
  static const Signature sig("discardConcurrentEnvs", {"self"});
  return discard(args, nargs, kw, sig, 1);
}

PyObject *discardmultiobjenvs_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                                PyObject *kw) {
  static const Signature sig("discardMultiobjEnvs", {"self"});
  return discard(args, nargs, kw, sig, 2);
}

PyObject *getjsonsolution_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getJSONSolution", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  VRXmodel *m;
  if (!live_ptr(a[0], &m)) return nullptr;
  char *json = nullptr;
  if (int rc = VRXgetjsonsolution(m, &json)) return raise_velrix(rc, a[0]);
  PyObject *s = json ? PyUnicode_DecodeUTF8(json, static_cast<Py_ssize_t>(std::strlen(json)), "strict")
                     : PyUnicode_FromString("");
  // Freed only after the Python string has copied the text, and also when decoding failed and s is
  // null.
  VRXfree(json);
  return s;
}

PyObject *message_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("message", {"self", "msg"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref newline(PyUnicode_FromString("\n"));
  // Ends the message with a line break, so "done" goes out as "done\n". A plain number raises
  // TypeError here.
  Ref line(newline ? PyNumber_Add(a[1], newline.get()) : nullptr);
  if (!line) return nullptr;
  Ref holder;
  const char *text;
  if (!text::solver_text(line.get(), "message", holder, &text)) return nullptr;
  VRXmodel *m;
  // Fetched last, since the addition and conversion above can run Python code. holder stays in
  // scope past VRXmsg because text may point into what it holds.
  if (!live_ptr(a[0], &m)) return nullptr;
  VRXmsg(VRXgetenv(m), text);
  return none();
}

PyMethodDef getconcurrentenv_def =
    VZ_METHOD("getConcurrentEnv", getconcurrentenv_m, docs::getconcurrentenv);
PyMethodDef discardconcurrentenvs_def =
    VZ_METHOD("discardConcurrentEnvs", discardconcurrentenvs_m, docs::discardconcurrentenvs);
PyMethodDef getmultiobjenv_def = VZ_METHOD("getMultiobjEnv", getmultiobjenv_m, docs::getmultiobjenv);
PyMethodDef discardmultiobjenvs_def =
    VZ_METHOD("discardMultiobjEnvs", discardmultiobjenvs_m, docs::discardmultiobjenvs);
PyMethodDef getjsonsolution_def =
    VZ_METHOD("getJSONSolution", getjsonsolution_m, docs::getjsonsolution);
PyMethodDef message_def = VZ_METHOD("message", message_m, docs::message);

}  // namespace

// Cuts Env objects off from their environments by setting their cenv field to None. A which of 0
// covers both kinds, while 2 skips k = 1 and handles just the multi-objective list.
bool forget_solver_envs(PyObject *model, int which) {
  for (int k = 1; k <= 2; ++k) {
    if (which != 0 && which != k) continue;
    PyObject *field = tracked_field(k);
    if (!field) return false;
    Ref list = get(model, field);
    if (!list && PyErr_Occurred()) return false;
    if (!list || !PyList_Check(list.get())) continue;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
      // A strong reference: setting the field may run code that drops the
      // last other one.
      Ref env(PyObject_CallNoArgs(PyList_GET_ITEM(list.get(), i)));  // the referent or None
      if (!env) return false;
      if (env.get() != Py_None && PyObject_SetAttr(env.get(), fields().cenv, Py_None) < 0)
        return false;
    }
    // Emptied in place once the walk is through; a failure above returns earlier and leaves the
    // entries listed, so a later call can go over them again.
    if (PyList_SetSlice(list.get(), 0, PyList_GET_SIZE(list.get()), nullptr) < 0) return false;
  }
  return true;
}

namespace detail {

void add_solver_env_members(ClassBuilder &cls) {
  cls.method(&getconcurrentenv_def)
      .method(&discardconcurrentenvs_def)
      .method(&getmultiobjenv_def)
      .method(&discardmultiobjenvs_def)
      .method(&getjsonsolution_def)
      .method(&message_def);
}

}  // namespace detail

}  // namespace vz::model
