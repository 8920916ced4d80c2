/*
 * Holds the help text that define_vrx gives the VRX class, a hand-written guide separate from the
 * tables that set the values.
 */
#include "module/constdocs.hpp"

namespace vz::docs {

extern const char vrx[] = R"doc(
  Velrix constants.  Constants defined in this class are as follows:

    Basis status (e.g., var.vBasis == VRX.BASIC):

      BASIC: Variable is basic
      NONBASIC_LOWER: Variable is non-basic at lower bound
      NONBASIC_UPPER: Variable is non-basic at upper bound
      SUPERBASIC: Variable is superbasic

    Constraint sense (e.g., constr.sense = VRX.LESS_EQUAL):

      LESS_EQUAL, GREATER_EQUAL, EQUAL

    Variable types (e.g., var.vType = VRX.INTEGER):

      CONTINUOUS, BINARY, INTEGER, SEMICONT, SEMIINT

    SOS types:

      SOS_TYPE1, SOS_TYPE2

    General constraint types:

      GENCONSTR_MAX, GENCONSTR_MIN, GENCONSTR_ABS, GENCONSTR_AND, GENCONSTR_OR,
      GENCONSTR_NORM, GENCONSTR_INDICATOR, GENCONSTR_PWL, GENCONSTR_POLY,
      GENCONSTR_EXP, GENCONSTR_EXPA, GENCONSTR_LOG, GENCONSTR_LOGA,
      GENCONSTR_POW, GENCONSTR_SIN, GENCONSTR_COS, GENCONSTR_TAN

  The VRX class also includes definitions for attributes (VRX.attr),
  errors (VRX.error), parameters (VRX.param), status codes (VRX.status),
  and callbacks (VRX.callback).  You can ask for help on any of these
  (e.g., "help(VRX.attr)").
  )doc";

}  // namespace vz::docs
