// The help texts of MQuadExpr.
#include "matrix/mquadexpr/mquadexpr.hpp"

namespace vz::matrix::mqedocs {

// Holds the help texts as character arrays that the method tables refer to, such as mqedocs::zeros
// and mqedocs::copy. The header has to declare them extern, since a const array at namespace scope
// is otherwise local to its source file. Line breaks and leading blanks are part of the string
// that Python receives.
const char cls[] =
    "\n"
    "    Matrix quadratic expression handle, acting as an array of QuadExpr objects.\n"
    "    You create such objects through operations with MVar and MLinExpr objects\n"
    "    (add, multipliy, matrix multiply, etc.).  You can create an all-zero\n"
    "    expression using the MQuadExpr.zeros function.\n"
    "\n"
    "    Many concepts, properties and methods of the MQuadxpr class lean on\n"
    "    equivalents in NumPy's ndarray class.  For explanations of concepts like\n"
    "    shape, dimensions, or broadcasting, we refer you to the NumPy documentation.\n"
    "    ";

// The shape may be an int or a tuple because zeros_m passes it through normal_shape first.
const char zeros[] =
    "\n        ROUTINE:\n          zeros(shape)\n\n"
    "        PURPOSE:\n          Construct an all-zero MQuadExpr object of given shape.\n\n"
    "        ARGUMENTS:\n          shape: (int, or tuple of ints):  The requested shape.\n\n"
    "        RETURN VALUE:\n          An MQuadExpr object, filled with zeros.\n\n"
    "        EXAMPLE:\n          mqe = vp.MQuadExpr.zeros(3)\n          x = model.addMVar(3)\n"
    "          mqe += 2 * x * x\n        ";

// In the example the 2 x 2 expression has size 4 and would raise ValueError, while mqe[0, 1] has
// shape () and size 1.
const char item[] =
    "\n        ROUTINE:\n          item()\n\n"
    "        PURPOSE:\n"
    "          For a size-1 MQuadExpr, returns a copy of its sole element as a\n"
    "          QuadExpr object.\n\n"
    "        ARGUMENTS:\n          None.\n\n"
    "        EXAMPLE:\n          mqe = 2 * model.addMVar((2, 2))**2 + 1\n"
    "          mqe_sub = mqe[0, 1]  # A 0-D MQuadExpr encapsulating one QuadExpr object\n"
    "          mqe_le = mqe[0, 1].item()  # A copy of the resident QuadExpr object\n\n"
    "        NOTES:\n"
    "          This method only works for MQuadExpr of size 1.  Calling this\n"
    "          method on an MQuadExpr of a different size will raise a ValueError.\n"
    "        ";

// The example leaves 'orig' alone because += adds the 2.0 to the copy's own linear part.
const char copy[] =
    "\n        ROUTINE:\n          copy()\n\n"
    "        PURPOSE:\n          Create a copy of this expression.\n\n"
    "        ARGUMENTS:\n          None.\n\n"
    "        EXAMPLE:\n          orig = 2 * model.addMVar(3)**2 + 1.0\n"
    "          copy = orig.copy()\n          copy += 2.0  # Leaves 'orig' untouched\n"
    "        ";

// For an expression of shape (2, 3) the three values are (2, 3), 2 and 6.
const char shape[] = "The shape of the expression, as a tuple of ints";
const char ndim[] = "The number of dimensions of this expression";
const char size[] = "The number of elements in this expression";

}  // namespace vz::matrix::mqedocs
