// _attrlist: the names of the solver attributes of one object kind, for
// dir() of models, element handles and matrix handles.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"

namespace {

PyObject *attrlist(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const vz::Signature sig("_attrlist", {"cmodel", "type"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::names_of(a[0], a[1]);
}

PyMethodDef attrlist_def = VZ_METHOD("_attrlist", attrlist, nullptr);

}  // namespace

namespace vz::body {

bool define_attrlist() { return elements::define_held(&attrlist_def); }

}  // namespace vz::body
