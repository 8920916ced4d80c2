// GenConstr: the general constraint handle.
#include "elements/docs.hpp"
#include "elements/handle.hpp"
#include "module/body.hpp"

namespace vz::body {

bool define_genconstr() {
  using namespace elements;
  member_def(kGenConstr, kGetAttrM)->ml_doc = docs::genconstr_getattr;
  member_def(kGenConstr, kSetAttrM)->ml_doc = docs::genconstr_setattr;
  ClassBuilder cls("GenConstr", docs::genconstr);
  cls.method(member_def(kGenConstr, kInit))
      .method(member_def(kGenConstr, kDir))
      .method(member_def(kGenConstr, kCindex))
      .method(member_def(kGenConstr, kRepr))
      .property("_typename", typename_def(kGenConstr))
      .property("_typeenum", typeenum_def(kGenConstr))
      .method(member_def(kGenConstr, kGetattr))
      .method(member_def(kGenConstr, kSetattr))
      .method(member_def(kGenConstr, kGetAttrM))
      .method(member_def(kGenConstr, kSetAttrM))
      .method(member_def(kGenConstr, kPrefetchAttrM));
  return finish_class(kGenConstr, cls);
}

}  // namespace vz::body
