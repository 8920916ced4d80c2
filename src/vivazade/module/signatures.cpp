// Call signatures of the module functions and of the methods of the classes
// a program builds with (signatures.def), so that inspect.signature and
// editors show their parameters.  Functions get them in their docs as the
// functions are made (toolkit sign()); each class gets a __signature__ made
// from its __init__ line once the body has run.
#include <cstring>
#include <string>

#include "module/body.hpp"
#include "toolkit/module.hpp"
#include "toolkit/ref.hpp"

namespace vz::body {

namespace {

struct Entry {
  const char *owner, *name, *text;
};

const Entry kEntries[] = {
#define VZ_SIG(owner, name, text) {owner, name, text},
#include "module/signatures.def"
#undef VZ_SIG
};

// The five element handle classes share the entries of "*handle".
bool is_handle_class(const char *owner) {
  for (const char *h : {"Var", "Constr", "SOS", "QConstr", "GenConstr"})
    if (std::strcmp(owner, h) == 0) return true;
  return false;
}

// The three matrix constraint classes share the entries of "*mconstr".
bool is_mconstr_class(const char *owner) {
  for (const char *m : {"MConstr", "MQConstr", "MGenConstr"})
    if (std::strcmp(owner, m) == 0) return true;
  return false;
}

const char *find(const char *owner, const char *name) {
  for (const Entry &e : kEntries)
    if (std::strcmp(e.owner, owner) == 0 && std::strcmp(e.name, name) == 0) return e.text;
  return nullptr;
}

// A class's signature: its __init__ line without $self, read by inspect
// from a lambda of that parameter list.
bool sign_class(PyObject *inspect, const char *owner, const char *text) {
  std::string params(text + 1, std::strlen(text) - 2);  // inside the brackets
  for (const char *lead : {"$self", "/"})  // the object, and a "/" that followed it
    if (params.rfind(lead, 0) == 0) params.erase(0, params.find_first_not_of(", ", std::strlen(lead)));
  const std::string source = "lambda " + params + ": None";
  Ref globals(PyDict_New());
  Ref fn = globals ? Ref(PyRun_String(source.c_str(), Py_eval_input, globals.get(), globals.get()))
                   : Ref();
  Ref sig = fn ? Ref(PyObject_CallMethod(inspect, "signature", "O", fn.get())) : Ref();
  Ref cls = sig ? global(owner) : Ref();
  return cls && PyObject_SetAttrString(cls.get(), "__signature__", sig.get()) == 0;
}

}  // namespace

const char *signature_text(const char *owner, const char *name) {
  const char *text = find(owner, name);
  if (!text && is_handle_class(owner)) text = find("*handle", name);
  if (!text && is_mconstr_class(owner)) text = find("*mconstr", name);
  return text;
}

bool define_signatures() {
  Ref inspect(PyImport_ImportModule("inspect"));
  if (!inspect) return false;
  for (const Entry &e : kEntries) {
    if (!*e.owner || *e.owner == '*' || std::strcmp(e.name, "__init__") != 0) continue;
    if (!sign_class(inspect.get(), e.owner, e.text)) return false;
  }
  return true;
}

}  // namespace vz::body
