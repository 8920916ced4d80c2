/*
 * Turns a __setattr__ call into a refusal: the arguments are checked against the signature first,
 * and only a well-formed call gets the caller's message.
 */
#include "module/constguard.hpp"

#include "toolkit/args.hpp"
#include "toolkit/errors.hpp"

namespace vz {

PyObject *refuse_assignment(const char *message, PyObject *const *args,
                            Py_ssize_t nargs, PyObject *kwnames) {
  // Being static, the signature is built once, on the first call, and shared by the classes that
  // use this guard.
  static const Signature sig("__setattr__", {"self", "name", "value"});
  auto a = sig.slots();
  // The bound values are not read afterwards; binding serves to make a malformed call fail as a
  // bad call, not as a refused assignment.
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  return raise_velrix(0, message);
}

}  // namespace vz
