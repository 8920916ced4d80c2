// The matrix constraint handles MConstr, MQConstr and MGenConstr: arrays of
// Constr, QConstr or GenConstr handles.  Each instance keeps two fields in
// its instance dictionary: the array field (`_constrarr`, for MQConstr
// `_qconstrarr`; the array it was given, never copied) and `_cmodel` (the
// first element's model capsule, read once; None when empty).
// shared.cpp holds the members the three share, attr.cpp their
// attribute access; mconstr.cpp, mqconstr.cpp and mgenconstr.cpp build each
// class in its start-up row.
#pragma once

#include "toolkit/classbuilder.hpp"
#include "toolkit/ref.hpp"

namespace vz::matrix::mc {

enum Member { kMConstr = 0, kMQConstr, kMGenConstr, kMembers };

struct Family {
  const char *name;        // class name and _typename
  int kind;                // element kind (elements::Kind)
  const char *field;       // the array field
  const char *arg;         // constructor argument
  const char *list_arg;    // fromlist argument
  const char *count_name;  // the count method, null for none
  const char *count_attr;  // its solver attribute
  const char *get_wrong;   // wrong object type texts of getAttr and setAttr
  const char *set_wrong;
};
const Family &family(int f);

// The class built at start-up (borrowed; null before its row).
PyTypeObject *built(int f);
// A new handle of family f over the object array `arr` (its constructor).
Ref make(int f, PyObject *arr);

// The two fields, read from the instance alone (never routed to getAttr):
// AttributeError when the instance lacks one of them.
struct Fields {
  Ref arr, cmodel;
};
bool fields_of(int f, PyObject *self, Fields &out);

// The index states of the elements, into a new int32 array of the handle's
// shape, and as C values.
bool states_of(int f, const Fields &fl, Ref &out, int **p, Py_ssize_t *n);

// The batched attribute operations (attr.cpp).
PyObject *get_attr(int f, PyObject *self, PyObject *attrname);
bool set_attr(int f, PyObject *self, PyObject *attrname, PyObject *value);
bool prefetch_attr(int f, PyObject *self, PyObject *attrname);

// The members, by family and name; each class file adds them in its order.
enum Which {
  kInit, kDir, kRepr, kGetitem, kGetattr, kSetattr, kItem, kIdxarr, kCount, kTolist,
  kFromlist, kGetAttr, kSetAttr, kPrefetchAttr, kShape, kSize, kNdim, kTypename, kTypeenum,
  kWhich
};
PyMethodDef *def(int f, int which);

// Binds the class built in family f's row and keeps it; false on error.
bool keep(int f, Ref cls);
// Builds MConstr or MQConstr (members in the same order, count method and
// prefetchAttr included) and keeps it.
bool define_linear_like(int f, const char *doc);

namespace docs {
extern const char mconstr[], mqconstr[], tolist[], fromlist_c[], fromlist_q[], fromlist_g[],
    shape[], size[], ndim[], item_g[], getAttr_c[], getAttr_q[], getAttr_g[], setAttr_c[],
    setAttr_q[], setAttr_g[];
}

}  // namespace vz::matrix::mc
