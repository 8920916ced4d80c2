// The attribute table: every name of attrnames.def with its value type,
// object type and settable flag.  Ids are the positions in attrnames.def.
#pragma once

namespace vrx {

enum AttrId : int {
#define VRX_ATTR(N) kA_##N,
#include "solverapi/attrnames.def"
#undef VRX_ATTR
  kAttrCount
};

// Value types.
enum : int { kChar = 0, kInt = 1, kDbl = 2, kStr = 3 };
// Object types.
enum : int {
  kModel = 0, kVar = 1, kConstr = 2, kSos = 3, kQConstr = 4, kGen = 5,
  kBatch = 6
};

// How a value is held.
enum class AttrSource : unsigned char {
  kUnset,     // not classified (never in a finished table)
  kCore,      // a field of the store, read and written by code of its own
  kComputed,  // derived from the store on read; read-only
  kStored,    // a settable value kept in the element's Extras
  kSolution,  // filled by a solve; "data not available" before one
  kSolOrSet,  // settable start information, or filled by a solve
};

struct AttrMeta {
  int vtype = -1;
  int otype = -1;
  bool settable = false;
  AttrSource source = AttrSource::kUnset;
  double ddef = 0.0;  // default of a stored double
  int idef = 0;       // default of a stored int
};

int attr_count();
const char *attr_name(int id);      // stable pointer
const AttrMeta &attr_meta(int id);
int attr_find(const char *name);    // case-insensitive; -1 when unknown

}  // namespace vrx
