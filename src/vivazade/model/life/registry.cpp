// The element registry: one handle per solver element, in solver order, in
// five lists; built once (empty for a new model, from the solver's counts
// for an adopted one), with the collector threshold raised meanwhile.
#include <cstdint>
#include <utility>

#include "elements/state.hpp"
#include "model/life/addview.hpp"
#include "model/life/model.hpp"
#include "model/life/slots.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gcpause.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"
#include "toolkit/watch.hpp"

namespace vz::model {

using namespace detail;
using elements::kNumKinds;

namespace {

const char *const kCountNames[kNumKinds] = {"NumVars", "NumConstrs", "NumSOS", "NumQConstrs",
                                            "NumGenConstrs"};

// The handle classes are looked up once per build, not once per handle.
struct HandleMaker {
  PyObject *cls[kNumKinds] = {};
  bool direct[kNumKinds] = {};
  Ref names[kNumKinds];
  bool load() {
    for (int k = 0; k < kNumKinds; ++k) {
      names[k].reset(PyUnicode_InternFromString(elements::kind_info(k).name));
      if (!names[k]) return false;
      cls[k] = elements::global_now(names[k].get());
      if (!cls[k]) {
        if (!PyErr_Occurred())
          PyErr_Format(PyExc_NameError, "name '%s' is not defined", elements::kind_info(k).name);
        return false;
      }
      direct[k] = cls[k] == reinterpret_cast<PyObject *>(elements::handle_type(k));
    }
    return true;
  }
  PyObject *make(int k, PyObject *cmodel, long index) const {
    if (direct[k]) return elements::new_handle(k, cmodel, index);
    Ref i(PyLong_FromLong(index));
    if (!i) return nullptr;
    PyObject *args[] = {cmodel, i.get()};
    return PyObject_Vectorcall(cls[k], args, 2, nullptr);
  }
};

bool gc_threshold(long *old) {
  Ref gc = global("gc");
  Ref t(gc ? PyObject_CallMethod(gc.get(), "get_threshold", nullptr) : nullptr);
  Ref first(t ? PySequence_GetItem(t.get(), 0) : nullptr);
  if (!first) return false;
  *old = PyLong_AsLong(first.get());
  return !(*old == -1 && PyErr_Occurred());
}

bool set_gc_threshold(long value) {
  Ref gc = global("gc");
  Ref r(gc ? PyObject_CallMethod(gc.get(), "set_threshold", "l", value) : nullptr);
  return static_cast<bool>(r);
}

bool do_setup(PyObject *self, bool empty) {
  if (!init_fields()) return false;
  Ref vars = get(self, fields().lists[0]);
  if (!vars && PyErr_Occurred()) return false;
  if (vars && vars.get() != Py_None) return true;
  long counts[kNumKinds] = {0, 0, 0, 0, 0};
  if (!empty) {
    for (int k = 0; k < kNumKinds; ++k) {
      Ref v(PyObject_GetAttrString(self, kCountNames[k]));
      if (!v) return false;
      counts[k] = PyLong_AsLong(v.get());
      if (counts[k] == -1 && PyErr_Occurred()) return false;
      if (counts[k] < 0) counts[k] = 0;
    }
  }
  long old = 0;
  if (!gc_threshold(&old)) return false;
  long total = 0;
  for (long c : counts) total += c;
  if (!set_gc_threshold(total > old ? total : old)) return false;

  Ref cmodel = get(self, fields().cmodel);
  if (!cmodel) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_AttributeError, "Model has no _cmodel");
    return false;
  }
  HandleMaker maker;
  if (!maker.load()) return false;
  for (int k = 0; k < kNumKinds; ++k) {
    Ref list(PyList_New(counts[k]));
    if (!list) return false;
    // Rows of the class built at start-up start as released slots
    // (slots.hpp): their handles are made when first asked for.
    const bool released = k == elements::kConstr && maker.direct[k] &&
                          counts[k] >= slots::kStretch && PyCapsule_CheckExact(cmodel.get()) &&
                          elements::plain_fields(k);
    for (long j = 0; j < counts[k]; ++j) {
      if (released) {
        PyList_SET_ITEM(list.get(), j, Py_NewRef(Py_None));
        continue;
      }
      PyObject *h = maker.make(k, cmodel.get(), j);
      if (!h) return false;
      PyList_SET_ITEM(list.get(), j, h);
    }
    if (!put_list(self, k, list.get())) return false;
    if (k == elements::kVar &&
        !(put_long(self, fields().livevars, counts[k]) && put(self, fields().delvars, Py_False)))
      return false;
    if (k == elements::kConstr && !(put_long(self, fields().liveconstrs, counts[k]) &&
                                    put(self, fields().delconstrs, Py_False)))
      return false;
  }
  if (!call_method(self, "update")) return false;
  return set_gc_threshold(old);
}

// __setup(self, empty=False)
PyObject *setup_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__setup", {"self", "empty"}, 1);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  int empty = a[1] ? PyObject_IsTrue(a[1]) : 0;
  if (empty < 0) return nullptr;
  return do_setup(a[0], empty) ? none() : nullptr;
}

template <int K>
PyObject *lookup_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const char *const kNames[] = {"__getVar", "__getConstr", "__getSOS", "__getQConstr",
                                       "__getGenConstr"};
  static const char *const kArgs[] = {"j", "i", "s", "i", "i"};
  static const Signature sig(kNames[K], {"self", kArgs[K]});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!do_setup(a[0], false)) return nullptr;
  Ref list = get(a[0], fields().lists[K]);
  if (!list) return nullptr;
  Ref item(PyObject_GetItem(list.get(), a[1]));
  if (K != elements::kConstr || item.get() != Py_None || !PyList_CheckExact(list.get()))
    return item.release();
  // A released slot: the index, as list indexing took it.
  Py_ssize_t i = PyNumber_AsSsize_t(a[1], PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  if (i < 0) i += PyList_GET_SIZE(list.get());
  Ref cmodel = get(a[0], fields().cmodel);
  if (!cmodel || i < 0 || i >= PyList_GET_SIZE(list.get())) return item.release();
  return slots::handle(list.get(), i, cmodel.get());
}

PyObject *owns_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_owns", {"self", "object"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref theirs(PyObject_GetAttr(a[1], fields().cmodel));
  Ref mine(theirs ? PyObject_GetAttr(a[0], fields().cmodel) : nullptr);
  if (!mine) return nullptr;
  return PyObject_RichCompare(theirs.get(), mine.get(), Py_EQ);
}

// UpdateMode of the model's own environment (the one its Params show),
// read from the solver environment itself.  A model without a solver model
// (disposed) reads through Params, which raises what such a read raises.
bool read_update_mode(PyObject *self, long *out) {
  Ref cap = get(self, fields().cmodel);
  if (!cap) return false;
  VRXmodel *m = nullptr;
  if (cap.get() != Py_None && !get_ptr(cap.get(), &m)) return false;
  VRXenv *env = m ? VRXgetenv(m) : nullptr;
  if (env) {
    int v = 0;
    if (const int rc = VRXgetintparaminfo(env, "UpdateMode", &v, nullptr, nullptr, nullptr)) {
      raise_velrix(rc, self);
      return false;
    }
    *out = v;
    return true;
  }
  Ref params(PyObject_GetAttr(self, fields().params));
  Ref v(params ? PyObject_GetAttrString(params.get(), "updatemode") : nullptr);
  if (!v) return false;
  *out = PyLong_AsLong(v.get());
  return !(*out == -1 && PyErr_Occurred());
}

bool do_update_mode(PyObject *self, long *out) {
  if (!init_fields()) return false;
  long mode;
  if (!get_long(self, fields().updatemode, -1, &mode)) return false;
  if (mode == -1) {
    if (!read_update_mode(self, &mode)) return false;
    Ref v(PyLong_FromLong(mode));
    if (!v || !put(self, fields().updatemode, v.get())) return false;
  }
  *out = mode;
  return true;
}

PyObject *getupdatemode_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("__getupdatemode", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  long mode;
  return do_update_mode(a[0], &mode) ? PyLong_FromLong(mode) : nullptr;
}

PyObject *isattravailable_m(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                            PyObject *kw) {
  static const Signature sig("__isAttrAvailable", {"self", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  Ref holder;
  const char *name;
  if (!text::solver_text(a[1], "attribute name", holder, &name)) return nullptr;
  Ref cm(PyObject_GetAttr(a[0], fields().cmodel));
  VRXmodel *m;
  if (!cm || !get_ptr(cm.get(), &m)) return nullptr;
  return PyLong_FromLong(VRXisattravailable(m, name));
}

PyMethodDef setup_def = VZ_METHOD("__setup", setup_m, nullptr);
PyMethodDef lookup_defs[] = {
    VZ_METHOD("__getVar", lookup_m<0>, nullptr),
    VZ_METHOD("__getConstr", lookup_m<1>, nullptr),
    VZ_METHOD("__getSOS", lookup_m<2>, nullptr),
    VZ_METHOD("__getQConstr", lookup_m<3>, nullptr),
    VZ_METHOD("__getGenConstr", lookup_m<4>, nullptr),
};
PyMethodDef owns_def = VZ_METHOD("_owns", owns_m, nullptr);
PyMethodDef getupdatemode_def = VZ_METHOD("__getupdatemode", getupdatemode_m, nullptr);
PyMethodDef isattravailable_def = VZ_METHOD("__isAttrAvailable", isattravailable_m, nullptr);

}  // namespace

// The steps of every add, each a few comparisons while the model's fields
// are remembered (addview.hpp); what runs otherwise is kept out of line.
namespace {
[[gnu::noinline]] bool setup_slow(PyObject *model) {
  if (!do_setup(model, false)) return false;
  addview::fill(model);
  return true;
}
}  // namespace

bool setup(PyObject *model) {
  if (addview::built(model)) return true;
  return setup_slow(model);
}

bool update_mode(PyObject *model, long *out) {
  if (addview::valid(model) && addview::view().mode != -1) {
    *out = addview::view().mode;
    return true;
  }
  if (!do_update_mode(model, out)) return false;
  addview::fill(model);
  return true;
}

namespace {
[[gnu::noinline]] bool append_target_slow(PyObject *model, int kind, long *mode,
                                          PyObject **list, PyObject **cmodel) {
  *mode = 0;
  if (kind <= elements::kConstr && !update_mode(model, mode)) return false;
  Ref l, cm;
  if (!registry_fields(model, kind, l, cm)) return false;
  *list = l.release();
  *cmodel = cm.release();
  return true;
}
}  // namespace

bool append_target(PyObject *model, int kind, long *mode, PyObject **list, PyObject **cmodel) {
  const addview::View &v = addview::view();
  if (addview::ready(model, kind)) {
    *mode = kind > elements::kConstr ? 0 : v.mode;
    *list = Py_NewRef(v.kinds[kind].list);
    *cmodel = Py_NewRef(v.cmodel);
    return true;
  }
  return append_target_slow(model, kind, mode, list, cmodel);
}

bool append_to(PyObject *list, PyObject *h) { return PyList_Append(list, h) == 0; }

// Out of line, as commit, so that the benchmark counts the registry's part
// of an add apart.
template <int K>
[[gnu::noinline]] int claim(PyObject *model, Slot *slot) {
  if (!addview::ready(model, K)) return 0;
  const addview::View &v = addview::view();
  PyObject *list = v.kinds[K].list;
  const Py_ssize_t n = PyList_GET_SIZE(list);
  slot->list = Ref::borrow(list);
  slot->cmodel = Ref::borrow(v.cmodel);
  slot->state = static_cast<long>(n) | v.kinds[K].unnumbered;
  slot->at = n;
  // Growing a list runs no code; None is never freed.
  return PyList_Append(list, Py_None) == 0 ? 1 : -1;
}
template int claim<elements::kVar>(PyObject *, Slot *);

[[gnu::noinline]] void commit(const Slot &slot, PyObject *h) {
  PyList_SetItem(slot.list.get(), slot.at, Py_NewRef(h));  // replaces the placeholder
}

void abandon(const Slot &slot) {
  PyObject *t, *v, *tb;
  PyErr_Fetch(&t, &v, &tb);
  if (PyList_GET_SIZE(slot.list.get()) == slot.at + 1 &&
      PyList_SetSlice(slot.list.get(), slot.at, slot.at + 1, nullptr) < 0)
    PyErr_Clear();
  PyErr_Restore(t, v, tb);
}

template <int K>
PyObject *place_handle(PyObject *model, PyObject *bare) {
  Ref h(bare);
  if (!h) return nullptr;
  const addview::View &v = addview::view();
  if (addview::ready(model, K) && elements::quiet_fill(K, h.get())) {
    // Nothing below runs code until the handle is in the list.
    PyObject *list = v.kinds[K].list;
    const Py_ssize_t before = Py_SIZE(list);
    Ref index(PyLong_FromLong(static_cast<long>(before) | v.kinds[K].unnumbered));
    if (!index) return nullptr;
    if (!elements::fill_handle(K, h.get(), v.cmodel, index.get())) return nullptr;
    if (!append_to(list, h.get())) return nullptr;
    if constexpr (K == elements::kConstr) slots::after_append(list, v.cmodel, before);
    return h.release();
  }
  // Filling by assignment may run code that drops the model's fields: the
  // list and _cmodel are held until the handle is in the list.
  long mode;
  PyObject *l, *cm;
  if (!append_target(model, K, &mode, &l, &cm)) return nullptr;
  Ref list(l), cmodel(cm);
  const Py_ssize_t before = PyList_GET_SIZE(l);
  const long state = mode == 1 ? static_cast<long>(before) : -1;
  if (!elements::fill_handle(K, h.get(), cm, state) || !append_to(l, h.get())) return nullptr;
  if constexpr (K == elements::kConstr) slots::after_append(l, cm, before);
  return h.release();
}
template PyObject *place_handle<elements::kVar>(PyObject *, PyObject *);
template PyObject *place_handle<elements::kConstr>(PyObject *, PyObject *);
template PyObject *place_handle<elements::kSOS>(PyObject *, PyObject *);
template PyObject *place_handle<elements::kQConstr>(PyObject *, PyObject *);
template PyObject *place_handle<elements::kGenConstr>(PyObject *, PyObject *);


bool registry_fields(PyObject *model, int kind, Ref &list, Ref &cmodel) {
  if (addview::listed(model, kind)) {
    list.reset(Py_NewRef(addview::view().kinds[kind].list));
    cmodel.reset(Py_NewRef(addview::view().cmodel));
    return true;
  }
  if (!init_fields()) return false;
  list = get(model, fields().lists[kind]);
  cmodel = list ? get(model, fields().cmodel) : Ref();
  if (!cmodel || !PyList_Check(list.get())) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_RuntimeError, "element registry not built");
    return false;
  }
  addview::fill(model);
  return true;
}

bool append_new(PyObject *model, int kind, Py_ssize_t count, PyObject **out) {
  if (!init_fields()) return false;
  // No finalizer's add may come between the handles made here.
  CollectorPause paused;
  long mode;
  PyObject *l, *cm;
  if (!append_target(model, kind, &mode, &l, &cm)) return false;
  Ref list(l), cmodel(cm);
  Ref made(out ? PyList_New(count) : nullptr);
  if (out && !made) return false;
  HandleMaker maker;
  if (!maker.load()) return false;
  const Py_ssize_t base = PyList_GET_SIZE(list.get());
  for (Py_ssize_t k = 0; k < count; ++k) {
    const long state = mode == 1 ? static_cast<long>(base + k) : -1;
    Ref h(maker.make(kind, cmodel.get(), state));
    if (!h || !append_to(list.get(), h.get())) return false;
    if (out) PyList_SET_ITEM(made.get(), k, h.release());
  }
  if (kind == elements::kConstr) slots::after_append(list.get(), cmodel.get(), base);
  if (out) *out = made.release();
  return true;
}

bool count_range_slack(PyObject *model) {
  long mode;
  if (!do_update_mode(model, &mode)) return false;
  if (mode != 1) return true;
  long n;
  return get_long(model, fields().newranges, 0, &n) && put_long(model, fields().newranges, n + 1);
}

namespace detail {

void add_registry_members(ClassBuilder &cls) {
  cls.method(&setup_def);
  for (PyMethodDef &def : lookup_defs) cls.method(&def);
  cls.method(&owns_def).method(&getupdatemode_def).method(&isattravailable_def);
}

}  // namespace detail

}  // namespace vz::model

namespace vz::model::addview {

VZ_STATE_PART(ViewState)

namespace {

// The fields remembered, in the order of View's values: the five lists,
// _cmodel, the update mode.
constexpr int kFields = elements::kNumKinds + 2;
void field_names(PyObject *names[kFields]) {
  using detail::fields;
  for (int k = 0; k < elements::kNumKinds; ++k) names[k] = fields().lists[k];
  names[elements::kNumKinds] = fields().cmodel;
  names[elements::kNumKinds + 1] = fields().updatemode;
}

// A field read as plain attribute storage reads it (new reference; null
// with no error where absent or on an error).
PyObject *plain_read(PyObject *model, PyObject *name) {
  PyObject *v = elements::read_field(model, name);
  if (!v) PyErr_Clear();
  return v;
}

// Whether the class's attribute lookup is the ordinary one followed, on a
// miss, by its __getattr__: __getattribute__ is object's own.
bool ordinary_lookup(PyTypeObject *t) {
  PyObject *name = interned("__getattribute__");
  if (!name) {
    PyErr_Clear();
    return false;
  }
  return watch::type_lookup(t, name) == watch::type_lookup(&PyBaseObject_Type, name);
}

}  // namespace

bool same_fields(PyObject *model, int kind) {
  const detail::Fields &f = detail::fields();
  const View &v = view();
  const struct {
    PyObject *name, *held;
  } checks[] = {{f.cmodel, v.cmodel},
                {f.updatemode, v.mode_obj},
                {f.lists[elements::kVar], v.kinds[elements::kVar].list},
                {kind > 0 ? f.lists[kind] : nullptr, kind > 0 ? v.kinds[kind].list : nullptr}};
  for (const auto &c : checks) {
    if (!c.name) continue;
    PyObject *now = plain_read(model, c.name);
    Py_XDECREF(now);  // the model holds it: only its identity is compared
    if (now != c.held) return false;
  }
  return true;
}

namespace {

// Takes what the view holds out of it, leaving nothing remembered: the
// references go to `out`, to be released once the view is whole again
// (a release may run code, an add among it).
void take_out(View &v, Ref out[kFields]) {
  v.any = v.setup = false;
  for (Kind &k : v.kinds) k.ready = false;
  v.model = nullptr;
  for (int k = 0; k < elements::kNumKinds; ++k)
    out[k].reset(std::exchange(v.kinds[k].list, nullptr));
  out[elements::kNumKinds].reset(std::exchange(v.cmodel, nullptr));
  out[elements::kNumKinds + 1].reset(std::exchange(v.mode_obj, nullptr));
}

}  // namespace

void forget(PyObject *model) {
  if (model != view().model) return;
  Ref held[kFields];
  take_out(view(), held);
}

int ViewState::traverse(visitproc visit, void *arg) {
  for (Kind &k : view.kinds) Py_VISIT(k.list);
  Py_VISIT(view.cmodel);
  Py_VISIT(view.mode_obj);
  return 0;
}

void ViewState::clear() {
  Ref held[kFields];
  take_out(view, held);
}

void fill(PyObject *model) {
  View &v = view();
  Ref before[kFields];
  take_out(v, before);
  PyTypeObject *t = Py_TYPE(model);
  // A class of its own directly over object: its namespace is all the
  // class lookups below can meet.
  if (t->tp_base != &PyBaseObject_Type || !detail::init_fields()) {
    PyErr_Clear();
    return;
  }
  PyObject *names[kFields];
  field_names(names);
  for (PyObject *name : names)
    if (watch::type_lookup(t, name)) return;  // a class member of that name
  PyObject *values[kFields];
  Ref held[kFields];
  const uint64_t *count = nullptr, *class_count = nullptr;
  uint64_t seen = 0, class_seen = 0;
  const bool watched = watch::instance_dicts_watched();
  if (watched) {
    Ref tdict(watch::type_dict(t));
    class_count = tdict ? watch::count_of(tdict.get()) : nullptr;
    // The model's attribute dictionary, made if the instance had none
    // yet: only a dictionary can be watched.
    Ref d(class_count ? PyObject_GenericGetDict(model, nullptr) : nullptr);
    count = d ? watch::follow(d.get()) : nullptr;
    if (!count) {
      PyErr_Clear();
      return;
    }
    seen = *count;
    class_seen = *class_count;
    // Comparing a key while looking up may run code: whatever changed the
    // class or the dictionary meanwhile leaves nothing remembered.
    for (int i = 0; i < kFields; ++i) {
      values[i] = PyDict_GetItemWithError(d.get(), names[i]);
      if (!values[i]) {
        PyErr_Clear();
        return;
      }
    }
    if (Py_TYPE(model) != t || *count != seen || *class_count != class_seen) return;
  } else {
    if (!ordinary_lookup(t)) return;
    for (int i = 0; i < kFields; ++i) {
      held[i].reset(plain_read(model, names[i]));
      if (!held[i]) return;
      values[i] = held[i].get();
    }
    if (Py_TYPE(model) != t) return;
  }
  long mode = -1;
  PyObject *m = values[elements::kNumKinds + 1];
  if (PyLong_CheckExact(m)) {
    mode = PyLong_AsLong(m);
    if (mode == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return;
    }
  }
  // Whatever a lookup's code remembered meanwhile goes with the rest.
  Ref meanwhile[kFields];
  take_out(v, meanwhile);
  for (int k = 0; k < elements::kNumKinds; ++k) {
    const bool listed = PyList_Check(values[k]);
    const bool mode_kind = k <= elements::kConstr;
    v.kinds[k].list = Py_NewRef(values[k]);
    v.kinds[k].ready = listed && (!mode_kind || mode != -1);
    v.kinds[k].unnumbered = mode_kind && mode == 1 ? 0 : -1;
  }
  v.setup = PyList_Check(values[elements::kVar]);
  v.cmodel = Py_NewRef(values[elements::kNumKinds]);
  v.mode_obj = Py_NewRef(m);
  v.mode = mode;
  v.model = model;
  v.type = t;
  v.watched = watched;
  v.getattro = t->tp_getattro;
  v.count = count;
  v.seen = seen;
  v.class_count = class_count;
  v.class_seen = class_seen;
  v.any = true;
}

}  // namespace vz::model::addview
