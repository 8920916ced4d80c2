// The general-constraint members of Model and the general expressions, in
// their place in the module body (after Model).
#include "genconstr/frame.hpp"
#include "module/body.hpp"
#include "toolkit/module.hpp"

namespace vz::body {

bool define_genexpr() {
  Ref model = global("Model");
  if (!model) return false;
  using namespace vz::genconstr;
  return add_builder_methods(model.get()) && add_function_builder_methods(model.get()) &&
         add_indicator_methods(model.get()) &&
         add_indicator_nd_methods(model.get()) && add_query_methods(model.get()) &&
         add_function_query_methods(model.get()) && define_general_expressions();
}

}  // namespace vz::body
