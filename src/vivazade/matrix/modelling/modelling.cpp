// The matrix building members of Model, added in their start-up row after
// the class is built (the files listed in modelling.hpp).
#include "matrix/modelling/modelling.hpp"
#include "module/body.hpp"
#include "toolkit/classbuilder.hpp"
#include "toolkit/module.hpp"

namespace vz::matrix::modelling {

bool add_members(PyObject *model_class) {
  // _nd_indexed_names is a static method: stored as the class's own.
  sign("Model", names_def());
  Ref fn = make_function(names_def());
  Ref st = fn ? Ref(PyStaticMethod_New(fn.get())) : Ref();
  if (!st || PyObject_SetAttrString(model_class, "_nd_indexed_names", st.get()) < 0) return false;
  return add_methods(model_class, {createx_def(), addmvar_def(), addmconstr_def(),
                                   addmqconstr_def(), setmobjective_def(), v811_def(), geta_def(),
                                   getq_def(), addnd_def(), addndq_def()});
}

}  // namespace vz::matrix::modelling

namespace vz::body {

bool define_model_matrix() {
  Ref model = global("Model");
  return model && matrix::modelling::add_members(model.get());
}

}  // namespace vz::body
