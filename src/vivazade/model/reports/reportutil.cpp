// What the printed reports share.
#include "model/life/services.hpp"
#include "toolkit/errors.hpp"

namespace vz::model::reports {

// Helpers shared by the printed reports: attribute reads, a comparison with a number, the name
// shown for a model and the clearing of ordinary exceptions. An empty Ref or -1 means that a
// Python error is set.
Ref read(PyObject *self, const char *name) { return Ref(PyObject_GetAttrString(self, name)); }

int greater(PyObject *a, double b) {
  Ref bo(PyFloat_FromDouble(b));
  return bo ? PyObject_RichCompareBool(a, bo.get(), Py_GT) : -1;
}

Ref report_name(PyObject *self) {
  Ref name = read(self, "ModelName");
  if (!name) return Ref();
  Ref empty(PyUnicode_FromString(""));
  int eq = empty ? PyObject_RichCompareBool(name.get(), empty.get(), Py_EQ) : -1;
  if (eq < 0) return Ref();
  if (eq) return Ref(PyUnicode_FromString("Unnamed"));
  return name;
}

bool swallow() {
  return vz::clear_expected(PyExc_Exception);
}

}  // namespace vz::model::reports
