// vivazade.__version__: the package's version, compiled in from the same
// source as the installed package's metadata (pyproject.toml).
#include "module/body.hpp"
#include "toolkit/module.hpp"
#include "toolkit/ref.hpp"

#ifndef VIVAZADE_VERSION
#define VIVAZADE_VERSION "0+unknown"
#endif

namespace vz::body {

bool define_version() {
  Ref v(PyUnicode_FromString(VIVAZADE_VERSION));
  return v && set_global("__version__", v.get());
}

}  // namespace vz::body
