// The MConstr class, built in its start-up row from the members the matrix
// constraint handles share.
#include "matrix/mconstr/mconstr.hpp"
#include "module/body.hpp"

namespace vz::body {

bool define_mconstr() {
  using namespace vz::matrix::mc;
  return define_linear_like(kMConstr, docs::mconstr);
}

}  // namespace vz::body
