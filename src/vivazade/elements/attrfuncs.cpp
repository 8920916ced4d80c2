// The module functions of the attribute primitives.
#include "elements/attrutil.hpp"
#include "elements/state.hpp"
#include "module/body.hpp"
#include "toolkit/args.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Signature;

// Exposes the attribute primitives of vz::attr to Python as module functions. Each wrapper binds
// its arguments to a static Signature, passes the slots on, and turns the result into a Python
// object; a null or false result means the exception is already set and is handed on as null.
// define_attrutil installs them, and has to run before code that relies on the names or on the
// held originals.
PyObject *getattrinfo(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_getattrinfo", {"obj", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  int info[3];
  if (!vz::attr::info(a[0], a[1], info)) return nullptr;
  return Py_BuildValue("(iii)", info[0], info[1], info[2]);
}

PyObject *getattr_(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_getattr", {"obj", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::get(a[0], a[1]);
}

PyObject *gettypedattrlist(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_gettypedattrlist", {"obj", "attrname", "attrtype", "inputlist"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::get_list(a[0], a[1], a[2], a[3]);
}

PyObject *geterrormsg(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_geterrormsg", {"obj"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::errormsg(a[0]);
}

PyObject *setattr_(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_setattr", {"obj", "attrname", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  // The primitive reports success as a bool, so None is made here; a plain null without an
  // exception would be an error to the interpreter.
  return vz::attr::set(a[0], a[1], a[2]) ? vz::none() : nullptr;
}

PyObject *settypedattrlist(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_settypedattrlist",
                             {"obj", "attrname", "attrtype", "indlist", "newval"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::set_list(a[0], a[1], a[2], a[3], a[4]) ? vz::none() : nullptr;
}

PyObject *prefetchattr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kw) {
  static const Signature sig("_prefetchattr", {"obj", "attrname"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kw, a)) return nullptr;
  return vz::attr::prefetch(a[0], a[1]) ? vz::none() : nullptr;
}

// The table must outlive the functions made from it, since CPython functions keep a pointer to
// their definition. It needs no null entry at the end because define_attrutil walks it with a
// range loop.
PyMethodDef defs[] = {
    VZ_METHOD("_getattrinfo", getattrinfo, nullptr),
    VZ_METHOD("_getattr", getattr_, nullptr),
    VZ_METHOD("_gettypedattrlist", gettypedattrlist, nullptr),
    VZ_METHOD("_geterrormsg", geterrormsg, nullptr),
    VZ_METHOD("_setattr", setattr_, nullptr),
    VZ_METHOD("_settypedattrlist", settypedattrlist, nullptr),
    VZ_METHOD("_prefetchattr", prefetchattr, nullptr),
};

}  // namespace

namespace vz::body {

bool define_attrutil() {
  // Comes first because the lines below already read names().
  if (!elements::init_names()) return false;
  // The text function defined first of all is the one the fast paths inline.
  elements::hold_original(elements::names().stringtobytes,
                          elements::global_now(elements::names().stringtobytes));
  // Stops at the first failure; entries defined before it are not taken back here.
  for (PyMethodDef &def : defs)
    if (!elements::define_held(&def)) return false;
  return true;
}

}  // namespace vz::body
