// Native (C-level) types made from one description: a heap type built from a
// spec, typed fields exposed as attributes, garbage-collection support
// (traverse, clear, dealloc) generated from the field list, vectorcall
// methods, subclassable from Python and picklable.
//
//   struct PointObj {
//     PyObject_HEAD
//     PyObject *tag;   // any object
//     double x;
//   };
//   constexpr vz::Field point_fields[] = {
//       VZ_FIELD(PointObj, tag, "_tag", Object),
//       VZ_FIELD(PointObj, x, "_x", Double),
//   };
//   using Point = vz::NativeType<PointObj, point_fields>;
//   PyMethodDef point_methods[] = {VZ_METHOD("norm", norm, doc), {}};
//   vz::Ref t = Point::make(module, {"vivazade.Point", doc, point_methods,
//                                    {{Py_tp_init, (void *)point_init}}});
//
// Methods are vectorcall functions (VZ_METHOD): `self` is the instance and
// `args` holds only the arguments after it.  A new instance has every object
// field null and every number 0 until its initialiser runs: reading such a
// field raises AttributeError, and native methods test for it with
// require_fields().  Pickling stores the fields in their listed order (and the
// instance dict of a Python subclass) and rebuilds through the class's
// __new__, so no initialiser runs on load.
#pragma once

#include "ref.hpp"

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

namespace vz {

enum class FieldKind { Object, Double, Int64, Int32 };

struct Field {
  const char *name;  // attribute name (static storage)
  FieldKind kind;
  Py_ssize_t offset;
  bool readonly;
};

#define VZ_FIELD(Struct, member, name, kind) \
  ::vz::Field { name, ::vz::FieldKind::kind, offsetof(Struct, member), false }
#define VZ_FIELD_RO(Struct, member, name, kind) \
  ::vz::Field { name, ::vz::FieldKind::kind, offsetof(Struct, member), true }

struct NativeSpec {
  const char *name;     // "vivazade.Name" (static storage)
  const char *doc;      // may be null
  PyMethodDef *methods; // null-terminated table (static storage) or null
  std::vector<PyType_Slot> slots;  // further slots: Py_tp_init, Py_nb_add, ...
  bool final = false;   // true: not subclassable
};

namespace detail {
Ref make_type(PyObject *module, const NativeSpec &spec, Py_ssize_t basicsize,
              const Field *fields, std::size_t nfields, traverseproc traverse,
              inquiry clear, destructor dealloc);
PyObject *&object_slot(PyObject *self, const Field &f);
}  // namespace detail

// Raises AttributeError naming the first object field of `self` (one of
// `fields`) that is still unset, e.g. on an instance made by __new__ whose
// initialiser never ran.  True when all are set.
bool require_fields(PyObject *self, const Field *fields, std::size_t n);

template <class T, const auto &Fields>
struct NativeType {
  static constexpr std::size_t count = std::size(Fields);

  // The new type (a strong reference), bound to `module` for
  // PyType_GetModule; null with an exception on failure.
  static Ref make(PyObject *module, const NativeSpec &spec) {
    return detail::make_type(module, spec, sizeof(T), Fields, count, traverse, clear,
                             dealloc);
  }

  static bool require(PyObject *self) { return require_fields(self, Fields, count); }

  static int traverse(PyObject *self, visitproc visit, void *arg) {
    Py_VISIT(Py_TYPE(self));
    for (const Field &f : Fields)
      if (f.kind == FieldKind::Object) Py_VISIT(detail::object_slot(self, f));
    return 0;
  }

  static int clear(PyObject *self) {
    for (const Field &f : Fields)
      if (f.kind == FieldKind::Object) Py_CLEAR(detail::object_slot(self, f));
    return 0;
  }

  // Through the interpreter's trashcan, so freeing a long chain of
  // instances linked through their fields does not recurse without bound.
  static void dealloc(PyObject *self) {
    PyTypeObject *tp = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    Py_TRASHCAN_BEGIN(self, dealloc)
    clear(self);
    tp->tp_free(self);
    Py_DECREF(tp);
    Py_TRASHCAN_END
  }
};

}  // namespace vz
