#include "elements/state.hpp"

#include <cstdint>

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

namespace {

// Where a fresh handle of exactly the class built at start-up keeps its two
// fields.  CPython 3.11 keeps an ordinary instance's attributes in an array
// of values laid out by a key table the class shares with all its
// instances; assigning a name the table holds to an instance whose values
// are still in that array writes the value into the name's slot and notes
// the slot in the array's insertion order, which is all the assignment
// does.  The slots are learnt from the first handle filled by assignment;
// they stay right while the class keeps its version tag (no member of
// either name added, since any change of the class gives it a new one) and
// its key table (a table only ever gains names).
struct Layout {
  uint64_t tag = ~uint64_t{0};  // the class's version tag when learnt; never a real tag when unknown
  void *keys = nullptr;
  uint8_t cmodel_ix = 0, index_ix = 0;
};
Layout g_layout[kNumKinds];

#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
// The instance's values, null once its dictionary has been made.
PyObject **values_of(PyObject *h) { return reinterpret_cast<PyObject ***>(h)[-4]; }
// The byte before the values holds how many slots the insertion order
// lists; the order itself runs backwards from the byte before that.
uint8_t *order_of(PyObject **values) { return reinterpret_cast<uint8_t *>(values) - 2; }

// Learns the layout from `h`, a bare handle just given `cmodel` and `index`
// by assignment.
void learn(int kind, PyObject *h, PyObject *cmodel, PyObject *index) {
  PyTypeObject *t = g_types[kind];
  if (Py_TYPE(h) != t || !(t->tp_flags & Py_TPFLAGS_MANAGED_DICT) ||
      !(t->tp_flags & Py_TPFLAGS_HEAPTYPE) || cmodel == index)
    return;
  if (_PyType_Lookup(t, g_names.cmodel) || _PyType_Lookup(t, g_names.index[kind])) return;
  // The lookups gave the class a tag, unless tags have run out.
  if (!(t->tp_flags & Py_TPFLAGS_VALID_VERSION_TAG) || t->tp_version_tag == 0) return;
  PyObject **values = values_of(h);
  if (!values) return;
  const uint8_t *order = order_of(values);
  if (order[0] != 2 || values[order[-1]] != cmodel || values[order[-2]] != index) return;
  Layout &l = g_layout[kind];
  l.keys = reinterpret_cast<PyHeapTypeObject *>(t)->ht_cached_keys;
  l.cmodel_ix = order[-1];
  l.index_ix = order[-2];
  l.tag = t->tp_version_tag;
}
#endif

}  // namespace

PyObject *bare_handle(int kind) {
  return PyBaseObject_Type.tp_new(g_types[kind], g_empty_args, nullptr);
}

bool quiet_fill(int kind, PyObject *h) {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  const Layout &l = g_layout[kind];
  PyTypeObject *t = Py_TYPE(h);
  if (t != g_types[kind] || t->tp_version_tag != l.tag ||
      reinterpret_cast<PyHeapTypeObject *>(t)->ht_cached_keys != l.keys)
    return false;
  PyObject **values = values_of(h);
  return values && order_of(values)[0] == 0;  // still empty
#else
  (void)kind, (void)h;
  return false;
#endif
}

void fill_quietly(int kind, PyObject *h, PyObject *cmodel, PyObject *index) {
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  const Layout &l = g_layout[kind];
  PyObject **values = values_of(h);
  values[l.cmodel_ix] = Py_NewRef(cmodel);
  values[l.index_ix] = Py_NewRef(index);
  uint8_t *order = order_of(values);
  order[-1] = l.cmodel_ix;
  order[-2] = l.index_ix;
  order[0] = 2;
  // A handle holding only a capsule and an int can be in no reference
  // cycle, so the collector need not walk it: leaving the millions of
  // handles of a large model out of its lists spares every collection a
  // walk over them.  Storing an object that can be in a cycle tracks the
  // handle again (store_field).
  if (!PyObject_IS_GC(cmodel) && !PyObject_IS_GC(index)) PyObject_GC_UnTrack(h);
#else
  (void)kind, (void)h, (void)cmodel, (void)index;
#endif
}

bool fill_handle(int kind, PyObject *h, PyObject *cmodel, PyObject *index) {
  if (quiet_fill(kind, h)) {
    fill_quietly(kind, h, cmodel, index);
    return true;
  }
  if (PyObject_GenericSetAttr(h, g_names.cmodel, cmodel) < 0 ||
      PyObject_GenericSetAttr(h, g_names.index[kind], index) < 0)
    return false;
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
  learn(kind, h, cmodel, index);
#endif
  return true;
}

bool fill_handle(int kind, PyObject *h, PyObject *cmodel, long index) {
  Ref i(PyLong_FromLong(index));
  return i && fill_handle(kind, h, cmodel, i.get());
}

PyObject *new_handle(int kind, PyObject *cmodel, PyObject *index) {
  Ref obj(bare_handle(kind));
  if (!obj || !fill_handle(kind, obj.get(), cmodel, index)) return nullptr;
  return obj.release();
}

PyObject *new_handle(int kind, PyObject *cmodel, long index) {
  Ref i(PyLong_FromLong(index));
  return i ? new_handle(kind, cmodel, i.get()) : nullptr;
}

bool store_field(PyObject *obj, PyObject *name, PyObject *value) {
  // A handle left out of the collector's lists (fill_quietly) goes back in
  // once it holds something that may lead back to it.
  if (PyObject_IS_GC(obj) && !PyObject_GC_IsTracked(obj) && value && PyObject_IS_GC(value))
    PyObject_GC_Track(obj);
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
