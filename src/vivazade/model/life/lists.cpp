// Element lists and lookup by name: the registry's own handle objects.
#include "elements/state.hpp"
#include "model/life/docs.hpp"
#include "model/life/model.hpp"
#include "model/life/slots.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/errors.hpp"

namespace vz::model {

using namespace detail;

namespace {

// Variables and linear constraints: cut at the count of the last update.
template <int K>
PyObject *cut_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(K == 0 ? "getVars" : "getConstrs", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!setup(a[0])) return nullptr;
  Ref list = get(a[0], fields().lists[K]);
  long live;
  // A model with no stored count reads as 0 and gives an empty list.
  if (!list || !get_long(a[0], K == 0 ? fields().livevars : fields().liveconstrs, 0, &live))
    return nullptr;
  // A constraint slot may hold None in place of a handle, so the slots below the live count go
  // through slots::fill before they are copied out. Variables need no such step.
  if (K == elements::kConstr && PyList_CheckExact(list.get())) {
    Ref cmodel = get(a[0], fields().cmodel);
    if (cmodel && !slots::fill(list.get(), live, cmodel.get())) return nullptr;
  }
  // The slice is a new list, so the caller can change it without touching the registry. With five
  // entries and a live count of 3, the last two are left out.
  return PySequence_GetSlice(list.get(), 0, live);
}

// SOS, quadratic and general constraints: those placed by an update whose
// removal is not pending (the index state itself, not the position a
// pending removal still reports).
template <int K>
PyObject *placed_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  // The two empty names only pad the table so that K, from 2 to 4, indexes it directly.
  static const char *const kNames[] = {"", "", "getSOSs", "getQConstrs", "getGenConstrs"};
  static const Signature sig(kNames[K], {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  if (!setup(a[0])) return nullptr;
  Ref list = get(a[0], fields().lists[K]);
  Ref seq(list ? PySequence_Fast(list.get(), "element registry list") : nullptr);
  Ref result(seq ? PyList_New(0) : nullptr);
  Ref zero(PyLong_FromLong(0));
  if (!result || !zero) return nullptr;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    PyObject *h = PySequence_Fast_GET_ITEM(seq.get(), i);
    Ref st(PyObject_GetAttr(h, elements::names().index[K]));
    // Zero and above is a placed element and anything negative is left out: states 0, -1 and 2
    // keep the first and third handles. A failed attribute read and a failed comparison both
    // arrive as -1 and end the call.
    int ge = st ? PyObject_RichCompareBool(st.get(), zero.get(), Py_GE) : -1;
    if (ge < 0) return nullptr;
    if (ge && PyList_Append(result.get(), h) < 0) return nullptr;
  }
  return result.release();
}

// The solver finds the name and answers with an index; the registry list then turns that index
// into the handle.
template <int K>
PyObject *byname_m(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig(K == 0 ? "getVarByName" : "getConstrByName", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  PyObject *self = a[0];
  if (!setup(self)) return nullptr;
  Ref holder;
  const char *name;
  if (!text::solver_text(a[1], "name", holder, &name)) return nullptr;
  Ref cm = get(self, fields().cmodel);
  VRXmodel *m;
  if (!cm || !get_ptr(cm.get(), &m)) return nullptr;
  int index = -1;
  int rc = K == 0 ? VRXgetvarbyname(m, name, &index) : VRXgetconstrbyname(m, name, &index);
  if (rc) return raise_velrix(rc, self);
  // A name that is not found is no error: the index is still negative and the caller gets None.
  if (index < 0) return none();
  Ref list = get(self, fields().lists[K]);
  if (!list) return nullptr;
  // A constraint goes through slots::handle because its slot may hold None. The size test comes
  // first since the index is the solver's, not the list's; an index past the end falls through to
  // PySequence_GetItem, which raises IndexError.
  if (K == elements::kConstr && PyList_CheckExact(list.get()) && index < PyList_GET_SIZE(list.get()))
    return slots::handle(list.get(), index, cm.get());
  return PySequence_GetItem(list.get(), index);
}

PyMethodDef defs[] = {
    VZ_METHOD("getVars", cut_m<0>, docs::getvars),
    VZ_METHOD("getConstrs", cut_m<1>, docs::getconstrs),
    VZ_METHOD("getSOSs", placed_m<2>, docs::getsoss),
    VZ_METHOD("getQConstrs", placed_m<3>, docs::getqconstrs),
    VZ_METHOD("getGenConstrs", placed_m<4>, docs::getgenconstrs),
    VZ_METHOD("getVarByName", byname_m<0>, docs::getvarbyname),
    VZ_METHOD("getConstrByName", byname_m<1>, docs::getconstrbyname),
};

}  // namespace

namespace detail {

void add_list_members(ClassBuilder &cls) {
  // Taken by reference, so the builder gets the address of the static table entry and not of a
  // loop copy that ends with each pass.
  for (PyMethodDef &def : defs) cls.method(&def);
}

}  // namespace detail

}  // namespace vz::model
