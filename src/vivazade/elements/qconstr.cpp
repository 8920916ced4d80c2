// QConstr: the quadratic constraint handle.
#include "elements/docs.hpp"
#include "elements/handle.hpp"
#include "module/body.hpp"

namespace vz::body {

// The getAttr and setAttr docs go into the definitions before the builder gets them. Unlike Var
// and SOS, this class has no index property.
bool define_qconstr() {
  using namespace elements;
  member_def(kQConstr, kGetAttrM)->ml_doc = docs::qconstr_getattr;
  member_def(kQConstr, kSetAttrM)->ml_doc = docs::qconstr_setattr;
  ClassBuilder cls("QConstr", docs::qconstr);
  // The members enter the class in the order of these calls.
  cls.method(member_def(kQConstr, kInit))
      .method(member_def(kQConstr, kDir))
      .method(member_def(kQConstr, kCindex))
      .method(member_def(kQConstr, kRepr))
      .property("_typename", typename_def(kQConstr))
      .property("_typeenum", typeenum_def(kQConstr))
      .method(member_def(kQConstr, kGetattr))
      .method(member_def(kQConstr, kSetattr))
      .method(member_def(kQConstr, kGetAttrM))
      .method(member_def(kQConstr, kSetAttrM))
      .method(member_def(kQConstr, kPrefetchAttrM));
  // From here on handle_type(kQConstr) gives the class, which extract_constr tests against.
  return finish_class(kQConstr, cls);
}

}  // namespace vz::body
