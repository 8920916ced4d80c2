// The MGenConstr class, built in its start-up row from the members the
// matrix constraint handles share (no count method, no prefetchAttr).
#include "matrix/mconstr/mconstr.hpp"
#include "module/body.hpp"

namespace vz::body {

bool define_mgenconstr() {
  using namespace vz::matrix::mc;
  constexpr int F = kMGenConstr;
  ClassBuilder cls("MGenConstr", nullptr);
  cls.method(def(F, kInit))
      .method(def(F, kDir))
      .method(def(F, kRepr))
      .property("shape", def(F, kShape))
      .property("size", def(F, kSize))
      .property("ndim", def(F, kNdim))
      .method(def(F, kItem))
      .method(def(F, kTolist))
      .classmethod(def(F, kFromlist))
      .property("_typename", def(F, kTypename))
      .property("_typeenum", def(F, kTypeenum))
      .method(def(F, kGetitem))
      .method(def(F, kIdxarr))
      .method(def(F, kGetAttr))
      .method(def(F, kSetAttr))
      .method(def(F, kGetattr))
      .method(def(F, kSetattr));
  return keep(F, cls.build());
}

}  // namespace vz::body
