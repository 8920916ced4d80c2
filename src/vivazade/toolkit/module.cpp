/*
 * Looks up, binds, calls and tests against names in the module's dict, and builds the function
 * objects that go into it. Everything starts from module(), so the module state has to be in place
 * first. Failed lookups give an empty Ref with an exception set. A new function goes through
 * def_function, where sign() rewrites its doc before make_function wraps the definition and
 * set_global binds it.
 */
#include "module.hpp"

#include <cstring>
#include <deque>
#include <string>

#include "modstate.hpp"
#include "state.hpp"

#include <vector>

namespace vz {

PyObject *module() {
  if (PyObject *m = state_cache::sole_module) return m;
  ModuleState *s = state();
  return s ? s->module : nullptr;
}

Ref global(const char *name) {
  PyObject *m = module();
  if (!m) {
    PyErr_SetString(PyExc_RuntimeError, "module vivazade is not initialised");
    return Ref();
  }
  PyObject *dict = PyModule_GetDict(m);
  PyObject *v = PyDict_GetItemString(dict, name);
  if (!v) {
    if (!PyErr_Occurred())
      PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
    return Ref();
  }
  // The dict only lends the object; the extra reference keeps it alive if the global is rebound
  // while the caller uses it.
  return Ref::borrow(v);
}

bool set_global(const char *name, PyObject *value) {
  return PyModule_AddObjectRef(module(), name, value) == 0;
}

bool import_global(const char *name) {
  Ref mod(PyImport_ImportModule(name));
  return mod && set_global(name, mod.get());
}

Ref call_global(const char *name, std::initializer_list<PyObject *> args) {
  Ref fn = global(name);
  if (!fn) return Ref();
  std::vector<PyObject *> v(args);
  return Ref(PyObject_Vectorcall(fn.get(), v.data(), v.size(), nullptr));
}

int is_instance_of_global(PyObject *obj, const char *name) {
  Ref cls = global(name);
  if (!cls) return -1;
  return PyObject_IsInstance(obj, cls.get());
}

int is_instance_of_bound_global(PyObject *obj, const char *name) {
  PyObject *m = module();
  // global() finds no module there either, so this path ends in its RuntimeError and -1.
  if (!m) return is_instance_of_global(obj, name);
  Ref cls = Ref::borrow(PyDict_GetItemString(PyModule_GetDict(m), name));
  if (!cls) return PyErr_Occurred() ? -1 : 0;
  return PyObject_IsInstance(obj, cls.get());
}

Ref make_function(PyMethodDef *def) {
  return Ref(PyCMethod_New(def, module(), names::vivazade, nullptr));
}

Ref global(PyObject *name) {
  PyObject *m = module();
  if (!m) {
    PyErr_SetString(PyExc_RuntimeError, "module vivazade is not initialised");
    return Ref();
  }
  PyObject *v = PyDict_GetItemWithError(PyModule_GetDict(m), name);
  if (!v && !PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
  return Ref::borrow(v);
}

namespace {
SignatureSource signature_source = nullptr;  // plain C data, the same for every module object
}  // namespace

void set_signature_source(SignatureSource source) { signature_source = source; }

void sign(const char *owner, PyMethodDef *def, bool self_is_argument) {
  const char *found = signature_source ? signature_source(owner, def->ml_name) : nullptr;
  if (!found) return;
  std::string text(found);
  // "($self, a)" loses the character at index 1 and becomes "(self, a)".
  if (self_is_argument && (text.rfind("($self", 0) == 0 || text.rfind("($cls", 0) == 0))
    text.erase(1, 1);
  const std::string name(def->ml_name);
  const char *doc = def->ml_doc ? def->ml_doc : "";
  // A doc that already starts with the name and an opening parenthesis counts as signed, so
  // signing a def again does not stack signatures.
  if (std::strncmp(doc, name.c_str(), name.size()) == 0 && doc[name.size()] == '(') return;
  // The docs live as long as the process: function objects point at them.
  static std::deque<std::string> signed_docs;
  // A deque's push_back leaves existing strings in place, so c_str() pointers handed out earlier
  // stay valid; a growing vector could move them.
  signed_docs.push_back(name + text + "\n--\n\n" + doc);
  def->ml_doc = signed_docs.back().c_str();
}

bool def_function(PyMethodDef *def) {
  sign("", def);
  Ref fn = make_function(def);
  return fn && set_global(def->ml_name, fn.get());
}

}  // namespace vz
