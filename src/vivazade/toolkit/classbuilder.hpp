// Building ordinary classes (metaclass `type`, instances with a __dict__)
// from C functions, the way a class statement would:
//
//   vz::ClassBuilder cls("VelrixError", "Velrix exception class");
//   cls.method(&init_def).property("message", &get_def, &set_def);
//   if (!cls.build({PyExc_Exception})) return false;   // binds vivazade.VelrixError
//
// The namespace is filled in call order after __module__ ("vivazade"),
// __qualname__ and __doc__ (when given).  Names beginning with two
// underscores and not ending with two are stored under their private
// (mangled) key, as `_Class__name`.  Methods are vectorcall functions whose
// first positional argument is the instance (or the class for classmethods).
// The first failure is remembered; later calls do nothing and build()
// reports it.
#pragma once

#include "ref.hpp"

#include <initializer_list>
#include <string>

namespace vz {

class ClassBuilder {
 public:
  explicit ClassBuilder(const char *name, const char *doc = nullptr);

  ClassBuilder &method(PyMethodDef *def);
  ClassBuilder &classmethod(PyMethodDef *def);
  ClassBuilder &staticmethod(PyMethodDef *def);
  // A plain function object stored as is (not bound when read).
  ClassBuilder &function(PyMethodDef *def);
  ClassBuilder &property(const char *name, PyMethodDef *getter,
                         PyMethodDef *setter = nullptr);
  // A property over two methods already added (by member name), so that
  // its fget/fset are those very function objects; `setter` may be null.
  ClassBuilder &property_of(const char *name, const char *getter,
                            const char *setter = nullptr);
  // A class attribute; `value` is a new reference and is stolen.
  ClassBuilder &attr(const char *name, PyObject *value);

  // The namespace being filled (borrowed), for callers that need it.
  PyObject *ns() const { return ns_.get(); }
  // The key a member name is stored under in this class.
  std::string key(const char *name) const;

  // Creates the class with type(name, bases, namespace) and binds it as a
  // module global.  Empty `bases` means (object,).
  Ref build(std::initializer_list<PyObject *> bases = {});

 private:
  void put(const char *name, PyObject *value);  // steals value
  std::string name_;
  Ref ns_;
  bool failed_ = false;
};

// Adds methods (instance methods, as ClassBuilder::method makes them) to a
// class already built, in the order given.
bool add_methods(PyObject *cls, std::initializer_list<PyMethodDef *> defs);

}  // namespace vz
