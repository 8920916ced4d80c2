#include "elements/state.hpp"

#include <cstdint>

#include "elements/elemstate.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"

namespace vz::elements {

namespace {

const KindInfo kKinds[kNumKinds] = {
    {"Var", "_colno", 1},          {"Constr", "_rowno", 2},
    {"SOS", "_sosno", 3},          {"QConstr", "_qconstrno", 4},
    {"GenConstr", "_genconstrno", 5},
};

}  // namespace

const KindInfo &kind_info(int kind) { return kKinds[kind]; }
const Names &names() { return state().names; }

bool init_names() {
  ElementsState &s = state();
  if (s.names_ready) return true;
  Names &n = s.names;
  bool ok = intern_names({
      {&n.cmodel, "_cmodel"}, {&n.cenv, "_cenv"}, {&n.cindex, "__cindex__"},
      {&n.typename_, "_typename"}, {&n.typeenum, "_typeenum"}, {&n.getAttr, "getAttr"},
      {&n.setAttr, "setAttr"}, {&n.prefetchAttr, "prefetchAttr"}, {&n.numcols, "__numcols__"},
      {&n.numrows, "__numrows__"}, {&n.INFINITY_, "INFINITY"}, {&n.UNDEFINED, "UNDEFINED"},
      {&n.VRX, "VRX"}, {&n.Model, "Model"}, {&n.owns, "_owns"},
      {&n.stringtobytes, "_stringtobytes"}, {&n.getattrinfo, "_getattrinfo"},
      {&n.getattr, "_getattr"}, {&n.setattr, "_setattr"}, {&n.prefetchattr, "_prefetchattr"},
      {&n.isscalar, "_isscalar"}, {&n.geterrormsg, "_geterrormsg"}, {&n.attrlist, "_attrlist"},
      {&n.gettypedattrlist, "_gettypedattrlist"}, {&n.settypedattrlist, "_settypedattrlist"},
      {&n.MVar, "MVar"}, {&n.MConstr, "MConstr"}, {&n.MQConstr, "MQConstr"},
      {&n.MGenConstr, "MGenConstr"}, {&n.item, "item"},
  });
  for (int k = 0; ok && k < kNumKinds; ++k) ok = intern_names({{&n.index[k], kKinds[k].field}});
  if (ok && !s.empty_args) ok = (s.empty_args = PyTuple_New(0)) != nullptr;
  s.names_ready = ok;
  return ok;
}

PyTypeObject *handle_type(int kind) { return state().types[kind]; }

void set_handle_type(int kind, PyObject *cls) {
  PyTypeObject *&slot = state().types[kind];
  Py_XINCREF(cls);
  Py_XSETREF(slot, reinterpret_cast<PyTypeObject *>(cls));
}

namespace {
// The hot tests below with the state loaded once by the caller.
int exact_kind_in(const ElementsState &s, PyObject *obj) {
  PyTypeObject *t = Py_TYPE(obj);
  for (int k = 0; k < kNumKinds; ++k)
    if (s.types[k] == t) return k;
  return -1;
}

bool plain_fields_in(ElementsState &s, int kind) {
  ElementsState::FieldNames &f = s.fields[kind];
  if (!f.cmodel.armed()) {
    PyTypeObject *t = s.types[kind];
    if (!t || !f.cmodel.arm_member(t, s.names.cmodel) ||
        !f.index.arm_member(t, s.names.index[kind])) {
      PyErr_Clear();
      return false;
    }
  }
  return !f.cmodel.original() && !f.index.original() && f.cmodel.holds() && f.index.holds();
}
}  // namespace

int exact_kind(PyObject *obj) { return exact_kind_in(state(), obj); }

PyObject *global_now(PyObject *name) {
  PyObject *m = module();
  if (!m) return nullptr;
  return PyDict_GetItemWithError(PyModule_GetDict(m), name);
}

void hold_original(PyObject *name, PyObject *fn) {
  PyObject *m = module();
  if (!m) return;
  ElementsState &s = state();
  int i = 0;
  while (i < s.nheld && s.held[i].name != name) ++i;
  if (i == ElementsState::kMaxHeld) return;
  // Armed on the global as it stands now, which is `fn` when the caller
  // just defined it.
  if (!s.held[i].binding.arm(PyModule_GetDict(m), name) || s.held[i].binding.original() != fn) {
    PyErr_Clear();
    return;
  }
  if (i == s.nheld) s.held[s.nheld++].name = name;
}

bool is_original(PyObject *name) {
  ElementsState &s = state();
  for (int i = 0; i < s.nheld; ++i)
    if (s.held[i].name == name) return s.held[i].binding.original() && s.held[i].binding.holds();
  return false;
}

bool plain_fields(int kind) { return plain_fields_in(state(), kind); }

PyObject *bare_handle(int kind) {
  ElementsState &s = state();
  return PyBaseObject_Type.tp_new(s.types[kind], s.empty_args, nullptr);
}

bool quiet_fill(int kind, PyObject *h) {
  // Storing a field the class defines nothing of writes the instance's own
  // storage, which runs no code.
  ElementsState &s = state();
  return Py_TYPE(h) == s.types[kind] && plain_fields_in(s, kind);
}

namespace {
// Whether `v` can lead back to what holds it.  A capsule without a traverse
// function (3.13 made capsules a collected type) is left out of the
// collector's lists and reaches no object.
bool may_lead_back(PyObject *v) {
  return PyObject_IS_GC(v) && !(PyCapsule_CheckExact(v) && !PyObject_GC_IsTracked(v));
}

void leave_collector_in(const ElementsState &s, int kind, PyObject *h, PyObject *cmodel,
                        PyObject *index) {
  if (Py_TYPE(h) == s.types[kind] && !may_lead_back(cmodel) && !may_lead_back(index) &&
      PyObject_GC_IsTracked(h))
    PyObject_GC_UnTrack(h);
}
}  // namespace

std::uint64_t field_writes() { return state().field_writes; }
void fields_written() { ++state().field_writes; }

bool fill_handle(int kind, PyObject *h, PyObject *cmodel, PyObject *index) {
  ElementsState &s = state();
  ++s.field_writes;
  if (PyObject_GenericSetAttr(h, s.names.cmodel, cmodel) < 0 ||
      PyObject_GenericSetAttr(h, s.names.index[kind], index) < 0)
    return false;
  // The setting ran no code (plain fields) or only code that left the
  // state as it was: the module outlives the calls it makes.
  leave_collector_in(s, kind, h, cmodel, index);
  return true;
}

void rejoin_collector(PyObject *h) {
  if (PyObject_IS_GC(h) && !PyObject_GC_IsTracked(h)) PyObject_GC_Track(h);
}

void let_go(PyObject *obj) {
  // Held by the registry and by something else: a field only the collector
  // could find may lead back to it.  Held by the registry alone, it is
  // freed with the reference (a cycle through it would hold it too).
  if (Py_REFCNT(obj) <= 1) return;
  // Also at teardown, when the registry of a model outliving the module
  // lets go of its handles: no module, no class of its own to tell.
  const ElementsState *s = find_part<ElementsState>();
  if (s && exact_kind_in(*s, obj) >= 0) rejoin_collector(obj);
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
  // A value the collector walks may lead back to the handle.
  if (value && may_lead_back(value)) rejoin_collector(obj);
  // A handle's own two fields, where its class defines neither name.
  ElementsState &s = state();
  ++s.field_writes;
  const int k = exact_kind_in(s, obj);
  if (k >= 0 && (name == s.names.cmodel || name == s.names.index[k]) && plain_fields_in(s, k))
    return PyObject_GenericSetAttr(obj, name, value) == 0;
  PyObject *member = watch::type_lookup(Py_TYPE(obj), name);
  if (!member || !Py_TYPE(member)->tp_descr_set)
    return PyObject_GenericSetAttr(obj, name, value) == 0;
  Ref dict(PyObject_GenericGetDict(obj, nullptr));
  return dict && PyDict_SetItem(dict.get(), name, value) == 0;
}

PyObject *read_field(PyObject *obj, PyObject *name) {
  PyObject *v = PyObject_GenericGetAttr(obj, name);
  if (!v) vz::clear_expected(PyExc_AttributeError);
  return v;
}

bool model_of(PyObject *obj, VRXmodel **out) {
  // The field itself (or a class member of that name), never routed to the
  // solver: an object without it has no model to ask.
  Ref cm(read_field(obj, names().cmodel));
  if (!cm) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '_cmodel'",
                   Py_TYPE(obj)->tp_name);
    return false;
  }
  return get_ptr(cm.get(), out);
}

VZ_STATE_PART(ElementsState)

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
