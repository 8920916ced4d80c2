/*
 * Builds heap types from field descriptions and gives them pickling driven by the same
 * descriptions. detail::make_type turns the fields into a member table, adds the pickling methods
 * the type lacks, creates the type and records it in a process-wide registry. The pickling methods
 * later find their field list there by the class that defined them. __reduce__ calls __getstate__
 * for a tuple of field values plus the instance dict, and __setstate__ writes such a tuple back.
 * Both sides rely on the field order, so reordering a type's fields changes the meaning of
 * existing pickles.
 */
#include "nativetype.hpp"

#include <structmember.h>

#include <cstring>
#include <memory>
#include <utility>

namespace vz {

namespace {

// What the pickling methods need to know of each native type; types live
// for the whole process, so entries are never removed.
struct TypeInfo {
  PyTypeObject *type;
  const Field *fields;
  std::size_t nfields;
};
std::vector<TypeInfo> &registry() {
  static std::vector<TypeInfo> r;
  return r;
}

// Takes the defining class, not Py_TYPE(self): an instance of a Python subclass has a type that
// was never registered, while the defining class is the native type that was. The search runs from
// the newest entry back.
const TypeInfo *info_of(PyTypeObject *defining) {
  for (auto it = registry().rbegin(); it != registry().rend(); ++it)
    if (it->type == defining) return &*it;
  PyErr_SetString(PyExc_SystemError, "native type without field list");
  return nullptr;
}

// T_OBJECT_EX raises AttributeError when a null slot is read, which matches field_value below.
int member_type(FieldKind k) {
  switch (k) {
    case FieldKind::Object: return T_OBJECT_EX;
    case FieldKind::Double: return T_DOUBLE;
    case FieldKind::Int64: return T_LONGLONG;
    case FieldKind::Int32: return T_INT;
  }
  return T_OBJECT_EX;
}

char *at(PyObject *self, const Field &f) { return reinterpret_cast<char *>(self) + f.offset; }

PyObject *field_value(PyObject *self, const Field &f) {
  switch (f.kind) {
    case FieldKind::Object: {
      PyObject *v = detail::object_slot(self, f);
      if (!v) {
        PyErr_Format(PyExc_AttributeError, "'%.200s' object has no attribute '%s'",
                     Py_TYPE(self)->tp_name, f.name);
        return nullptr;
      }
      return Py_NewRef(v);
    }
    case FieldKind::Double: return PyFloat_FromDouble(*reinterpret_cast<double *>(at(self, f)));
    case FieldKind::Int64: return PyLong_FromLongLong(*reinterpret_cast<long long *>(at(self, f)));
    case FieldKind::Int32: return PyLong_FromLong(*reinterpret_cast<int *>(at(self, f)));
  }
  return nullptr;
}

bool set_field(PyObject *self, const Field &f, PyObject *v) {
  switch (f.kind) {
    // Py_XSETREF stores the new value before releasing the old one, so a destructor run by that
    // release sees a valid slot.
    case FieldKind::Object: Py_XSETREF(detail::object_slot(self, f), Py_NewRef(v)); return true;
    case FieldKind::Double: {
      double d = PyFloat_AsDouble(v);
      // -1.0 is also a legitimate value, so only a pending exception tells a failed conversion
      // from a real -1.0; the integer cases work the same way.
      if (d == -1.0 && PyErr_Occurred()) return false;
      *reinterpret_cast<double *>(at(self, f)) = d;
      return true;
    }
    case FieldKind::Int64: {
      long long n = PyLong_AsLongLong(v);
      if (n == -1 && PyErr_Occurred()) return false;
      *reinterpret_cast<long long *>(at(self, f)) = n;
      return true;
    }
    case FieldKind::Int32: {
      long n = PyLong_AsLong(v);
      if (n == -1 && PyErr_Occurred()) return false;
      // Needed where long has 64 bits: 2147483648 converts without error there but would be cut
      // down by the cast to int.
      if (n < INT32_MIN || n > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return false;
      }
      *reinterpret_cast<int *>(at(self, f)) = static_cast<int>(n);
      return true;
    }
  }
  return false;
}

// The instance dict of a Python subclass, or None (new reference).
PyObject *instance_dict(PyObject *self) {
  // An absent dict and an empty one both give None. A filled dict is returned itself with a new
  // reference, not as a copy.
  PyObject **dp = _PyObject_GetDictPtr(self);
  if (dp && *dp && PyDict_GET_SIZE(*dp) > 0) return Py_NewRef(*dp);
  Py_RETURN_NONE;
}

// __getstate__(): (field values in listed order..., instance dict or None).
PyObject *getstate(PyObject *self, PyTypeObject *defining, PyObject *const *, Py_ssize_t nargs,
                   PyObject *kwnames) {
  if (nargs || kwnames) {
    PyErr_SetString(PyExc_TypeError, "__getstate__() takes no arguments");
    return nullptr;
  }
  const TypeInfo *ti = info_of(defining);
  if (!ti) return nullptr;
  // One slot more than there are fields: a type with two fields gives a tuple of three, with the
  // dict or None last.
  Ref state(PyTuple_New(static_cast<Py_ssize_t>(ti->nfields) + 1));
  if (!state) return nullptr;
  for (std::size_t i = 0; i < ti->nfields; ++i) {
    PyObject *v = field_value(self, ti->fields[i]);
    // An unset object field makes the whole call fail. The partly filled tuple is released by its
    // Ref, which copes with the slots still null.
    if (!v) return nullptr;
    // PyTuple_SET_ITEM steals the new reference from field_value, so v is not released here.
    PyTuple_SET_ITEM(state.get(), static_cast<Py_ssize_t>(i), v);
  }
  PyTuple_SET_ITEM(state.get(), static_cast<Py_ssize_t>(ti->nfields), instance_dict(self));
  return state.release();
}

// __setstate__(state): the inverse of __getstate__.
PyObject *setstate(PyObject *self, PyTypeObject *defining, PyObject *const *args,
                   Py_ssize_t nargs, PyObject *kwnames) {
  if (nargs != 1 || kwnames) {
    PyErr_SetString(PyExc_TypeError, "__setstate__() takes exactly one argument");
    return nullptr;
  }
  const TypeInfo *ti = info_of(defining);
  if (!ti) return nullptr;
  PyObject *state = args[0];
  const auto n = static_cast<Py_ssize_t>(ti->nfields);
  // The size is checked before anything is written, so a tuple of the wrong length leaves the
  // object untouched. A conversion that fails in the loop below, however, leaves the earlier
  // fields already set.
  if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != n + 1) {
    PyErr_Format(PyExc_TypeError, "%.200s state must be a tuple of %zd items",
                 Py_TYPE(self)->tp_name, n + 1);
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < n; ++i)
    if (!set_field(self, ti->fields[i], PyTuple_GET_ITEM(state, i))) return nullptr;
  PyObject *d = PyTuple_GET_ITEM(state, n);
  if (d != Py_None) {
    // PyObject_GenericGetDict creates the dict if the instance has none yet, and fails for a type
    // without dict support. The saved items are merged in, so keys already present and not in the
    // state remain.
    Ref own(PyObject_GenericGetDict(self, nullptr));
    if (!own || PyDict_Update(own.get(), d) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

// __reduce__(): rebuilt by copyreg.__newobj__(cls), then __setstate__.
PyObject *reduce(PyObject *self, PyTypeObject *, PyObject *const *, Py_ssize_t nargs,
                 PyObject *kwnames) {
  if (nargs || kwnames) {
    PyErr_SetString(PyExc_TypeError, "__reduce__() takes no arguments");
    return nullptr;
  }
  // Each step runs only if the one before succeeded, so a single test of state covers all three
  // and the first exception is the one reported.
  Ref copyreg(PyImport_ImportModule("copyreg"));
  Ref newobj = copyreg ? Ref(PyObject_GetAttrString(copyreg.get(), "__newobj__")) : Ref();
  // Called by attribute lookup, so a __getstate__ overridden in a Python subclass is honoured.
  Ref state = newobj ? Ref(PyObject_CallMethod(self, "__getstate__", nullptr)) : Ref();
  if (!state) return nullptr;
  // Gives (newobj, (cls,), state). Py_TYPE(self) makes a subclass instance come back as its own
  // class, and each O takes its own reference, so the Refs can release theirs.
  return Py_BuildValue("(O(O)O)", newobj.get(), Py_TYPE(self), state.get());
}

// METH_METHOD makes the interpreter pass the defining class as second argument, which info_of
// needs. The functions must keep that five-parameter signature, because the casts hide a mismatch
// from the compiler.
#define VZ_PICKLE_METHOD(name, fn)                                                    \
  PyMethodDef {                                                                      \
    name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(fn)),      \
        METH_METHOD | METH_FASTCALL | METH_KEYWORDS, nullptr                         \
  }

bool has_method(const PyMethodDef *methods, const char *name) {
  for (const PyMethodDef *m = methods; m && m->ml_name; ++m)
    if (std::strcmp(m->ml_name, name) == 0) return true;
  return false;
}

bool has_slot(const std::vector<PyType_Slot> &slots, int id) {
  for (const PyType_Slot &s : slots)
    if (s.slot == id) return true;
  return false;
}

}  // namespace

// Returns a reference to the slot itself, so callers can replace or clear it as well as read it;
// valid only for fields of kind Object.
PyObject *&detail::object_slot(PyObject *self, const Field &f) {
  return *reinterpret_cast<PyObject **>(at(self, f));
}

bool require_fields(PyObject *self, const Field *fields, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Number fields are skipped, since their zero start value cannot be told from a set one.
    if (fields[i].kind == FieldKind::Object && !detail::object_slot(self, fields[i])) {
      PyErr_Format(PyExc_AttributeError,
                   "'%.200s' object is not initialised (no attribute '%s')",
                   Py_TYPE(self)->tp_name, fields[i].name);
      return false;
    }
  }
  return true;
}

Ref detail::make_type(PyObject *module, const NativeSpec &spec, Py_ssize_t basicsize,
                      const Field *fields, std::size_t nfields, traverseproc traverse,
                      inquiry clear, destructor dealloc) {
  // Member table (copied into the type by the interpreter).
  std::vector<PyMemberDef> members;
  for (std::size_t i = 0; i < nfields; ++i) {
    const Field &f = fields[i];
    members.push_back(PyMemberDef{f.name, member_type(f.kind), f.offset,
                                  f.readonly ? READONLY : 0, nullptr});
  }
  members.push_back(PyMemberDef{nullptr, 0, 0, 0, nullptr});

  // Method table: the type's own methods, then the pickling methods it does
  // not define itself.  The table must outlive the type, which lives for the
  // whole process.
  std::size_t nown = 0;
  for (const PyMethodDef *m = spec.methods; m && m->ml_name; ++m) ++nown;
  // Three places for the pickling methods and one for the terminator; the trailing () zeroes the
  // array. With five own methods and none for pickling, eight of nine entries are filled and the
  // last ends the table.
  auto *methods = new PyMethodDef[nown + 4]();
  std::size_t k = 0;
  for (; k < nown; ++k) methods[k] = spec.methods[k];
  if (!has_method(spec.methods, "__getstate__"))
    methods[k++] = VZ_PICKLE_METHOD("__getstate__", getstate);
  if (!has_method(spec.methods, "__setstate__"))
    methods[k++] = VZ_PICKLE_METHOD("__setstate__", setstate);
  if (!has_method(spec.methods, "__reduce__"))
    methods[k++] = VZ_PICKLE_METHOD("__reduce__", reduce);

  std::vector<PyType_Slot> slots = spec.slots;
  slots.push_back({Py_tp_members, members.data()});
  slots.push_back({Py_tp_methods, methods});
  slots.push_back({Py_tp_traverse, reinterpret_cast<void *>(traverse)});
  slots.push_back({Py_tp_clear, reinterpret_cast<void *>(clear)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void *>(dealloc)});
  if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char *>(spec.doc)});
  // PyType_GenericNew allocates zeroed memory and ignores the arguments, leaving them to the
  // initialiser; unset fields therefore read as null or 0.
  if (!has_slot(slots, Py_tp_new))
    slots.push_back({Py_tp_new, reinterpret_cast<void *>(PyType_GenericNew)});
  slots.push_back({0, nullptr});

  PyType_Spec ts{};
  ts.name = spec.name;
  ts.basicsize = static_cast<int>(basicsize);
  ts.itemsize = 0;
  ts.flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | (spec.final ? 0 : Py_TPFLAGS_BASETYPE);
  ts.slots = slots.data();
  Ref type(PyType_FromModuleAndSpec(module, &ts, nullptr));
  if (!type) {
    // Creation failed, so no type is left to use the table.
    delete[] methods;
    return Ref();
  }
  // The registry keeps its own reference: a native type is never freed.
  registry().push_back(
      TypeInfo{reinterpret_cast<PyTypeObject *>(type.newref()), fields, nfields});
  return type;
}

}  // namespace vz
