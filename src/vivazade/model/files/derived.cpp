// Derived models: relax, fixed, presolve, dualize, feasibility, linearize and
// singleScenarioModel each return a new Model around the solver model the
// library derives; convertToFixed converts this model in place and patches
// the element registry to match.
#include <climits>

#include "elements/state.hpp"
#include "model/files/filedocs.hpp"
#include "model/life/model.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace vz::model {

using namespace detail;

namespace {

// A library error of a derived-model call: the text of the environment the
// model was built with, or the model's own text when it has none.
PyObject *raise_derived(PyObject *self, int rc) {
  // An absent environment is not an error. Null without a pending exception falls through to the
  // model's own text, while a failed lookup keeps the exception it raised.
  Ref uenv = get(self, fields().uenv);
  if (!uenv && PyErr_Occurred()) return nullptr;
  if (!uenv || uenv.get() == Py_None) return raise_velrix(rc, self);
  return raise_velrix(rc, uenv.get());
}

using DeriveFn = int (*)(VRXmodel *, VRXmodel **);

PyObject *derive(PyObject *const *args, Py_ssize_t nargs, PyObject *kw, const char *name,
                 DeriveFn fn, bool update_first, const char *failed) {
  // Not static, unlike the signatures elsewhere in this file: derive serves seven methods, and a
  // static would keep the name of whichever was called first, so a bad call to fixed could be
  // reported as relax.
  const Signature sig(name, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields()) return nullptr;
  // Python's update method is called before the solver pointer is fetched, so the pointer used
  // below is the one valid after the update.
  if (update_first && !call_method(self, "update")) return nullptr;
  // Looked up before the solver model is derived, so that no failure
  // between deriving it and handing it to the new Model leaves it unfreed.
  Ref uenv = get(self, fields().uenv);
  if (!uenv && PyErr_Occurred()) return nullptr;
  Ref cls = global("Model");
  if (!cls) return nullptr;
  Ref kwnames(Py_BuildValue("(ss)", "cmodel", "env"));
  if (!kwnames) return nullptr;
  // Fetched last, because the lookups above can run Python code. Nothing comes between this check
  // and the library call that uses the pointer.
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  VRXmodel *out = nullptr;
  if (int rc = fn(m, &out)) return raise_derived(self, rc);
  // A zero return code does not prove that a model was made, so a null result raises the method's
  // own failure text.
  if (!out) return raise_velrix(-1, failed);
  Ref cap(wrap_ptr(out));
  if (!cap) {
    VRXfreemodel(out);
    return nullptr;
  }
  // uenv may still be null here with no exception set, when the model has no environment; the new
  // Model then receives None. Both values are keyword arguments, matched to kwnames by order.
  PyObject *cargs[] = {cap.get(), uenv ? uenv.get() : Py_None};
  Ref made(PyObject_Vectorcall(cls.get(), cargs, 0, kwnames.get()));
  if (!made) {
    // The new Model did not take the solver model: nothing else holds it.
    int owned = is_owned(cap.get());
    // Only a clear "not owned" frees the solver model. If the new Model had already taken it over
    // before failing, freeing it here would free it twice.
    if (owned == 0) {
      PyObject *et, *ev, *tb;
      // The pending exception is parked while the capsule is marked dead and the model freed, then
      // restored as the error the caller sees.
      PyErr_Fetch(&et, &ev, &tb);
      mark_dead(cap.get());
      VRXfreemodel(out);
      PyErr_Restore(et, ev, tb);
    }
    return nullptr;
  }
  return made.release();
}

// Gives derive the signature a method table entry needs. relax_m, for example, becomes a call to
// derive with "relax", VRXrelaxmodel, no prior update and its failure text.
#define VZ_DERIVED(fname, pyname, libfn, update_first, text)                             \
  PyObject *fname(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) { \
    return derive(args, nargs, kw, pyname, libfn, update_first, text);                 \
  }

// Only presolve and dualize ask for an update first; the other five derive from the solver model
// as it stands.
VZ_DERIVED(relax_m, "relax", VRXrelaxmodel, false, "Failed to create relaxation")
VZ_DERIVED(fixed_m, "fixed", VRXfixmodel, false, "Failed to create fixed model")
VZ_DERIVED(presolve_m, "presolve", VRXpresolvemodel, true, "Unable to create presolved model")
VZ_DERIVED(dualize_m, "dualize", VRXdualmodel, true, "Unable to create dual model")
VZ_DERIVED(feasibility_m, "feasibility", VRXfeasibility, false,
           "Failed to create feasibility model")
VZ_DERIVED(linearize_m, "linearize", VRXlinearizemodel, false,
           "Failed to create linearized model")
VZ_DERIVED(single_m, "singleScenarioModel", VRXsinglescenariomodel, false,
           "Failed to create single scenario model")

#undef VZ_DERIVED

bool read_count(PyObject *self, const char *attr, long *out) {
  Ref v(PyObject_CallMethod(self, "getAttr", "s", attr));
  if (!v) return false;
  *out = PyLong_AsLong(v.get());
  // -1 is also a legitimate value, so it counts as a failure only when an exception is pending.
  return !(*out == -1 && PyErr_Occurred());
}

// Marks every handle of a registry list removed and empties the list.
bool drop_all(PyObject *self, int kind, const char *count_attr) {
  // A list that is absent or None has no handles to mark, which counts as success.
  Ref list = get(self, fields().lists[kind]);
  if (!list && PyErr_Occurred()) return false;
  if (!list || list.get() == Py_None) return true;
  const int check = asserts_on();
  if (check < 0) return false;
  // With assertions on, the library must already report no elements of this kind; otherwise live
  // elements would lose their handles.
  if (check) {
    long n;
    if (!read_count(self, count_attr, &n)) return false;
    if (n != 0) {
      PyErr_SetNone(PyExc_AssertionError);
      return false;
    }
  }
  // The loop walks a private copy, since setting an attribute can run Python code that changes the
  // registry list.
  Ref seq(PySequence_List(list.get()));
  // -2 is the index value that marks a handle as removed. One integer object is shared by all the
  // handles.
  Ref removed(seq ? PyLong_FromLong(-2) : nullptr);
  if (!removed) return false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(seq.get()); ++i)
    if (PyObject_SetAttr(PyList_GET_ITEM(seq.get(), i), elements::names().index[kind],
                         removed.get()) < 0)
      return false;
  // The registry receives a new list instead of having the old one cleared, so code still holding
  // the old list keeps its entries, now marked removed.
  Ref empty(PyList_New(0));
  return empty && put_list(self, kind, empty.get());
}

PyObject *converttofixed_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("convertToFixed", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  // The update comes first so that the registry and the library agree before the conversion; the
  // patching below relies on the old live count matching the list.
  if (!init_fields() || !call_method(self, "update")) return nullptr;
  VRXmodel *m;
  if (!live_ptr(self, &m)) return nullptr;
  if (int rc = VRXconverttofixed(m)) return raise_derived(self, rc);

  Ref constrs = get(self, fields().lists[elements::kConstr]);
  if (!constrs && PyErr_Occurred()) return nullptr;
  if (constrs && constrs.get() != Py_None) {
    // rows is the library's count after the conversion, and live is the count the registry
    // recorded before it.
    long rows, live;
    if (!read_count(self, "NumConstrs", &rows) ||
        !get_long(self, fields().liveconstrs, 0, &live))
      return nullptr;
    const int check = asserts_on();
    if (check < 0) return nullptr;
    if (check) {
      Py_ssize_t len = PyObject_Length(constrs.get());
      if (len < 0) return nullptr;
      // The conversion may add rows but not remove any, and the list must hold exactly the rows
      // recorded before. With 3 live rows, a list of 3 and a new count of 5 pass, while a new
      // count of 2 fails.
      if (rows < live || len != live) {
        PyErr_SetNone(PyExc_AssertionError);
        return nullptr;
      }
    }
    if (rows != live) {
      Ref cmodel = get(self, fields().cmodel);
      Ref added(cmodel ? PyList_New(rows - live) : nullptr);
      if (!added) return nullptr;
      // New rows are numbered after the existing ones. With live 3 and rows 5, handles for rows 3
      // and 4 go into slots 0 and 1 of added.
      for (long j = live; j < rows; ++j) {
        PyObject *h = elements::new_handle(elements::kConstr, cmodel.get(), j);
        if (!h) return nullptr;
        PyList_SET_ITEM(added.get(), j - live, h);
      }
      // The list is extended in place, so it remains the same object for anyone holding it. The
      // stored count is raised only after the extension succeeds, so it does not run ahead of the
      // list.
      Ref r(PyObject_CallMethod(constrs.get(), "extend", "O", added.get()));
      if (!r || !put_long(self, fields().liveconstrs, rows)) return nullptr;
    }
  }
  // SOS and general constraints are expected to be gone after the conversion, so their handles are
  // marked removed and their lists emptied. Existing linear constraint handles keep their
  // positions.
  if (!drop_all(self, elements::kSOS, "NumSOS") ||
      !drop_all(self, elements::kGenConstr, "NumGenConstrs"))
    return nullptr;
  return none();
}

PyMethodDef relax_def = VZ_METHOD("relax", relax_m, docs::relax);
PyMethodDef fixed_def = VZ_METHOD("fixed", fixed_m, docs::fixed);
PyMethodDef presolve_def = VZ_METHOD("presolve", presolve_m, docs::presolve);
PyMethodDef dualize_def = VZ_METHOD("dualize", dualize_m, docs::dualize);
PyMethodDef feasibility_def = VZ_METHOD("feasibility", feasibility_m, docs::feasibility);
PyMethodDef linearize_def = VZ_METHOD("linearize", linearize_m, docs::linearize);
PyMethodDef single_def = VZ_METHOD("singleScenarioModel", single_m, docs::singlescenario);
PyMethodDef converttofixed_def =
    VZ_METHOD("convertToFixed", converttofixed_m, docs::converttofixed);

}  // namespace

namespace detail {

void add_derived_members(ClassBuilder &cls) {
  cls.method(&relax_def)
      .method(&fixed_def)
      .method(&presolve_def)
      .method(&dualize_def)
      .method(&feasibility_def)
      .method(&linearize_def)
      .method(&single_def)
      .method(&converttofixed_def);
}

}  // namespace detail

}  // namespace vz::model
