/*
 * Builds the Var class out of the shared handle members plus the ones only variables have, such as
 * __hash__ and __numcols__, and hands the built class to other code. define_var() has to run
 * before var_type() is of use, since finish_class() fills the slot that var_type() reads.
 */
#include "elements/var.hpp"

#include "elements/docs.hpp"
#include "elements/handle.hpp"
#include "module/body.hpp"

namespace vz::elements {
PyTypeObject *var_type() { return handle_type(kVar); }
}  // namespace vz::elements

namespace vz::body {

bool define_var() {
  using namespace elements;
  // These definitions are shared objects fetched by kind, so the docs are written into them before
  // the builder takes them.
  member_def(kVar, kGetAttrM)->ml_doc = docs::var_getattr;
  member_def(kVar, kSetAttrM)->ml_doc = docs::var_setattr;
  member_def(kVar, kSameAs)->ml_doc = docs::var_sameas;
  index_def(kVar)->ml_doc = docs::var_index;
  ClassBuilder cls("Var", docs::var);
  cls.method(member_def(kVar, kInit))
      .method(member_def(kVar, kDir))
      .method(var_hash_def())
      .method(member_def(kVar, kCindex))
      .method(var_safename_def())
      .method(member_def(kVar, kRepr))
      .method(numcols_def())
      .property("_typename", typename_def(kVar))
      .property("_typeenum", typeenum_def(kVar))
      .method(member_def(kVar, kGetattr))
      .method(member_def(kVar, kSetattr))
      .method(member_def(kVar, kGetAttrM))
      .method(member_def(kVar, kSetAttrM))
      .method(member_def(kVar, kPrefetchAttrM))
      .property("index", index_def(kVar))
      .method(member_def(kVar, kSameAs));
  return finish_class(kVar, cls);
}

}  // namespace vz::body
