// help() and paramHelp(): console help, printed with print().
#include "env/envutil.hpp"
#include "env/functions.hpp"
#include "env/paramdoc.hpp"
#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"
#include "toolkit/module.hpp"

namespace {

using vz::Ref;

// Prints help on the console through Python's own print. With no argument, help shows the shell
// text; with an object, it shows that object's __doc__. The parameter help resolves a name or
// pattern through the default environment's _paramlist, then prints one row, lists several matches
// or raises an error when there is no row to show. Its rows are rebuilt from the live solver
// environment on each call, so a usable default environment must exist before any name is looked
// at. Failures travel as a null result with the Python exception left pending.
const char kShellHelp[] =
    "\n"
    "  Velrix shell.  Available top-level commands are:\n"
    "    read(): Read a model from a file (e.g., m = read(\"junk.mps\")\n"
    "            typically followed by m.optimize())\n"
    "    models(): Provide a list of the currently loaded models.\n"
    "    setParam(): Change a parameter setting (e.g., setParam(\"NodeLimit\", 10)).\n"
    "    readParams(): Read parameter settings from a file.\n"
    "    resetParams(): Reset parameters to their default values.\n"
    "    paramHelp(): Get help on a parameter (e.g., paramHelp(\"NodeLimit\")).\n"
    "    writeParams(): Write current parameter settings to a file.\n"
    "    system(): Perform a shell command (e.g., system(\"ls\")).\n"
    "\n"
    "  Additional help on each of these commands may be obtained by typing\n"
    "  \"help(command)\" (e.g., help(setParam)).\n"
    "\n"
    "  Additional commands are also available for the basic objects that are\n"
    "  created and manipulated within the Velrix optimizer.  More help on these\n"
    "  commands can be obtained by typing:\n"
    "    help(Model)     : the Velrix model object\n"
    "    help(Var)       : the Velrix variable object\n"
    "    help(Constr)    : the Velrix constraint object\n"
    "    help(Batch)     : the Velrix batch object\n"
    "    help(VRX.attr)  : Velrix attributes\n"
    "    help(VRX.param) : Velrix parameters\n"
    "  ";

// This text is the docstring of paramHelp, so help(paramHelp) prints it through the __doc__ branch
// of help. The trailing blanks belong to the text, and print adds the final line break after them.
const char kParamHelpDoc[] =
    "\n"
    "  ROUTINE:\n"
    "    paramHelp(paramname)\n"
    "\n"
    "  PURPOSE:\n"
    "    Obtain help on a Velrix parameter.\n"
    "\n"
    "  ARGUMENTS:\n"
    "    paramname: The name of the parameter for which help is desired.\n"
    "\n"
    "  EXAMPLE:\n"
    "    paramHelp()\n"
    "    paramHelp(\"NodeLimit\")\n"
    "    paramHelp(\"Heu*\")\n"
    "\n"
    "  NOTES:\n"
    "    The parameter name may contain '*' and '?' wildcards.\n"
    "  ";

// Looks print up in builtins at call time, so a replacement installed there is used and the output
// goes to the current sys.stdout. The result object of the call is dropped at once; false means
// that an exception is pending.
bool print(PyObject *obj) {
  Ref builtins(PyImport_ImportModule("builtins"));
  Ref fn = builtins ? Ref(PyObject_GetAttrString(builtins.get(), "print")) : Ref();
  return fn && Ref(PyObject_CallOneArg(fn.get(), obj));
}

// The argument is optional, so an omitted one arrives as a null slot and is treated like an
// explicit None. Both give the shell text. An object whose __doc__ is None prints the word None,
// because the attribute is passed to print unchanged.
PyObject *help(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("help", {"argument"}, 0);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  Ref text = (!a[0] || a[0] == Py_None) ? Ref(PyUnicode_FromString(kShellHelp))
                                        : Ref(PyObject_GetAttrString(a[0], "__doc__"));
  if (!text || !print(text.get())) return nullptr;
  return vz::none();
}

// The table key for a single matching name: the name itself, or the key
// that differs from it in letter case only.
Ref find_row(PyObject *table, PyObject *name) {
  // The exact lookup settles the common case without a scan. The WithError variant keeps an
  // exception, such as the TypeError for an unhashable name, apart from a plain miss; only a plain
  // miss goes on to the scan below.
  PyObject *row = PyDict_GetItemWithError(table, name);
  if (row || PyErr_Occurred()) return Ref::borrow(row);
  // Both sides are upper-cased before comparing, so a name spelled "NODELIMIT" finds the row
  // stored under "NodeLimit". This costs a pass over the table, which is why it comes second.
  Ref wanted(PyObject_CallMethod(name, "upper", nullptr));
  if (!wanted) return Ref();
  PyObject *key, *value;
  Py_ssize_t pos = 0;
  // PyDict_Next lends its references and needs the dict to keep its keys during the loop. The
  // table was built for this one call and the loop only reads it.
  while (PyDict_Next(table, &pos, &key, &value)) {
    Ref upper(PyObject_CallMethod(key, "upper", nullptr));
    if (!upper) return Ref();
    const int eq = PyObject_RichCompareBool(upper.get(), wanted.get(), Py_EQ);
    if (eq < 0) return Ref();
    if (eq) return Ref::borrow(value);
  }
  // An empty result with no exception pending means that no row exists. An empty result with one
  // pending means failure, so the caller has to test PyErr_Occurred to tell the two apart.
  return Ref();
}

// Handles four outcomes after the environment and the name list are ready: no name, several
// matches, one match and no row. The order matters, since the error at the end is shared by a
// pattern without matches and by a single match that has no text in the table.
PyObject *param_help(PyObject *, PyObject *const *args, Py_ssize_t nargs, PyObject *kwnames) {
  static const vz::Signature sig("paramHelp", {"paramname"}, 0);
  auto a = sig.slots();
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  PyObject *name = a[0] ? a[0] : Py_None;
  Ref cls = vz::env::velrix_class();
  Ref env = cls ? Ref(PyObject_CallMethod(cls.get(), "_getdefaultenv", nullptr)) : Ref();
  // Left unset until live_cenv succeeds. The test below must therefore come before the first use
  // of the pointer, and the check of env before it keeps live_cenv from being given a null object.
  VRXenv *cenv;
  if (!env || !vz::env::live_cenv(env.get(), &cenv)) return nullptr;
  // The table is filled for the whole list of texts even when one row is wanted, because types,
  // ranges and defaults are asked from this environment rather than stored.
  Ref table = vz::env::param_help_table(cenv);
  Ref names = table ? vz::env::call_method(env.get(), "_paramlist", {name}) : Ref();
  if (!names) return nullptr;
  // Without a name the module's help is called on ParamConstClass, so the class text describing
  // the parameters is printed. The call goes through the module global, and its result is handed
  // on as the result of paramHelp.
  if (name == Py_None) {
    Ref consts = vz::global("ParamConstClass");
    return consts ? vz::call_global("help", {consts.get()}).release() : nullptr;
  }
  const Py_ssize_t n = PyObject_Length(names.get());
  if (n < 0) return nullptr;
  // Two or more matches print only the names, formatted with str(). If "Heu*" matches a single
  // parameter, its full row is printed by the next branch instead.
  if (n >= 2) {
    Ref text(PyUnicode_FromFormat("Matching parameters: %S", names.get()));
    return text && print(text.get()) ? vz::none() : nullptr;
  }
  if (n == 1) {
    Ref only(PySequence_GetItem(names.get(), 0));
    Ref row = only ? find_row(table.get(), only.get()) : Ref();
    if (row) return print(row.get()) ? vz::none() : nullptr;
    // A pending exception ends the call here. Without one, the parameter is known to the
    // environment but has no row, and control falls through to the error below.
    if (PyErr_Occurred()) return nullptr;
  }
  Ref prefix(PyUnicode_FromString("No help found for parameter "));
  // The message carries the text the user typed, not the matched name: an unmatched "Foo*" gives
  // "No help found for parameter Foo*". A name that cannot be added to a str fails here with a
  // TypeError, which then replaces the message.
  Ref text = prefix ? Ref(PyNumber_Add(prefix.get(), name)) : Ref();
  return text ? vz::raise_velrix(0, text.get()) : nullptr;
}

// Function objects made from a PyMethodDef keep a pointer to it, so these records need static
// storage and must not be moved into a function as locals.
PyMethodDef help_def = VZ_METHOD("help", help, nullptr);
PyMethodDef param_help_def = VZ_METHOD("paramHelp", param_help, kParamHelpDoc);

}  // namespace

namespace vz::env {

bool define_help_functions() {
  // The second function is bound only if the first one succeeded; false stops the set-up with the
  // exception pending.
  return def_function(&help_def) && def_function(&param_help_def);
}

}  // namespace vz::env
