#include "matrix/core/states.hpp"

#include <climits>

#include "elements/state.hpp"
#include "matrix/core/arrays.hpp"
#include "toolkit/convert.hpp"

namespace vz::matrix {

bool read_kind_states(int kind, PyObject *arr, PyObject *own, int *out, bool *foreign) {
  using elements::names;
  *foreign = false;
  ObjectWalk walk;
  if (!walk.open(arr)) return false;
  PyObject *const field = names().index[kind], *const cmodel = names().cmodel;
  PyTypeObject *const plain = elements::plain_fields(kind) ? elements::handle_type(kind) : nullptr;
  auto fast = [&](Py_ssize_t i, PyObject *h) -> int {
    if (Py_TYPE(h) != plain) return 0;
    // The instance's own storage: neither read runs code.
    Ref f(elements::read_field(h, field));
    Ref m(f && own ? elements::read_field(h, cmodel) : nullptr);
    if (!f || (own && !m) || !PyLong_CheckExact(f.get())) return PyErr_Occurred() ? -1 : 0;
    int overflow = 0;
    const long s = PyLong_AsLongAndOverflow(f.get(), &overflow);
    if (overflow || s < INT_MIN || s > INT_MAX) return 0;
    out[i] = static_cast<int>(s);
    if (own && m.get() != own) *foreign = true;
    return 1;
  };
  auto slow = [&](Py_ssize_t i, PyObject *h) {
    Ref f(PyObject_GetAttr(h, field));
    if (!f || !to_int32(f.get(), out + i)) return false;
    if (!own) return true;
    Ref m(PyObject_GetAttr(h, cmodel));
    if (!m) return false;
    if (m.get() != own) *foreign = true;
    return true;
  };
  return walk.each(fast, slow);
}

}  // namespace vz::matrix
