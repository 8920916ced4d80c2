#include "elements/state.hpp"

#include "toolkit/capsule.hpp"
#include "toolkit/module.hpp"

namespace vz::elements {

namespace {

const KindInfo kKinds[kNumKinds] = {
    {"Var", "_colno", 1},          {"Constr", "_rowno", 2},
    {"SOS", "_sosno", 3},          {"QConstr", "_qconstrno", 4},
    {"GenConstr", "_genconstrno", 5},
};

Names g_names;
bool g_names_ready = false;
PyTypeObject *g_types[kNumKinds];  // owned references
PyObject *g_empty_args = nullptr;

constexpr int kMaxHeld = 16;
struct Held {
  PyObject *name;
  PyObject *fn;
} g_held[kMaxHeld];
int g_nheld = 0;

bool intern(PyObject **slot, const char *text) {
  *slot = PyUnicode_InternFromString(text);
  return *slot != nullptr;
}

}  // namespace

const KindInfo &kind_info(int kind) { return kKinds[kind]; }
const Names &names() { return g_names; }

bool init_names() {
  if (g_names_ready) return true;
  Names &n = g_names;
  bool ok = intern(&n.cmodel, "_cmodel") && intern(&n.cenv, "_cenv") &&
            intern(&n.cindex, "__cindex__") && intern(&n.typename_, "_typename") &&
            intern(&n.typeenum, "_typeenum") && intern(&n.getAttr, "getAttr") &&
            intern(&n.setAttr, "setAttr") && intern(&n.prefetchAttr, "prefetchAttr") &&
            intern(&n.numcols, "__numcols__") && intern(&n.numrows, "__numrows__") &&
            intern(&n.INFINITY_, "INFINITY") && intern(&n.UNDEFINED, "UNDEFINED") &&
            intern(&n.VRX, "VRX") && intern(&n.Model, "Model") && intern(&n.owns, "_owns") &&
            intern(&n.stringtobytes, "_stringtobytes") &&
            intern(&n.getattrinfo, "_getattrinfo") && intern(&n.getattr, "_getattr") &&
            intern(&n.setattr, "_setattr") && intern(&n.prefetchattr, "_prefetchattr") &&
            intern(&n.isscalar, "_isscalar") && intern(&n.geterrormsg, "_geterrormsg") &&
            intern(&n.attrlist, "_attrlist") &&
            intern(&n.gettypedattrlist, "_gettypedattrlist") &&
            intern(&n.settypedattrlist, "_settypedattrlist") && intern(&n.MVar, "MVar") &&
            intern(&n.MConstr, "MConstr") && intern(&n.MQConstr, "MQConstr") &&
            intern(&n.MGenConstr, "MGenConstr") && intern(&n.item, "item");
  for (int k = 0; ok && k < kNumKinds; ++k) ok = intern(&n.index[k], kKinds[k].field);
  if (ok && !g_empty_args) ok = (g_empty_args = PyTuple_New(0)) != nullptr;
  g_names_ready = ok;
  return ok;
}

PyTypeObject *handle_type(int kind) { return g_types[kind]; }

void set_handle_type(int kind, PyObject *cls) {
  Py_XINCREF(cls);
  Py_XDECREF(reinterpret_cast<PyObject *>(g_types[kind]));
  g_types[kind] = reinterpret_cast<PyTypeObject *>(cls);
}

int exact_kind(PyObject *obj) {
  PyTypeObject *t = Py_TYPE(obj);
  for (int k = 0; k < kNumKinds; ++k)
    if (g_types[k] == t) return k;
  return -1;
}

PyObject *global_now(PyObject *name) {
  PyObject *m = module();
  if (!m) return nullptr;
  return PyDict_GetItemWithError(PyModule_GetDict(m), name);
}

void hold_original(PyObject *name, PyObject *fn) {
  for (int i = 0; i < g_nheld; ++i) {
    if (g_held[i].name == name) {
      Py_XINCREF(fn);
      Py_XSETREF(g_held[i].fn, fn);
      return;
    }
  }
  if (g_nheld == kMaxHeld) return;
  Py_XINCREF(fn);
  g_held[g_nheld++] = {name, fn};
}

bool is_original(PyObject *name) {
  PyObject *now = global_now(name);
  if (!now) {
    PyErr_Clear();
    return false;
  }
  for (int i = 0; i < g_nheld; ++i)
    if (g_held[i].name == name) return g_held[i].fn == now;
  return false;
}

PyObject *new_handle(int kind, PyObject *cmodel, PyObject *index) {
  PyTypeObject *t = g_types[kind];
  Ref obj(PyBaseObject_Type.tp_new(t, g_empty_args, nullptr));
  if (!obj) return nullptr;
  if (PyObject_GenericSetAttr(obj.get(), g_names.cmodel, cmodel) < 0 ||
      PyObject_GenericSetAttr(obj.get(), g_names.index[kind], index) < 0)
    return nullptr;
  return obj.release();
}

PyObject *new_handle(int kind, PyObject *cmodel, long index) {
  Ref i(PyLong_FromLong(index));
  return i ? new_handle(kind, cmodel, i.get()) : nullptr;
}

bool store_field(PyObject *obj, PyObject *name, PyObject *value) {
  PyObject *member = _PyType_Lookup(Py_TYPE(obj), name);
  if (!member || !Py_TYPE(member)->tp_descr_set)
    return PyObject_GenericSetAttr(obj, name, value) == 0;
  Ref dict(PyObject_GenericGetDict(obj, nullptr));
  return dict && PyDict_SetItem(dict.get(), name, value) == 0;
}

PyObject *read_field(PyObject *obj, PyObject *name) {
  return _PyObject_GenericGetAttrWithDict(obj, name, nullptr, 1);
}

bool model_of(PyObject *obj, VRXmodel **out) {
  // The field itself (or a class member of that name), never routed to the
  // solver: an object without it has no model to ask.
  Ref cm(read_field(obj, g_names.cmodel));
  if (!cm) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '_cmodel'",
                   Py_TYPE(obj)->tp_name);
    return false;
  }
  return get_ptr(cm.get(), out);
}

}  // namespace vz::elements

namespace vz::elements {
bool define_held(PyMethodDef *def) {
  if (!init_names() || !def_function(def)) return false;
  Ref name(PyUnicode_InternFromString(def->ml_name));
  if (!name) return false;
  hold_original(name.get(), global_now(name.get()));
  return true;
}
}  // namespace vz::elements
