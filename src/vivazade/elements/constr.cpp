// Constr: the linear constraint handle.
#include "elements/docs.hpp"
#include "elements/handle.hpp"
#include "module/body.hpp"

namespace vz::body {

// Builds the Constr class from method definitions looked up by the kConstr key, and returns
// whatever finish_class reports.
bool define_constr() {
  using namespace elements;
  // The docstrings go into the definitions themselves, before the chain below hands those
  // definitions to the builder.
  member_def(kConstr, kGetAttrM)->ml_doc = docs::constr_getattr;
  member_def(kConstr, kSetAttrM)->ml_doc = docs::constr_setattr;
  member_def(kConstr, kSameAs)->ml_doc = docs::constr_sameas;
  index_def(kConstr)->ml_doc = docs::constr_index;
  ClassBuilder cls("Constr", docs::constr);
  // kGetattr and kGetAttrM are separate entries, as are kSetattr and kSetAttrM, so both of each
  // pair must be registered.
  cls.method(member_def(kConstr, kInit))
      .method(member_def(kConstr, kDir))
      .method(member_def(kConstr, kCindex))
      .method(member_def(kConstr, kRepr))
      .method(numrows_def())
      .property("_typename", typename_def(kConstr))
      .property("_typeenum", typeenum_def(kConstr))
      .method(member_def(kConstr, kGetattr))
      .method(member_def(kConstr, kSetattr))
      .method(member_def(kConstr, kGetAttrM))
      .method(member_def(kConstr, kSetAttrM))
      .method(member_def(kConstr, kPrefetchAttrM))
      .property("index", index_def(kConstr))
      .method(member_def(kConstr, kSameAs));
  // No earlier step's result is checked here, so this is the function's only success or failure
  // signal.
  return finish_class(kConstr, cls);
}

}  // namespace vz::body
