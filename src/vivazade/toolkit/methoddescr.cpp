/*
 * Defines the descriptor type that wraps a function as a class member, and makes its instances.
 * Access through an instance binds in descr_get, while a direct call goes through the vectorcall
 * field to call_function; both lead to the wrapped func. The type is made on first use and kept in
 * ToolkitState, so method_member() and method_member_function() need the module's state attached
 * before they run.
 */
#include "methoddescr.hpp"

#include "errors.hpp"
#include "modstate.hpp"
#include "module.hpp"

#include <structmember.h>

#include <cstddef>

namespace vz {

namespace {

struct MemberObj {
  PyObject_HEAD
  PyObject *func;
  vectorcallfunc vectorcall;
};

PyObject *call_function(PyObject *self, PyObject *const *args, size_t nargsf,
                        PyObject *kwnames) {
  // The arguments go on unchanged, since the instance is already the first of them when the
  // interpreter skips the bound method.
  return PyObject_Vectorcall(reinterpret_cast<MemberObj *>(self)->func, args, nargsf, kwnames);
}

PyObject *descr_get(PyObject *self, PyObject *obj, PyObject *) {
  PyObject *func = reinterpret_cast<MemberObj *>(self)->func;
  if (!obj) return Py_NewRef(func);
  return PyMethod_New(func, obj);
}

// Attributes the member itself lacks (__doc__, __name__, ...) come from
// the function, as for the interpreter's own instance-method wrapper.
PyObject *getattro(PyObject *self, PyObject *name) {
  PyObject *v = PyObject_GenericGetAttr(self, name);
  // Only an AttributeError leads on to the function; another error stays pending and v is null.
  if (v || !clear_expected(PyExc_AttributeError)) return v;
  return PyObject_GetAttr(reinterpret_cast<MemberObj *>(self)->func, name);
}

PyObject *repr(PyObject *self) {
  return PyUnicode_FromFormat("<method member %R>", reinterpret_cast<MemberObj *>(self)->func);
}

int traverse(PyObject *self, visitproc visit, void *arg) {
  // An instance owns a reference to its heap type, so the collector must see it to find cycles
  // through the type.
  Py_VISIT(Py_TYPE(self));
  Py_VISIT(reinterpret_cast<MemberObj *>(self)->func);
  return 0;
}

int clear(PyObject *self) {
  Py_CLEAR(reinterpret_cast<MemberObj *>(self)->func);
  return 0;
}

void dealloc(PyObject *self) {
  PyTypeObject *tp = Py_TYPE(self);
  // Untracked first, so that a collection can't visit the object while it is taken apart. The type
  // is released last, after tp_free has been used.
  PyObject_GC_UnTrack(self);
  clear(self);
  tp->tp_free(self);
  Py_DECREF(tp);
}

// Type creation reads __vectorcalloffset__ to learn where the vectorcall field lies in an
// instance.
PyMemberDef members[] = {
    {"__func__", T_OBJECT, offsetof(MemberObj, func), READONLY, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(MemberObj, vectorcall), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_descr_get, reinterpret_cast<void *>(descr_get)},
    {Py_tp_getattro, reinterpret_cast<void *>(getattro)},
    {Py_tp_repr, reinterpret_cast<void *>(repr)},
    {Py_tp_call, reinterpret_cast<void *>(PyVectorcall_Call)},
    {Py_tp_traverse, reinterpret_cast<void *>(traverse)},
    {Py_tp_clear, reinterpret_cast<void *>(clear)},
    {Py_tp_dealloc, reinterpret_cast<void *>(dealloc)},
    {Py_tp_members, members},
    {0, nullptr},
};

PyType_Spec spec = {
    "vivazade.method_member", sizeof(MemberObj), 0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_METHOD_DESCRIPTOR |
        Py_TPFLAGS_HAVE_VECTORCALL | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    slots};

// The toolkit's share of the module state: the method member type, made
// for the module on first use.
struct ToolkitState : StatePart {
  static constexpr Part kPart = Part::toolkit;
  PyTypeObject *member_type = nullptr;  // strong
  int traverse(visitproc visit, void *arg) override {
    Py_VISIT(member_type);
    return 0;
  }
  void clear() override { Py_CLEAR(member_type); }
};

PyTypeObject *member_type() {
  // A reference to the state's field, so the assignment below stores the new type there. After a
  // failed creation it stays null and the next call tries again.
  PyTypeObject *&type = part<ToolkitState>().member_type;
  if (!type)
    type = reinterpret_cast<PyTypeObject *>(PyType_FromModuleAndSpec(module(), &spec, nullptr));
  return type;
}

}  // namespace

VZ_STATE_PART(ToolkitState)

Ref method_member(PyObject *func) {
  PyTypeObject *type = member_type();
  if (!type) return Ref();
  auto *m = PyObject_GC_New(MemberObj, type);  // holds its (heap) type: dealloc releases it
  if (!m) return Ref();
  m->func = Py_NewRef(func);
  m->vectorcall = call_function;
  // Tracked only once func is set: PyObject_GC_New leaves the fields uninitialized, and traverse
  // reads func.
  PyObject_GC_Track(m);
  return Ref(reinterpret_cast<PyObject *>(m));
}

PyObject *method_member_function(PyObject *member) {
  PyTypeObject *type = member_type();
  if (type && Py_TYPE(member) == type) return reinterpret_cast<MemberObj *>(member)->func;
  if (PyInstanceMethod_Check(member)) return PyInstanceMethod_GET_FUNCTION(member);
  return nullptr;
}

}  // namespace vz
