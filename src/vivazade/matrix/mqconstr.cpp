// The MQConstr class, built in its start-up row from the members the matrix
// constraint handles share.
#include "matrix/mconstr.hpp"
#include "module/body.hpp"

namespace vz::body {

// Chains the member entries shared by the matrix constraint handles onto one ClassBuilder and
// returns what keep reports for the built class.
bool define_mqconstr() {
  using namespace vz::matrix::mc;
  // The same F goes to each def call and to keep, so all members belong to one handle kind.
  constexpr int F = kMQConstr;
  ClassBuilder cls("MQConstr", docs::mqconstr);
  // kGetattr and kGetAttr differ only in letter case and are separate entries.
  cls.method(def(F, kInit))
      .method(def(F, kDir))
      .method(def(F, kRepr))
      .method(def(F, kGetitem))
      .method(def(F, kGetattr))
      .method(def(F, kSetattr))
      .method(def(F, kItem))
      .method(def(F, kIdxarr))
      .method(def(F, kCount))
      .method(def(F, kTolist))
      .classmethod(def(F, kFromlist))
      .method(def(F, kGetAttr))
      .method(def(F, kSetAttr))
      .method(def(F, kPrefetchAttr))
      .property("shape", def(F, kShape))
      .property("size", def(F, kSize))
      .property("ndim", def(F, kNdim))
      .property("_typename", def(F, kTypename))
      .property("_typeenum", def(F, kTypeenum));
  return keep(F, cls.build());
}

}  // namespace vz::body
