/*
 * Runs the two-sided attempt of a binary operator and assembles the Python heap types of
 * expression objects. An operator that enters dispatch_binary has its operands judged by
 * takes_side, tries the forward function first, and goes on to the reflected one only after
 * NotImplemented. make_expr_type merges the method tables and the operator slots of a spec and
 * hands them to CPython; the merged method array has to live as long as the type.
 */
#include "expr/chain.hpp"

#include <cstring>

#include <utility>
#include <vector>

#include "toolkit/module.hpp"

namespace vz::expr {

namespace {

// The slot test reads the function pointer `offset` bytes into the type's number table, so a type
// that is no `own` but carries the same `entry` still counts.
bool takes_side(PyTypeObject *own, PyObject *o, PyObject *other, size_t offset, void *entry) {
  PyTypeObject *t = Py_TYPE(o);
  if (t == Py_TYPE(other)) return true;
  if (t->tp_as_number &&
      *reinterpret_cast<void **>(reinterpret_cast<char *>(t->tp_as_number) + offset) == entry)
    return true;
  return PyObject_TypeCheck(o, own);
}

}  // namespace

PyObject *dispatch_binary(PyTypeObject *own, PyObject *a, PyObject *b, size_t offset,
                          void *entry, BinaryFn forward, BinaryFn reflected) {
  if (takes_side(own, a, b, offset, entry)) {
    PyObject *r = forward(a, b);
    // Anything but NotImplemented ends the dispatch, including null with an exception set.
    if (r != Py_NotImplemented) return r;
    Py_DECREF(r);
  }
  // A null `reflected` leaves the operator with its forward attempt alone.
  if (reflected && takes_side(own, b, a, offset, entry)) return reflected(b, a);
  Py_RETURN_NOTIMPLEMENTED;
}

PyTypeObject *make_expr_type(const ExprTypeSpec &spec,
                             std::initializer_list<PyMethodDef *> tables) {
  auto *methods = new std::vector<PyMethodDef>();  // the type refers to it for good
  for (PyMethodDef *table : tables)
    for (PyMethodDef *d = table; d->ml_name; ++d) methods->push_back(*d);
  // the class name without the module's prefix, for the signature table
  const char *owner = std::strchr(spec.name, '.') ? std::strchr(spec.name, '.') + 1 : spec.name;
  for (PyMethodDef &d : *methods) vz::sign(owner, &d);
  // The null entry ends the table for CPython. It goes in before data() is taken below, because
  // growing the vector can move its buffer.
  methods->push_back({nullptr, nullptr, 0, nullptr});
  std::vector<PyType_Slot> slots = {
      {Py_tp_new, reinterpret_cast<void *>(spec.tp_new)},
      {Py_tp_init, reinterpret_cast<void *>(spec.tp_init)},
      {Py_tp_dealloc, reinterpret_cast<void *>(spec.tp_dealloc)},
      {Py_tp_traverse, reinterpret_cast<void *>(spec.tp_traverse)},
      {Py_tp_clear, reinterpret_cast<void *>(spec.tp_clear)},
      {Py_tp_hash, reinterpret_cast<void *>(PyObject_HashNotImplemented)},
      {Py_tp_richcompare, reinterpret_cast<void *>(spec.richcompare)},
      {Py_tp_repr, reinterpret_cast<void *>(spec.repr)},
      {Py_tp_str, reinterpret_cast<void *>(spec.str)},
      {Py_tp_methods, methods->data()},
  };
  const ExprOperators &op = *spec.operators;
  const std::pair<int, void *> numbers[] = {
      {Py_nb_add, reinterpret_cast<void *>(op.add)},
      {Py_nb_subtract, reinterpret_cast<void *>(op.subtract)},
      {Py_nb_multiply, reinterpret_cast<void *>(op.multiply)},
      {Py_nb_true_divide, reinterpret_cast<void *>(op.true_divide)},
      {Py_nb_power, reinterpret_cast<void *>(op.power)},
      {Py_nb_negative, reinterpret_cast<void *>(op.negative)},
      {Py_nb_inplace_add, reinterpret_cast<void *>(op.inplace_add)},
      {Py_nb_inplace_subtract, reinterpret_cast<void *>(op.inplace_subtract)},
      {Py_nb_inplace_multiply, reinterpret_cast<void *>(op.inplace_multiply)},
  };
  // A null operator gets no slot entry at all, so the list holds only functions that exist.
  for (const auto &[slot, fn] : numbers)
    if (fn) slots.push_back({slot, fn});
  slots.push_back({0, nullptr});
  PyType_Spec type_spec = {spec.name, spec.basicsize, 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE | Py_TPFLAGS_HAVE_GC,
                           slots.data()};
  // Made for the running interpreter's module, whose state holds it.
  return reinterpret_cast<PyTypeObject *>(PyType_FromModuleAndSpec(module(), &type_spec, nullptr));
}

}  // namespace vz::expr
