// The attribute primitives: reading and writing solver attributes of a
// model or of its elements, one value at a time or as one list call.  The
// module functions _getattrinfo, _getattr, _gettypedattrlist, _geterrormsg,
// _setattr, _settypedattrlist and _prefetchattr are thin wrappers of these.
#pragma once

#include "solverapi/velrix_c.h"
#include "toolkit/ref.hpp"

namespace vz::attr {

// An attribute name encoded for the solver (through _stringtobytes).
struct Name {
  Ref holder;
  const char *text = nullptr;
};
bool encode(PyObject *text, Name &out);

// The attribute information (value type, object type, settable) of
// `attrname` for `obj`, through the module's _getattrinfo.
bool info(PyObject *obj, PyObject *attrname, int out[3]);

// _getattr / _setattr / _prefetchattr.
PyObject *get(PyObject *obj, PyObject *attrname);
bool set(PyObject *obj, PyObject *attrname, PyObject *value);
bool prefetch(PyObject *obj, PyObject *attrname);
// _gettypedattrlist / _settypedattrlist.
PyObject *get_list(PyObject *obj, PyObject *attrname, PyObject *vtype, PyObject *inputlist);
bool set_list(PyObject *obj, PyObject *attrname, PyObject *vtype, PyObject *indlist,
              PyObject *newval);
// The list read of _gettypedattrlist over indices already converted, and
// with a value type code (outside 0 to 3 refused).
PyObject *get_list_at(PyObject *obj, PyObject *attrname, int vtype, const int *indices,
                      Py_ssize_t n);
bool set_list_at(PyObject *obj, PyObject *attrname, int vtype, const int *indices,
                 Py_ssize_t n, PyObject *newval);
// The same list calls for integer (1) and double (2) attributes over C
// arrays: `values` holds n ints or n doubles.  A read maps the library's
// infinities as get_list_at does; a write sends the values as they are
// (doubles already mapped with map_infinities).  Errors as get_list_at and
// set_list_at raise them.
bool read_numbers_at(PyObject *obj, PyObject *attrname, int vtype, const int *indices,
                     Py_ssize_t n, void *values);
bool write_numbers_at(PyObject *obj, PyObject *attrname, int vtype, const int *indices,
                      Py_ssize_t n, const void *values);
// The same list reads for character (0) and string (3) attributes: the
// character codes (each byte as its code point, as get_list_at makes its
// one-character texts), and the texts stored into n object cells in place
// of what they held.
bool read_chars_at(PyObject *obj, PyObject *attrname, const int *indices, Py_ssize_t n,
                   Py_UCS4 *values);
bool read_texts_at(PyObject *obj, PyObject *attrname, const int *indices, Py_ssize_t n,
                   PyObject **cells);
// The double rule of writes: one value (float infinities become
// +-VRX.INFINITY, anything else the interpreter's float conversion), and the
// same for n doubles already converted, in place.
bool write_double(PyObject *v, double *out);
bool map_infinities(double *values, Py_ssize_t n);
// _geterrormsg.
PyObject *errormsg(PyObject *obj);

// Raises AttributeError(_geterrormsg(obj)); returns nullptr.
PyObject *raise_solver_text(PyObject *obj);
// The "'vivazade.{typename}' object has no attribute '{attrname}'" error.
PyObject *raise_no_attribute(PyObject *obj, PyObject *attrname);

// The list of attribute names of object type `type` (_attrlist).
PyObject *names_of(PyObject *cmodel, PyObject *type);
// dir() of an object with solver attributes: the sorted union of dir() of
// its class, the keys of its instance dictionary and, with `cmodel` given,
// _attrlist(cmodel, type) (the global as it is now).
PyObject *dir_listing(PyObject *obj, PyObject *cmodel, int type);

// _isscalar: float(value) succeeds (1) or fails with an ordinary error (0);
// -1 with any other error set (a MemoryError, a KeyboardInterrupt).
int is_scalar(PyObject *value);

// The index state and solver index of a handle: obj.__cindex__() as a
// 32-bit integer (read directly for the exact handle classes).
bool cindex(PyObject *obj, int *out);

// The character code of a one-character text (low eight bits), the byte of
// a one-byte bytes or bytearray; the texts of the interpreter's character
// conversion otherwise.
bool one_char(PyObject *o, char *out);

// The name given to __setattr__ of a handle or the model: a non-empty text,
// else the interpreter's TypeError (not a text) or IndexError (empty).
bool settable_name(PyObject *name);

}  // namespace vz::attr
