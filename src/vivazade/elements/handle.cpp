#include "elements/handle.hpp"

#include "elements/attrutil.hpp"
#include "elements/elemstate.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/watch.hpp"

namespace vz::elements {

namespace {

const char *const kIndexParam[kNumKinds] = {"colno", "rowno", "sosno", "qconstrno",
                                            "genconstrno"};

PyObject *call_global_fn(PyObject *name, std::initializer_list<PyObject *> args) {
  PyObject *fn = global_now(name);
  if (!fn) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return nullptr;
  }
  return PyObject_Vectorcall(fn, const_cast<PyObject **>(std::data(args)), args.size(),
                             nullptr);
}

bool is_dunder(PyObject *name) {
  if (!PyUnicode_Check(name)) return false;
  Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  return n > 4 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_' &&
         PyUnicode_READ_CHAR(name, n - 1) == '_' && PyUnicode_READ_CHAR(name, n - 2) == '_';
}

PyObject *do_getAttr(PyObject *self, PyObject *attrname) {
  if (is_original(names().getattr)) return attr::get(self, attrname);
  return call_global_fn(names().getattr, {self, attrname});
}

template <int K>
PyObject *init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__init__", {"self", "cmodel", kIndexParam[K]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (exact_kind(a[0]) == K) {
    if (!store_field(a[0], names().cmodel, a[1]) || !store_field(a[0], names().index[K], a[2]))
      return nullptr;
    return none();
  }
  if (PyObject_SetAttr(a[0], names().cmodel, a[1]) < 0 ||
      PyObject_SetAttr(a[0], names().index[K], a[2]) < 0)
    return nullptr;
  return none();
}

template <int K>
PyObject *cindex_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__cindex__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref f(PyObject_GetAttr(a[0], names().index[K]));
  if (!f) return nullptr;
  long s = PyLong_AsLong(f.get());
  if (s == -1 && PyErr_Occurred()) return nullptr;
  return PyLong_FromLong(s >= -2 ? s : -s - 3);
}

template <int K>
PyObject *typename_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typename", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return PyUnicode_FromString(kind_info(K).name);
}

template <int K>
PyObject *typeenum_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_typeenum", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return PyLong_FromLong(kind_info(K).typeenum);
}

template <int K>
PyObject *index_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("index", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (exact_kind(a[0]) == K) {
    int ci;
    return attr::cindex(a[0], &ci) ? PyLong_FromLong(ci) : nullptr;
  }
  return PyObject_CallMethodNoArgs(a[0], names().cindex);
}

template <int K>
PyObject *getattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // No solver attribute is named like a special method.
  if (is_dunder(a[1])) return attr::raise_no_attribute(a[0], a[1]);
  if (exact_kind(a[0]) == K && state().getattr_member[K].holds(Py_TYPE(a[0])))
    return do_getAttr(a[0], a[1]);
  return PyObject_CallMethodOneArg(a[0], names().getAttr, a[1]);
}

template <int K>
PyObject *setattr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *name = a[1];
  if (!attr::settable_name(name)) return nullptr;
  if (PyUnicode_READ_CHAR(name, 0) == '_')
    return store_field(a[0], name, a[2]) ? none() : nullptr;
  PyObject *margs[] = {a[0], name, a[2]};
  return PyObject_VectorcallMethod(names().setAttr, margs, 3, nullptr);
}

template <int K>
PyObject *getAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("getAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return do_getAttr(a[0], a[1]);
}

template <int K>
PyObject *setAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("setAttr", {"self", "attrname", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (is_original(names().setattr)) return attr::set(a[0], a[1], a[2]) ? none() : nullptr;
  Ref r(call_global_fn(names().setattr, {a[0], a[1], a[2]}));
  return r ? none() : nullptr;
}

template <int K>
PyObject *prefetchAttr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("prefetchAttr", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (is_original(names().prefetchattr)) return attr::prefetch(a[0], a[1]) ? none() : nullptr;
  Ref r(call_global_fn(names().prefetchattr, {a[0], a[1]}));
  return r ? none() : nullptr;
}

template <int K>
PyObject *dir_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref cmodel(PyObject_GetAttr(a[0], names().cmodel));
  return cmodel ? attr::dir_listing(a[0], cmodel.get(), kind_info(K).typeenum) : nullptr;
}

template <int K>
PyObject *sameas_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("sameAs", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  int r = PyObject_IsInstance(a[1], reinterpret_cast<PyObject *>(handle_type(K)));
  if (r <= 0) return r < 0 ? nullptr : Py_NewRef(Py_False);
  Ref d1(PyObject_GenericGetDict(a[0], nullptr));
  Ref d2(d1 ? PyObject_GenericGetDict(a[1], nullptr) : nullptr);
  if (!d2) return nullptr;
  r = PyObject_RichCompareBool(d1.get(), d2.get(), Py_EQ);
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

// The instance dictionary, through which any field may be stored: the
// handle goes back under the collector first.
template <int K>
PyObject *dict_get_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dict__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  rejoin_collector(a[0]);
  fields_written();
  return PyObject_GenericGetDict(a[0], nullptr);
}

template <int K>
PyObject *dict_set_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__dict__", {"self", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  rejoin_collector(a[0]);
  fields_written();
  return PyObject_GenericSetDict(a[0], a[1], nullptr) == 0 ? none() : nullptr;
}

// The printed forms.
PyObject *text(const char *s) { return PyUnicode_FromString(s); }

PyObject *named_repr(PyObject *self, const char *prefix, const char *name_attr,
                     const char *pending_suffix, long state) {
  Ref name(PyObject_GetAttrString(self, name_attr));
  if (!name) return nullptr;
  return PyUnicode_FromFormat("<velrix.%s %S%s>", prefix, name.get(),
                              state < -2 ? pending_suffix : "");
}

PyObject *var_repr(PyObject *self);

template <int K>
PyObject *repr_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if constexpr (K == kVar) {
    return var_repr(self);
  } else {
    long s;
    if (!state_of(self, K, &s)) return nullptr;
    if constexpr (K == kConstr) {
      int w = awaiting_update(self, K, s);
      if (w < 0) return nullptr;
      if (w) return text("<velrix.Constr *Awaiting Model Update*>");
      if (s == -2) return text("<velrix.Constr *Removed*>");
      return named_repr(self, "Constr", "ConstrName", " (Removed)", s);
    } else if constexpr (K == kQConstr) {
      if (s == -1) return text("<velrix.QConstr Not Yet Added>");
      if (s == -2) return text("<velrix.QConstr Deleted>");
      return named_repr(self, "QConstr", "QCName", " (Deleted)", s);
    } else {
      const char *n = kind_info(K).name;
      if (s == -1) return PyUnicode_FromFormat("<velrix.%s *Awaiting Model Update*>", n);
      if (s == -2) return PyUnicode_FromFormat("<velrix.%s *Removed*>", n);
      if (s < -2) return PyUnicode_FromFormat("<velrix.%s %ld (Removed)>", n, -s - 3);
      return PyUnicode_FromFormat("<velrix.%s %ld>", n, s);
    }
  }
}

// The solver's count of variables or linear constraints; 0 when the read
// fails (its result code is not looked at).
PyObject *count_of(PyObject *self, const char *attr) {
  VRXmodel *m;
  if (!model_of(self, &m)) return nullptr;
  int count = 0;
  VRXgetintattr(m, attr, &count);
  return PyLong_FromLong(count);
}

PyObject *numcols_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__numcols__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return count_of(a[0], "NumVars");
}

PyObject *numrows_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__numrows__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return count_of(a[0], "NumConstrs");
}

// (namestr, is_pending, is_removed) of a Var.
bool safename(PyObject *self, Ref &name, bool *pending, bool *removed) {
  long s;
  if (!state_of(self, kVar, &s)) return false;
  int w = awaiting_update(self, kVar, s);
  if (w < 0) return false;
  if (w) {
    name.reset(text("*Awaiting Model Update*"));
    *pending = true;
    *removed = false;
    return static_cast<bool>(name);
  }
  if (s == -2) {
    name.reset(text("*Removed*"));
    *pending = false;
    *removed = true;
    return static_cast<bool>(name);
  }
  *removed = s < -2;
  *pending = *removed;
  name.reset(PyObject_GetAttrString(self, "VarName"));
  return static_cast<bool>(name);
}

PyObject *safename_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_safename", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref name;
  bool pending, removed;
  if (!safename(a[0], name, &pending, &removed)) return nullptr;
  return Py_BuildValue("(ONN)", name.get(), PyBool_FromLong(pending), PyBool_FromLong(removed));
}

PyObject *var_repr(PyObject *self) {
  Ref name;
  bool pending, removed;
  if (exact_kind(self) == kVar) {
    if (!safename(self, name, &pending, &removed)) return nullptr;
  } else {
    Ref t(PyObject_CallMethod(self, "_safename", nullptr));
    if (!t) return nullptr;
    PyObject *n, *p, *r;
    if (!PyArg_ParseTuple(t.get(), "OOO", &n, &p, &r)) return nullptr;
    int pi = PyObject_IsTrue(p), ri = PyObject_IsTrue(r);
    if (pi < 0 || ri < 0) return nullptr;
    name = Ref::borrow(n);
    pending = pi;
    removed = ri;
  }
  if (pending != removed) return PyUnicode_FromFormat("<velrix.Var %S>", name.get());
  if (removed) return PyUnicode_FromFormat("<velrix.Var %S (Removed)>", name.get());
  // The value is best effort: no ordinary failure in this step makes
  // printing fail.
  Ref value;
  {
    VRXmodel *m;
    int count = 0;
    if (model_of(self, &m)) {
      VRXgetintattr(m, "SolCount", &count);
      if (count > 0) {
        Ref x(PyObject_GetAttrString(self, "X"));
        if (x) value.reset(PyObject_Str(x.get()));
      }
    }
    if (!clear_expected(PyExc_Exception)) return nullptr;
  }
  if (value) return PyUnicode_FromFormat("<velrix.Var %S (value %S)>", name.get(), value.get());
  return PyUnicode_FromFormat("<velrix.Var %S>", name.get());
}

// The hash of a variable: its position; refused while it awaits an update
// and once its removal is pending or done.
Py_hash_t var_hash(PyObject *self) {
  long s;
  if (!state_of(self, kVar, &s)) return -1;
  int w = awaiting_update(self, kVar, s);
  if (w < 0) return -1;
  if (w) {
    raise_velrix(0, "Variable has not yet been added to the model");
    return -1;
  }
  if (s < -1) {
    raise_velrix(0, "Variable was removed from the model");
    return -1;
  }
  return s;  // the hash of a non-negative int is the int itself
}

PyObject *var_hash_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__hash__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Py_hash_t h = var_hash(a[0]);
  return h == -1 ? nullptr : PyLong_FromSsize_t(h);
}

#define VZ_KIND_DEFS(K)                                                         \
  {VZ_METHOD("__init__", init<K>, nullptr), VZ_METHOD("__dir__", dir_m<K>, nullptr), \
   VZ_METHOD("__cindex__", cindex_m<K>, nullptr),                               \
   VZ_METHOD("__repr__", repr_m<K>, nullptr),                                   \
   VZ_METHOD("__getattr__", getattr_m<K>, nullptr),                             \
   VZ_METHOD("__setattr__", setattr_m<K>, nullptr),                             \
   VZ_METHOD("getAttr", getAttr_m<K>, nullptr),                                 \
   VZ_METHOD("setAttr", setAttr_m<K>, nullptr),                                 \
   VZ_METHOD("prefetchAttr", prefetchAttr_m<K>, nullptr),                       \
   VZ_METHOD("sameAs", sameas_m<K>, nullptr)}

PyMethodDef g_defs[kNumKinds][kNumMembers] = {
    VZ_KIND_DEFS(kVar), VZ_KIND_DEFS(kConstr), VZ_KIND_DEFS(kSOS), VZ_KIND_DEFS(kQConstr),
    VZ_KIND_DEFS(kGenConstr)};

#define VZ_PROP_DEFS(fn, name)                                                        \
  {VZ_METHOD(name, fn<kVar>, nullptr), VZ_METHOD(name, fn<kConstr>, nullptr),          \
   VZ_METHOD(name, fn<kSOS>, nullptr), VZ_METHOD(name, fn<kQConstr>, nullptr),         \
   VZ_METHOD(name, fn<kGenConstr>, nullptr)}

PyMethodDef g_dict_get_defs[kNumKinds] = VZ_PROP_DEFS(dict_get_m, "__dict__");
PyMethodDef g_dict_set_defs[kNumKinds] = VZ_PROP_DEFS(dict_set_m, "__dict__");
PyMethodDef g_typename_defs[kNumKinds] = VZ_PROP_DEFS(typename_m, "_typename");
PyMethodDef g_typeenum_defs[kNumKinds] = VZ_PROP_DEFS(typeenum_m, "_typeenum");
PyMethodDef g_index_defs[kNumKinds] = VZ_PROP_DEFS(index_m, "index");

PyMethodDef g_hash_def = VZ_METHOD("__hash__", var_hash_m, nullptr);
PyMethodDef g_safename_def = VZ_METHOD("_safename", safename_m, nullptr);
PyMethodDef g_numcols_def = VZ_METHOD("__numcols__", numcols_m, nullptr);
PyMethodDef g_numrows_def = VZ_METHOD("__numrows__", numrows_m, nullptr);

}  // namespace

PyMethodDef *member_def(int kind, Member member) { return &g_defs[kind][member]; }
PyMethodDef *typename_def(int kind) { return &g_typename_defs[kind]; }
PyMethodDef *typeenum_def(int kind) { return &g_typeenum_defs[kind]; }
PyMethodDef *index_def(int kind) { return &g_index_defs[kind]; }
PyMethodDef *var_hash_def() { return &g_hash_def; }
PyMethodDef *var_safename_def() { return &g_safename_def; }
PyMethodDef *numcols_def() { return &g_numcols_def; }
PyMethodDef *numrows_def() { return &g_numrows_def; }

bool state_of(PyObject *h, int kind, long *out) {
  Ref f(PyObject_GetAttr(h, names().index[kind]));
  if (!f) return false;
  *out = PyLong_AsLong(f.get());
  return !(*out == -1 && PyErr_Occurred());
}

int awaiting_update(PyObject *h, int kind, long state) {
  if (state == -1) return 1;
  if (state < 0) return 0;
  Ref count;
  if (exact_kind(h) == kind)
    count.reset(count_of(h, kind == kVar ? "NumVars" : "NumConstrs"));
  else
    count.reset(PyObject_CallMethodNoArgs(h, kind == kVar ? names().numcols : names().numrows));
  if (!count) return -1;
  long c = PyLong_AsLong(count.get());
  if (c == -1 && PyErr_Occurred()) return -1;
  return state >= c ? 1 : 0;
}

// The attribute lookup of the exact handle classes: the ordinary lookup,
// then (without an exception made for the miss) what __getattr__ does.  A
// class whose __getattr__ or __getattribute__ is replaced, and every
// subclass, gets the interpreter's own slot instead.
template <int K>
PyObject *handle_getattro(PyObject *self, PyObject *name) {
  // The handle's own fields have underscore names: its class's __setattr__
  // sends every other name to the solver.  So a name without the underscore
  // that the class does not define either is a solver attribute, asked for
  // without the ordinary lookup's miss (an exception made and dropped).
  if (PyUnicode_Check(name) && PyUnicode_GET_LENGTH(name) > 0 &&
      (PyUnicode_READ_CHAR(name, 0) == '_' || watch::type_lookup(Py_TYPE(self), name))) {
    PyObject *r = PyObject_GenericGetAttr(self, name);
    if (r || !clear_expected(PyExc_AttributeError)) return r;
  }
  if (is_dunder(name)) return attr::raise_no_attribute(self, name);
  if (Py_EnterRecursiveCall(" while reading a solver attribute")) return nullptr;
  PyObject *v =
      exact_kind(self) == K && state().getattr_member[K].holds(Py_TYPE(self))
          ? do_getAttr(self, name)
          : PyObject_CallMethodOneArg(self, names().getAttr, name);
  Py_LeaveRecursiveCall();
  return v;
}

static getattrofunc kGetattro[kNumKinds] = {handle_getattro<kVar>, handle_getattro<kConstr>,
                                     handle_getattro<kSOS>, handle_getattro<kQConstr>,
                                     handle_getattro<kGenConstr>};

bool finish_class(int kind, ClassBuilder &cls) {
  if (!init_names()) return false;
  cls.property("__dict__", &g_dict_get_defs[kind], &g_dict_set_defs[kind]);
  Ref built = cls.build();
  if (!built) return false;
  set_handle_type(kind, built.get());
  PyTypeObject *t = handle_type(kind);
  MemberBinding &getattr_member = state().getattr_member[kind];
  if (!getattr_member.arm(t, names().getAttr)) return false;
  t->tp_getattro = kGetattro[kind];
  if (kind == kVar) t->tp_hash = var_hash;  // __hash__ without a Python-level call
  PyType_Modified(t);
  return getattr_member.original() != nullptr;
}

}  // namespace vz::elements
