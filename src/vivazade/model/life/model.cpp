// Model: creation (new, or around an adopted solver model), disposal,
// printed form and dir().  The other members come from the files named in
// model.hpp.
#include "model/life/model.hpp"

#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "env/logcallback.hpp"
#include "model/life/busy.hpp"
#include "model/construct/construct.hpp"
#include "model/life/docs.hpp"
#include "model/reports/message.hpp"
#include "model/construct/objective.hpp"
#include "model/life/services.hpp"
#include "module/body.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "model/life/modelstate.hpp"

namespace vz::model {

using namespace detail;

namespace {

// __new__(cls, *args, **kwargs): _cmodel exists before __init__ runs.
PyObject *new_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *) {
  // The class arrives as an ordinary first argument because __new__ is registered as a static
  // method. Further arguments are ignored here and checked by __init__.
  if (nargs < 1 || !PyType_Check(args[0])) {
    PyErr_SetString(PyExc_TypeError, "__new__() missing required argument 'cls'");
    return nullptr;
  }
  if (!init_fields()) return nullptr;
  // object's own tp_new rejects extra arguments for a class that overrides __new__, so it gets the
  // shared empty tuple. define_model() creates that tuple before it builds the class.
  Ref obj(PyBaseObject_Type.tp_new(reinterpret_cast<PyTypeObject *>(args[0]), model_state().empty_args,
                                   nullptr));
  // None is what the other methods read as "no solver model", so an object whose __init__ never
  // ran can still be printed and disposed of.
  if (!obj || !put(obj.get(), fields().cmodel, Py_None)) return nullptr;
  return obj.release();
}

// Takes over a solver model made elsewhere. Only a capsule carries the ownership mark; another
// object is stored as it is and left to the get_ptr() check in init_m. A capsule that is already
// owned is refused, because two Models would each free the same solver model on disposal.
bool adopt(PyObject *self, PyObject *cmodel) {
  if (PyCapsule_CheckExact(cmodel)) {
    int owned = is_owned(cmodel);
    if (owned < 0) return false;
    if (owned) {
      raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "The solver model already belongs to another Model");
      return false;
    }
    if (!mark_owned(cmodel)) return false;
  }
  return put(self, fields().cmodel, cmodel);
}

// Either creates a solver model in an environment or adopts the one passed as cmodel; both paths
// then share the steps that wrap its environment, clear the lists, attach the parameters and run
// the first update.
PyObject *init_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "name", "env", "cmodel"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  Ref env = Ref::borrow(a[2] ? a[2] : Py_None);
  PyObject *cmodel = a[3] ? a[3] : Py_None;
  // These fields get their starting values before any step that depends on the arguments, so a
  // failure further down leaves a Model with _cmodel None, which do_dispose accepts as empty.
  if (!init_fields() || !put(self, fields().cmodel, Py_None) ||
      !put(self, fields().callback, Py_None) || !put_long(self, fields().updatemode, -1) ||
      !put_long(self, fields().newranges, 0))
    return nullptr;
  // With an adopted model the name argument is not used, and env is only stored in _uenv, as None
  // when it was not given.
  const bool created = cmodel == Py_None;
  if (!created) {
    if (!adopt(self, cmodel)) return nullptr;
  } else {
    // An omitted env and an explicit None both mean the default environment, which is asked for
    // only when a model has to be created.
    if (env.get() == Py_None) {
      Ref velrix = global("velrix");
      env.reset(velrix ? PyObject_CallMethod(velrix.get(), "_getdefaultenv", nullptr) : nullptr);
      if (!env) return nullptr;
    }
    Ref cenv(PyObject_GetAttr(env.get(), fields().cenv));
    // Only a missing _cenv becomes the TypeError about the argument. Another exception raised by
    // the lookup stays pending and leaves through the next test.
    if (!cenv && vz::clear_expected(PyExc_AttributeError)) {
      return PyErr_Format(PyExc_TypeError, "Model() argument 'env' must be an Env, not '%.200s'",
                          Py_TYPE(env.get())->tp_name);
    }
    VRXenv *e;
    if (!cenv || !get_ptr(cenv.get(), &e)) return nullptr;
    Ref holder;
    const char *name = "";
    Ref empty;
    PyObject *name_obj = a[1];
    // An omitted name is treated as an empty string, while an explicit None is handed to
    // solver_text() like any other value.
    if (!name_obj) {
      empty.reset(PyUnicode_FromString(""));
      if (!empty) return nullptr;
      name_obj = empty.get();
    }
    if (!text::solver_text(name_obj, "model name", holder, &name)) return nullptr;
    VRXmodel *m = nullptr;
    // There is no solver model to take an error text from at this point, so the error is raised on
    // the environment, or with a fixed text when its _cenv is None.
    if (int rc = VRXnewmodel(e, &m, name, 0, nullptr, nullptr, nullptr, nullptr, nullptr))
      return cenv.get() == Py_None ? raise_velrix(rc, "Env has already been freed")
                                   : raise_velrix(rc, env.get());
    Ref cap(wrap_ptr(m));
    // Until _cmodel holds the capsule, do_dispose cannot reach the new solver model, so a failure
    // in any of these three steps has to free it here.
    if (!cap || !mark_owned(cap.get()) || !put(self, fields().cmodel, cap.get())) {
      VRXfreemodel(m);
      return nullptr;
    }
  }
  // Both paths meet here, and the pointer is read back from the stored field whichever way it got
  // there.
  Ref cap = get(self, fields().cmodel);
  VRXmodel *m;
  if (!cap || !get_ptr(cap.get(), &m)) return nullptr;
  VRXenv *own_env = VRXgetenv(m);
  if (!own_env)  // an unknown or freed solver model: nothing to wrap
    return raise_velrix(VRX_ERROR_INVALID_ARGUMENT, "Invalid solver model");
  // Two environments are kept: _uenv is the one the caller gave or the default, and _env, set
  // below, wraps the one the solver reports for this model. Disposal handles them differently.
  if (!put(self, fields().uenv, env.get())) return nullptr;
  Ref own_cenv(wrap_ptr(own_env));
  Ref env_cls = own_cenv ? global("Env") : Ref();
  if (!env_cls) return nullptr;
  Ref kwnames(Py_BuildValue("(s)", "cenv"));
  PyObject *cargs[] = {own_cenv.get()};
  // No positional arguments are passed, so the single entry of cargs is the value of the keyword:
  // this is Env(cenv=own_cenv).
  Ref own(kwnames ? PyObject_Vectorcall(env_cls.get(), cargs, 0, kwnames.get()) : nullptr);
  if (!own || !put(self, fields().env, own.get())) return nullptr;
  // None marks a registry that is not built yet. Going through put_list() also lets go of the
  // entries of lists left by an earlier __init__ on the same object.
  for (int k = 0; k < elements::kNumKinds; ++k)
    if (!put_list(self, k, Py_None)) return nullptr;
  // An adopted model skips this step; methods such as the list getters call setup() themselves,
  // which builds the registry when it is not built yet.
  if (created) {
    Ref r(PyObject_CallMethod(self, "_Model__setup", "O", Py_True));
    if (!r) return nullptr;
  }
  Ref pc = global("ParamClass");
  Ref params(pc ? PyObject_CallOneArg(pc.get(), own.get()) : nullptr);
  Ref dict(params ? PyObject_GenericGetDict(self, nullptr) : nullptr);
  // Both names refer to one object built on the model's own environment. Writing into the
  // dictionary directly goes past attribute setting altogether, including any data descriptor of
  // the class.
  if (!dict || PyDict_SetItem(dict.get(), fields().Params, params.get()) < 0 ||
      PyDict_SetItem(dict.get(), fields().params, params.get()) < 0)
    return nullptr;
  if (int rc = VRXsetlogcallbackfunc(m, env::logcallbackstub, nullptr))
    return raise_velrix(rc, self);
  // Called by name, so an override in a subclass runs. It comes last because by then the fields,
  // lists and parameters are in place.
  if (!call_method(self, "update")) return nullptr;
  return none();
}

// Frees the solver model, then cuts every tie to it from the Python side: the Model, its element
// handles and its own environment. False means that an exception is set.
bool do_dispose(PyObject *self) {
  if (!init_fields()) return false;
  Ref cap = get(self, fields().cmodel);
  if (!cap && PyErr_Occurred()) return false;
  // A Model that is already disposed of, or never got a solver model, is a success with nothing to
  // do. This lets dispose, close and __del__ follow one another in any order.
  if (!cap || cap.get() == Py_None) return true;
  VRXmodel *m;
  // A busy model is refused before anything has changed, so it stays as it was and can be disposed
  // of later.
  if (!get_ptr(cap.get(), &m) || refuse_busy(m)) return false;
  // Marked dead first: no handle or view holding this capsule can hand the
  // freed pointer on.
  if (PyCapsule_CheckExact(cap.get()) && !mark_dead(cap.get())) return false;
  VRXfreemodel(m);
  // _cmodel is cleared straight after the free, ahead of the longer cleanup that can fail. A later
  // call then stops at the None test above and does not free the pointer a second time.
  if (!put(self, fields().cmodel, Py_None) || !forget_solver_envs(self, 0)) return false;
  for (int k = 0; k < elements::kNumKinds; ++k) {
    Ref list = get(self, fields().lists[k]);
    if (!list && PyErr_Occurred()) return false;
    // A list that is None belongs to a registry that was never built, so there are no handles to
    // detach.
    if (list && list.get() != Py_None) {
      Ref seq(PySequence_Fast(list.get(), "element registry list"));
      if (!seq) return false;
      Ref minus1(PyLong_FromLong(-1));
      if (!minus1) return false;
      for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
        PyObject *h = PySequence_Fast_GET_ITEM(seq.get(), i);
        if (k == elements::kConstr && h == Py_None) continue;  // a released slot: no handle
        // Python code may still hold these handles. With _cmodel None they no longer lead to the
        // solver model, and index -1 is the state that placed_m leaves out. This has to happen
        // before put_list(), which replaces the list the handles are found through.
        if (PyObject_SetAttr(h, fields().cmodel, Py_None) < 0 ||
            PyObject_SetAttr(h, elements::names().index[k], minus1.get()) < 0)
          return false;
      }
    }
    if (!put_list(self, k, Py_None)) return false;
  }
  if (!put(self, fields().uenv, Py_None)) return false;
  // The model's own environment went with it.
  Ref own = get(self, fields().env);
  // Python code may still hold this Env object as well; None in its _cenv is what init_m tests
  // before it says that the environment has been freed.
  if (own && own.get() != Py_None && PyObject_SetAttr(own.get(), fields().cenv, Py_None) < 0)
    return false;
  // An absent _env is null without an error and passes; a failed read of it is also null but
  // leaves an exception, which is caught here.
  return !PyErr_Occurred();
}

PyObject *dispose_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("dispose", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return do_dispose(a[0]) ? none() : nullptr;
}

PyObject *close_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("close", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Goes through the method name and not do_dispose(), so an overridden dispose runs. __del__ and
  // __exit__ call close the same way, which makes the chain close, then dispose, whichever one
  // starts it.
  return call_method(a[0], "dispose").release();
}

PyObject *del_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__del__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref r = call_method(a[0], "close");
  return r ? none() : nullptr;
}

PyObject *enter_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__enter__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return Py_NewRef(a[0]);
}

PyObject *exit_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__exit__", {"self", "exc_type", "exc_value", "traceback"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref r = call_method(a[0], "close");
  // False tells the with statement not to swallow an exception raised in its body.
  return r ? Py_NewRef(Py_False) : nullptr;
}

// Reads its figures through ordinary attribute access, so a failure there becomes the exception of
// repr(). Each lookup runs only if the one before it succeeded, which makes the last null test
// cover all four.
PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!init_fields()) return nullptr;
  Ref cap = get(self, fields().cmodel);
  if (!cap && PyErr_Occurred()) return nullptr;
  // A disposed Model is printed without asking for attributes, since there is no solver model left
  // to answer.
  if (!cap || cap.get() == Py_None) return PyUnicode_FromString("<velrix.Model empty model>");
  Ref ismip(PyObject_GetAttrString(self, "IsMIP"));
  Ref rows(ismip ? PyObject_GetAttrString(self, "NumConstrs") : nullptr);
  Ref cols(rows ? PyObject_GetAttrString(self, "NumVars") : nullptr);
  Ref name(cols ? PyObject_GetAttrString(self, "ModelName") : nullptr);
  if (!name) return nullptr;
  Ref one(PyLong_FromLong(1));
  // The attribute is a Python object, so it is compared as one; -1 is a failed comparison, not
  // "false".
  int mip = one ? PyObject_RichCompareBool(ismip.get(), one.get(), Py_EQ) : -1;
  if (mip < 0) return nullptr;
  Ref empty(PyUnicode_FromString(""));
  int unnamed = empty ? PyObject_RichCompareBool(name.get(), empty.get(), Py_EQ) : -1;
  if (unnamed < 0) return nullptr;
  if (unnamed) name.reset(PyUnicode_FromString("Unnamed"));
  Ref params(name ? PyObject_GetAttr(self, fields().Params) : nullptr);
  Ref changes(params ? PyObject_CallMethod(params.get(), "_getChangeList", nullptr) : nullptr);
  if (!changes) return nullptr;
  // %S formats with str(). An unnamed continuous model with 2 constraints and 3 variables starts
  // "<velrix.Model Continuous instance Unnamed: 2 constrs, 3 vars, " and ends with the text of the
  // change list.
  return PyUnicode_FromFormat("<velrix.Model %s instance %S: %S constrs, %S vars, %S>",
                              mip ? "MIP" : "Continuous", name.get(), rows.get(), cols.get(),
                              changes.get());
}

PyObject *dir_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // Only a failed lookup ends the call. After disposal _cmodel is None, and that None is passed on
  // to dir_listing().
  Ref cap(PyObject_GetAttr(a[0], fields().cmodel));
  return cap ? attr::dir_listing(a[0], cap.get(), 0) : nullptr;
}

PyObject *typename_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typename", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return PyUnicode_FromString("Model");
}

PyObject *typeenum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typeenum", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return PyLong_FromLong(0);
}

// These definitions have static storage because Python function objects keep a pointer to their
// PyMethodDef and do not copy it.
PyMethodDef new_def = VZ_METHOD("__new__", new_m, nullptr);
PyMethodDef init_def = VZ_METHOD("__init__", init_m, nullptr);
PyMethodDef dir_def = VZ_METHOD("__dir__", dir_m, nullptr);
PyMethodDef del_def = VZ_METHOD("__del__", del_m, nullptr);
PyMethodDef dispose_def = VZ_METHOD("dispose", dispose_m, docs::dispose);
PyMethodDef close_def = VZ_METHOD("close", close_m, docs::close);
PyMethodDef enter_def = VZ_METHOD("__enter__", enter_m, nullptr);
PyMethodDef exit_def = VZ_METHOD("__exit__", exit_m, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", repr_m, nullptr);
PyMethodDef typename_def = VZ_METHOD("_typename", typename_m, nullptr);
PyMethodDef typeenum_def = VZ_METHOD("_typeenum", typeenum_m, nullptr);

}  // namespace

}  // namespace vz::model

namespace vz::model {
VZ_STATE_PART(ModelState)
}  // namespace vz::model

namespace vz::body {

// Builds the Model class. The interned names and the empty tuple come first because the methods,
// from __new__ on, use them without creating them.
bool define_model() {
  using namespace vz::model;
  if (!elements::init_names() || !detail::init_fields()) return false;
  // A reference to the slot in the module state, so the tuple is stored there and a repeated call
  // reuses it.
  PyObject *&empty_args = model_state().empty_args;
  if (!empty_args && !(empty_args = PyTuple_New(0))) return false;
  ClassBuilder cls("Model", docs::model);
  // __new__ is static so that new_m finds the class in args[0]. The last two entries are
  // properties: they are read without a call, though their functions take self like the methods
  // do.
  cls.staticmethod(&new_def)
      .method(&init_def)
      .method(&dir_def)
      .method(&del_def)
      .method(&dispose_def)
      .method(&close_def)
      .method(&enter_def)
      .method(&exit_def)
      .method(&repr_def)
      .property("_typename", &typename_def)
      .property("_typeenum", &typeenum_def);
  detail::add_registry_members(cls);
  detail::add_remove_members(cls);
  detail::add_update_members(cls);
  detail::add_attr_members(cls);
  detail::add_list_members(cls);
  construct::add_var_members(cls);
  construct::add_row_members(cls);
  construct::add_constr_members(cls);
  construct::add_lconstr_members(cls);
  construct::add_vars_members(cls);
  construct::add_constrs_members(cls);
  construct::add_sos_members(cls);
  construct::add_coeff_members(cls);
  construct::add_terms_members(cls);
  // The one group whose result is tested here; a failure ends the definition before the class is
  // built.
  if (!construct::add_indexset_members(cls)) return false;
  detail::add_solve_members(cls);
  print::add_message_members(cls);
  objective::add_objective_members(cls);
  objective::add_pwl_members(cls);
  params::add_param_members(cls);
  copying::add_copy_members(cls);
  reports::add_stats_members(cls);
  reports::add_quality_members(cls);
  reports::add_attrtable_members(cls);
  reports::add_display_members(cls);
  detail::add_file_members(cls);
  detail::add_derived_members(cls);
  detail::add_feasrelax_members(cls);
  Ref built = cls.build();
  if (!built) return false;
  // Needs the finished type, so it can only follow a successful build.
  detail::hold_model_members(reinterpret_cast<PyTypeObject *>(built.get()));
  return true;
}

}  // namespace vz::body
