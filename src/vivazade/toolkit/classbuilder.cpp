/*
 * Gathers C functions and values into a namespace dict, then calls type() on it as a class
 * statement would. The adding calls make function objects, wrap them for their kind of binding and
 * pass them to put(), which applies the key rule and keeps the failure flag. A chain of calls
 * therefore needs one check, at build(). property_of() reads the dict, so the methods it names
 * must be added first. add_methods() works without a builder, on a class that already exists.
 */
#include "classbuilder.hpp"

#include <vector>

#include "methoddescr.hpp"
#include "module.hpp"

namespace vz {

ClassBuilder::ClassBuilder(const char *name, const char *doc)
    : name_(name), ns_(PyDict_New()) {
  if (!ns_) {
    failed_ = true;
    return;
  }
  put("__module__", PyUnicode_FromString("vivazade"));
  put("__qualname__", PyUnicode_FromString(name));
  if (doc) put("__doc__", PyUnicode_FromString(doc));
}

// Follows Python's private-name rule: leading underscores of the class name are dropped, so in
// class _Foo the member __bar becomes _Foo__bar, while __init__ and _bar stay as they are.
std::string ClassBuilder::key(const char *name) const {
  std::string n(name);
  const bool private_name = n.size() > 2 && n.compare(0, 2, "__") == 0 &&
                            !(n.size() > 4 && n.compare(n.size() - 2, 2, "__") == 0);
  if (!private_name) return n;
  std::string cls = name_;
  cls.erase(0, cls.find_first_not_of('_'));
  return "_" + cls + n;
}

// Takes over value on every path, the failed one included, so callers can pass a fresh reference
// straight in. A null value counts as a failure, which lets them hand on a call's result untested.
void ClassBuilder::put(const char *name, PyObject *value) {
  if (failed_ || !value) {
    failed_ = true;
    Py_XDECREF(value);
    return;
  }
  const std::string k = key(name);
  if (PyDict_SetItemString(ns_.get(), k.c_str(), value) < 0) failed_ = true;
  Py_DECREF(value);
}

ClassBuilder &ClassBuilder::method(PyMethodDef *def) {
  sign(name_.c_str(), def, true);
  // After a failure no function is made, and the null given to put() keeps the flag set.
  Ref fn = failed_ ? Ref() : make_function(def);
  put(def->ml_name, fn ? method_member(fn.get()).release() : nullptr);
  return *this;
}

ClassBuilder &ClassBuilder::classmethod(PyMethodDef *def) {
  sign(name_.c_str(), def, true);
  Ref fn = failed_ ? Ref() : make_function(def);
  put(def->ml_name, fn ? PyClassMethod_New(fn.get()) : nullptr);
  return *this;
}

ClassBuilder &ClassBuilder::staticmethod(PyMethodDef *def) {
  sign(name_.c_str(), def);
  Ref fn = failed_ ? Ref() : make_function(def);
  put(def->ml_name, fn ? PyStaticMethod_New(fn.get()) : nullptr);
  return *this;
}

ClassBuilder &ClassBuilder::function(PyMethodDef *def) {
  sign(name_.c_str(), def, true);
  put(def->ml_name, failed_ ? nullptr : make_function(def).release());
  return *this;
}

ClassBuilder &ClassBuilder::property(const char *name, PyMethodDef *getter,
                                     PyMethodDef *setter) {
  if (failed_) return *this;
  Ref get = make_function(getter);
  // None as the setter makes the property read-only.
  Ref set = setter ? make_function(setter) : Ref::borrow(Py_None);
  if (!get || !set) {
    failed_ = true;
    return *this;
  }
  PyObject *args[] = {get.get(), set.get()};
  put(name, PyObject_Vectorcall(reinterpret_cast<PyObject *>(&PyProperty_Type),
                                args, 2, nullptr));
  return *this;
}

ClassBuilder &ClassBuilder::property_of(const char *name, const char *getter,
                                        const char *setter) {
  if (failed_) return *this;
  // Owning references: building the property is a Python call.
  auto member_function = [this](const char *member) -> Ref {
    PyObject *m = PyDict_GetItemString(ns_.get(), key(member).c_str());
    if (!m) {
      PyErr_Format(PyExc_RuntimeError, "no method %s to build a property", member);
      return Ref();
    }
    // A method is stored inside a member wrapper, so its function is taken out; other members,
    // such as those from function(), are used as they are.
    PyObject *f = method_member_function(m);
    return Ref::borrow(f ? f : m);
  };
  Ref get = member_function(getter);
  Ref set = setter ? member_function(setter) : Ref::borrow(Py_None);
  if (!get || !set) {
    failed_ = true;
    return *this;
  }
  PyObject *args[] = {get.get(), set.get()};
  put(name, PyObject_Vectorcall(reinterpret_cast<PyObject *>(&PyProperty_Type),
                                args, 2, nullptr));
  return *this;
}

ClassBuilder &ClassBuilder::attr(const char *name, PyObject *value) {
  put(name, value);
  return *this;
}

Ref ClassBuilder::build(std::initializer_list<PyObject *> bases) {
  if (failed_) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_RuntimeError, "building class %s failed", name_.c_str());
    return Ref();
  }
  std::vector<PyObject *> b(bases);
  if (b.empty()) b.push_back(reinterpret_cast<PyObject *>(&PyBaseObject_Type));
  Ref tuple(PyTuple_New(static_cast<Py_ssize_t>(b.size())));
  if (!tuple) return Ref();
  // PyTuple_SET_ITEM steals a reference while the bases are only borrowed, so each gets a
  // reference of its own first.
  for (size_t i = 0; i < b.size(); ++i)
    PyTuple_SET_ITEM(tuple.get(), i, Ref::borrow(b[i]).release());
  Ref name(PyUnicode_FromString(name_.c_str()));
  if (!name) return Ref();
  PyObject *args[] = {name.get(), tuple.get(), ns_.get()};
  Ref cls(PyObject_Vectorcall(reinterpret_cast<PyObject *>(&PyType_Type), args, 3,
                              nullptr));
  if (!cls || !set_global(name_.c_str(), cls.get())) return Ref();
  return cls;
}

}  // namespace vz

namespace vz {

// Stops at the first failure, and methods set before it stay on the class. When cls has no
// readable name, that error is dropped and the methods are added without the sign() step.
bool add_methods(PyObject *cls, std::initializer_list<PyMethodDef *> defs) {
  Ref owner(PyType_Check(cls) ? PyType_GetName(reinterpret_cast<PyTypeObject *>(cls)) : nullptr);
  const char *owner_name = owner ? PyUnicode_AsUTF8(owner.get()) : nullptr;
  if (!owner_name) PyErr_Clear();
  for (PyMethodDef *def : defs) {
    if (owner_name) sign(owner_name, def, true);
    Ref fn = make_function(def);
    Ref method = fn ? method_member(fn.get()) : Ref();
    if (!method || PyObject_SetAttrString(cls, def->ml_name, method.get()) < 0) return false;
  }
  return true;
}

}  // namespace vz
