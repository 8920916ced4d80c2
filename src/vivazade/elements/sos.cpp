// SOS: the SOS constraint handle.
#include "elements/docs.hpp"
#include "elements/handle.hpp"
#include "module/body.hpp"

namespace vz::body {

// The same steps as for QConstr, with one more property, index, which also needs its doc set
// first.
bool define_sos() {
  using namespace elements;
  member_def(kSOS, kGetAttrM)->ml_doc = docs::sos_getattr;
  member_def(kSOS, kSetAttrM)->ml_doc = docs::sos_setattr;
  // The definition is fetched by kind, so this doc belongs to the SOS getter.
  index_def(kSOS)->ml_doc = docs::sos_index;
  ClassBuilder cls("SOS", docs::sos);
  cls.method(member_def(kSOS, kInit))
      .method(member_def(kSOS, kDir))
      .method(member_def(kSOS, kCindex))
      .method(member_def(kSOS, kRepr))
      .property("_typename", typename_def(kSOS))
      .property("_typeenum", typeenum_def(kSOS))
      .method(member_def(kSOS, kGetattr))
      .method(member_def(kSOS, kSetattr))
      .method(member_def(kSOS, kGetAttrM))
      .method(member_def(kSOS, kSetAttrM))
      .method(member_def(kSOS, kPrefetchAttrM))
      .property("index", index_def(kSOS));
  // Binds the global SOS and fills the slot exact_kind compares with.
  return finish_class(kSOS, cls);
}

}  // namespace vz::body
