// Batch: the handle on one batch job of the library's job service.  The
// handle keeps only the library's job handle (_cbatch), the environment the
// library attaches to the job (_cenv, not owned) and the Env it was opened
// through (_uenv); every value is read from the library when asked for.
#include "env/batchdoc.hpp"
#include "env/envutil.hpp"
#include "module/body.hpp"
#include "module/text.hpp"
#include "toolkit/args.hpp"
#include "toolkit/capsule.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/convert.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/gil.hpp"
#include "toolkit/module.hpp"
#include "toolkit/state.hpp"

namespace {

using vz::Ref;

// The flags of an attribute hold its type in the low four bits and the read-only mark in the next
// one. Flags of 0x13 give 0x13 & 0xf = 3, a string, and 0x13 & 0x10 is nonzero, so it cannot be
// set.
constexpr int kTypeMask = 0xf;
constexpr int kReadOnly = 0x10;
constexpr int kIntType = 1;
constexpr int kStrType = 3;

// A job call that may wait on the job service runs without the interpreter
// lock, so other threads go on; a signal that ended its wait (Ctrl-C) is
// raised as Python's own exception in place of the call's error.
template <class F>
int unlocked(F &&call) {
  // The interpreter lock is held again once this returns, which PyErr_CheckSignals needs. A result
  // of -1 tells the caller that a Python exception is already set, so it must not raise a library
  // error over it. A call that succeeded skips the signal check and keeps its result.
  const int rc = vz::without_gil(std::forward<F>(call));
  if (rc && PyErr_CheckSignals() < 0) return -1;
  return rc;
}

PyObject *raise_freed() { return vz::raise_velrix(0, "Batch has already been freed"); }

PyObject *raise_internal() {
  return vz::raise_velrix(VRX_ERROR_INTERNAL, "Unexpected internal error");
}

// The job handle in the instance's own _cbatch, read without the attribute
// hook (which itself needs it); a missing field reads as null.
bool get_job(PyObject *self, VRXbatch **out) {
  *out = nullptr;
  Ref field(PyObject_GenericGetAttr(self, vz::interned("_cbatch")));
  if (!field) {
    if (!vz::clear_expected(PyExc_AttributeError)) return false;
    // True with a null job means there is none to use; false means an exception is set. Callers
    // have to test both.
    return true;
  }
  return vz::get_ptr(field.get(), out);
}

// Goes through the class's __setattr__. The names passed here start with an underscore, so
// batch_setattr puts them in the instance dictionary and does not ask the library.
bool set_field(PyObject *self, const char *name, PyObject *value) {
  PyObject *key = vz::interned(name);
  return key && PyObject_SetAttr(self, key, value) == 0;
}

// AttributeError carrying the error text of the job's environment.
PyObject *raise_attr_error(PyObject *self) {
  VRXenv *env;
  // The message is read from the environment in _cenv, not from the one the user passed in, which
  // is in _uenv.
  if (!vz::env::get_cenv(self, &env)) return nullptr;
  Ref text(vz::str_from_cstr_replace(VRXgeterrormsg(env)));
  if (text) PyErr_SetObject(PyExc_AttributeError, text.get());
  return nullptr;
}

// name.lower() as solver text, valid while `holder` lives.
bool lower_name(PyObject *name, Ref &holder, const char **out) {
  // The library is asked with the lower-case name, so BatchID and batchid both reach it as
  // "batchid".
  Ref lower(PyObject_CallMethod(name, "lower", nullptr));
  return lower && vz::text::solver_text(lower.get(), "attribute name", holder, out);
}

PyObject *batch_new(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *) {
  // Registered as a static method, so the class arrives as args[0]. Further arguments are ignored
  // here; __init__ checks them.
  if (nargs < 1) {
    PyErr_SetString(PyExc_TypeError, "__new__() missing required argument 'cls'");
    return nullptr;
  }
  Ref obj(PyObject_CallMethod(reinterpret_cast<PyObject *>(&PyBaseObject_Type), "__new__",
                              "O", args[0]));
  // Set before __init__ runs, so that an object whose __init__ failed still has the field: __del__
  // then reaches dispose(), which finds no job and returns.
  if (!obj || !set_field(obj.get(), "_cbatch", Py_None)) return nullptr;
  return obj.release();
}

PyObject *batch_init(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__init__", {"self", "batchID", "env"}, 2);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  // str() is applied first, so an ID that is not a string is accepted as well.
  Ref idtext(PyObject_Str(a[1]));
  Ref holder;
  const char *batchid;
  if (!idtext || !vz::text::solver_text(idtext.get(), "batch ID", holder, &batchid))
    return nullptr;
  // An env left out (null) and an explicit None both lead to the default environment.
  Ref env(a[2] && a[2] != Py_None ? Py_NewRef(a[2]) : nullptr);
  if (!env) {
    Ref cls = vz::env::velrix_class();
    if (!cls || !(env = vz::env::call_method(cls.get(), "_getdefaultenv", {})))
      return nullptr;
  }
  VRXenv *cenv;
  if (!vz::env::get_cenv(env.get(), &cenv)) return nullptr;
  VRXbatch *job = nullptr;
  // rc is -1 when a signal handler raised during the wait; that exception is kept. Other nonzero
  // codes become a library error with the text of env.
  if (int rc = unlocked([&] { return VRXgetbatch(cenv, batchid, &job); }))
    return rc < 0 ? nullptr : vz::raise_velrix(rc, env.get());
  Ref cbatch(vz::wrap_ptr(job));
  // Until _cbatch holds the capsule, dispose() cannot reach the job, so this failure and the next
  // one free it by hand.
  if (!cbatch) {
    VRXfreebatch(job);
    return nullptr;
  }
  if (!set_field(self, "_cbatch", cbatch.get())) {
    VRXfreebatch(job);
    return nullptr;
  }
  // Storing the field may have run a subclass's __setattr__, so the job is taken from the field as
  // it now stands. If a later step fails, the job stays in _cbatch, where dispose() frees it.
  if (!get_job(self, &job)) return nullptr;
  Ref jobenv(vz::wrap_ptr(VRXgetbatchenv(job)));
  // dispose() only clears _cenv, as the job's environment belongs to the library. _uenv holds a
  // reference, so the Env object lives at least as long as this field.
  if (!jobenv || !set_field(self, "_cenv", jobenv.get()) ||
      !set_field(self, "_uenv", env.get()))
    return nullptr;
  return vz::none();
}

// A typed read of attribute `uname` after its flags said `type`.  A getter
// that fails leaves its output unset, so its failure is raised as an unknown
// name's is.
PyObject *read_value(PyObject *self, VRXbatch *job, const char *uname, int type) {
  if (type == kIntType) {
    int value = 0;
    if (VRXgetbatchintattr(job, uname, &value)) return raise_attr_error(self);
    return vz::from_int(value);
  }
  if (type == kStrType) {
    char *value = nullptr;
    // A null string from a call that reported success is treated as a failure too.
    if (VRXgetbatchstrattr(job, uname, &value) || !value) return raise_attr_error(self);
    return vz::text::from_solver(value).release();
  }
  // The flags named a type other than int or string, which this code has no getter for.
  return raise_internal();
}

// Python calls __getattr__ only after the normal lookup has failed, so methods and instance fields
// do not come here. What does come is asked of the library by name.
PyObject *batch_getattr(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("__getattr__", {"self", "name"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXbatch *job;
  if (!get_job(a[0], &job)) return nullptr;
  if (!job) return raise_freed();
  Ref holder;
  const char *uname;
  if (!lower_name(a[1], holder, &uname)) return nullptr;
  int flags = 0;
  // The flags call comes first for two reasons: it fails for a name the library does not know, and
  // it tells which typed getter to use.
  if (VRXgetbatchattrflags(job, uname, &flags)) return raise_attr_error(a[0]);
  return read_value(a[0], job, uname, flags & kTypeMask);
}

PyObject *batch_setattr(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0], *name = a[1];
  // An empty name has no first item, so the IndexError from here is what the caller sees.
  Ref first(PySequence_GetItem(name, 0));
  if (!first) return nullptr;
  const int underscore = PyUnicode_Check(first.get()) &&
                         PyUnicode_CompareWithASCIIString(first.get(), "_") == 0;
  // This branch has to come before the job is looked at, because batch_new and batch_init store
  // _cbatch while there is no job yet. The value goes straight into the instance dictionary, past
  // any class member of that name.
  if (underscore) {
    Ref dict(PyObject_GenericGetDict(self, nullptr));
    if (!dict || PyDict_SetItem(dict.get(), name, a[2]) < 0) return nullptr;
    return vz::none();
  }
  VRXbatch *job;
  if (!get_job(self, &job)) return nullptr;
  if (!job) return raise_freed();
  Ref holder;
  const char *uname;
  if (!lower_name(name, holder, &uname)) return nullptr;
  int flags = 0;
  if (VRXgetbatchattrflags(job, uname, &flags)) return raise_attr_error(self);
  // No name without a leading underscore can be set. An unknown one fails at the flags call, a
  // read-one-only attribute gets the message below, and an attribute the library calls writable
  // ends in the internal error, as there is no setter for it.
  if (!(flags & kReadOnly)) return raise_internal();
  PyErr_Format(PyExc_AttributeError, "Attribute '%U' cannot be set", name);
  return nullptr;
}

PyObject *batch_dispose(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("dispose", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  // The environment fields are cleared even when there is no job left to free.
  if (!set_field(self, "_cenv", Py_None) || !set_field(self, "_uenv", Py_None))
    return nullptr;
  VRXbatch *job;
  if (!get_job(self, &job)) return nullptr;
  // Makes a second call harmless: after the first one _cbatch is None, which reads as a null job.
  // close() followed by __del__ takes this path.
  if (!job) return vz::none();
  const int rc = VRXfreebatch(job);
  // Cleared before rc is looked at, so a job whose release reported an error is not handed to the
  // library a second time.
  if (!set_field(self, "_cbatch", Py_None)) return nullptr;
  if (rc) return vz::raise_velrix(rc, self);
  return vz::none();
}

// A method of the instance that calls another method of it without
// arguments and returns its result: close() and __del__().
template <const char *kName, const char *kTarget>
PyObject *forward(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig(kName, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // The target is called by name on the instance, so a subclass that overrides dispose() has its
  // version run by close() and __del__ too.
  return vz::env::call_method(a[0], kTarget, {}).release();
}

// Named arrays, because a string literal cannot be a template argument.
const char kClose[] = "close", kDel[] = "__del__", kDispose[] = "dispose";

// BatchID is not a member of the class, so the lookup falls through to batch_getattr and asks the
// library each time. On a disposed handle it raises the "already freed" error.
Ref batch_id(PyObject *obj) {
  PyObject *key = vz::interned("BatchID");
  return key ? Ref(PyObject_GetAttr(obj, key)) : Ref();
}

PyObject *batch_eq(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__eq__", {"self", "other"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  const int is_batch = vz::is_instance_of_global(a[1], "Batch");
  if (is_batch < 0) return nullptr;
  // False and not NotImplemented, so Python does not go on to try the other operand's __eq__.
  if (!is_batch) Py_RETURN_FALSE;
  // Two handles are equal when their IDs are, even if each was opened separately. If either one is
  // disposed, the comparison raises.
  Ref mine = batch_id(a[0]);
  Ref theirs = mine ? batch_id(a[1]) : Ref();
  if (!theirs) return nullptr;
  return PyObject_RichCompare(mine.get(), theirs.get(), Py_EQ);
}

PyObject *batch_repr(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__repr__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXbatch *job;
  if (!get_job(a[0], &job)) return nullptr;
  // Has to return before the ID is read, since that read raises without a job.
  if (!job) return PyUnicode_FromString("<vivazade.Batch, invalid or closed state>");
  Ref id = batch_id(a[0]);
  Ref text = id ? Ref(PyObject_Format(id.get(), nullptr)) : Ref();
  if (!text) return nullptr;
  return PyUnicode_FromFormat("<vivazade.Batch, ID %U>", text.get());
}

// The library's batch attribute names, listed through the job's
// environment; an index whose name the library does not deliver is skipped.
bool add_library_names(PyObject *self, PyObject *names) {
  VRXenv *env;
  if (!vz::env::get_cenv(self, &env)) return false;
  const int n = VRXgetnumbatchattributes(env);
  for (int i = 0; i < n; ++i) {
    // Fetched again in each round, because other code may have run since the last one and disposed
    // the handle; the old pointer is not reused.
    if (!vz::env::get_cenv(self, &env)) return false;
    char *name = nullptr;
    if (VRXgetbatchattrname(env, i, &name) || !name) continue;
    Ref text(vz::text::from_solver(name));
    if (!text || PySet_Add(names, text.get()) < 0) return false;
  }
  return true;
}

PyObject *batch_dir(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("__dir__", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *self = a[0];
  // The class is listed, not the instance: PyObject_Dir(self) would call this very method again.
  Ref clsnames(PyObject_Dir(reinterpret_cast<PyObject *>(Py_TYPE(self))));
  // A set, so a name found in the class, the instance and the library is listed once.
  Ref names = clsnames ? Ref(PySet_New(clsnames.get())) : Ref();
  Ref dict = names ? Ref(PyObject_GenericGetDict(self, nullptr)) : Ref();
  // Updating a set from a dictionary adds its keys, here the names of the instance fields.
  Ref added = dict ? Ref(PyObject_CallMethod(names.get(), "update", "O", dict.get())) : Ref();
  if (!added || !add_library_names(self, names.get())) return nullptr;
  Ref list(PySequence_List(names.get()));
  if (!list || PyList_Sort(list.get()) < 0) return nullptr;
  return list.release();
}

// abort, retry, discard and update: one request with the job handle as it
// stands (null once disposed; the library refuses that).
template <const char *kName, int (*kRequest)(VRXbatch *)>
PyObject *request(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  // Each pair of template arguments makes its own function, so each request has its own static
  // signature.
  static const vz::Signature sig(kName, {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXbatch *job;
  if (!get_job(a[0], &job)) return nullptr;
  if (int rc = unlocked([job] { return kRequest(job); }))
    return rc < 0 ? nullptr : vz::raise_velrix(rc, a[0]);
  return vz::none();
}

const char kAbort[] = "abort", kRetry[] = "retry", kDiscard[] = "discard",
           kUpdate[] = "update";

PyObject *batch_getjson(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                        PyObject *kwnames) {
  static const vz::Signature sig("getJSONSolution", {"self"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  VRXbatch *job;
  if (!get_job(a[0], &job)) return nullptr;
  char *json = nullptr;
  // The wait happens without the interpreter lock, so the lambda only touches C values.
  if (int rc = unlocked([&] { return VRXgetbatchjsonsolution(job, &json); }))
    return rc < 0 ? nullptr : vz::raise_velrix(rc, a[0]);
  Ref text(vz::text::from_solver(json));
  // The text is a Python string of its own by now, so the library's buffer can go. It is freed as
  // well when making the string failed, in which case null is returned.
  VRXfree(json);
  return text.release();
}

PyObject *batch_writejson(PyObject *, PyObject *const *args, Py_ssize_t nargs,
                          PyObject *kwnames) {
  static const vz::Signature sig("writeJSONSolution", {"self", "filename"});
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref holder;
  const char *filename;
  // Converted before the job is looked up, so a bad file name is reported first.
  if (!vz::text::solver_text(a[1], "file name", holder, &filename)) return nullptr;
  VRXbatch *job;
  if (!get_job(a[0], &job)) return nullptr;
  if (int rc = unlocked([&] { return VRXwritebatchjsonsolution(job, filename); }))
    return rc < 0 ? nullptr : vz::raise_velrix(rc, a[0]);
  return vz::none();
}

namespace doc = vz::batchdoc;

// The definitions are static because the functions made from them keep pointers to them.
PyMethodDef new_def = VZ_METHOD("__new__", batch_new, nullptr);
PyMethodDef init_def = VZ_METHOD("__init__", batch_init, nullptr);
PyMethodDef getattr_def = VZ_METHOD("__getattr__", batch_getattr, nullptr);
PyMethodDef setattr_def = VZ_METHOD("__setattr__", batch_setattr, nullptr);
// The parentheses keep the preprocessor from splitting the template arguments at their comma.
PyMethodDef del_def = VZ_METHOD("__del__", (forward<kDel, kDispose>), nullptr);
PyMethodDef dispose_def = VZ_METHOD("dispose", batch_dispose, doc::dispose);
PyMethodDef close_def = VZ_METHOD("close", (forward<kClose, kDispose>), doc::close);
PyMethodDef eq_def = VZ_METHOD("__eq__", batch_eq, nullptr);
PyMethodDef repr_def = VZ_METHOD("__repr__", batch_repr, nullptr);
PyMethodDef dir_def = VZ_METHOD("__dir__", batch_dir, nullptr);
PyMethodDef abort_def = VZ_METHOD("abort", (request<kAbort, VRXabortbatch>), doc::abort_);
PyMethodDef retry_def = VZ_METHOD("retry", (request<kRetry, VRXretrybatch>), doc::retry);
PyMethodDef discard_def =
    VZ_METHOD("discard", (request<kDiscard, VRXdiscardbatch>), doc::discard);
PyMethodDef update_def = VZ_METHOD("update", (request<kUpdate, VRXupdatebatch>), doc::update);
PyMethodDef getjson_def = VZ_METHOD("getJSONSolution", batch_getjson, doc::getjsonsolution);
PyMethodDef writejson_def =
    VZ_METHOD("writeJSONSolution", batch_writejson, doc::writejsonsolution);

}  // namespace

namespace vz::body {

bool define_batch() {
  ClassBuilder cls("Batch", doc::cls);
  // __new__ goes in as a static method, which is why batch_new finds the class in args[0]; the
  // others get the instance there.
  cls.staticmethod(&new_def)
      .method(&init_def)
      .method(&getattr_def)
      .method(&setattr_def)
      .method(&del_def)
      .method(&dispose_def)
      .method(&close_def)
      .method(&vz::env::enter_def)
      .method(&vz::env::exit_def)
      .method(&eq_def)
      .method(&repr_def)
      .method(&dir_def)
      .method(&abort_def)
      .method(&retry_def)
      .method(&discard_def)
      .method(&update_def)
      .method(&getjson_def)
      .method(&writejson_def);
  return static_cast<bool>(cls.build());
}

}  // namespace vz::body
