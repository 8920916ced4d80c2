// The help texts of MLinExpr.
#include "matrix/mlinexpr/mlinexpr.hpp"

namespace vz::matrix::mledocs {

// Namespace-scope const arrays have internal linkage in C++ unless an earlier declaration makes
// them extern, so other files can link to these texts only through such a declaration. Adjacent
// literals join into one string, which makes the line breaks and indents inside the quotes part of
// the help output.
const char cls[] =
    "Matrix linear expression handle, acting as an array of LinExpr objects.\n"
    "\n"
    "  Objects of this class come from arithmetic on MVar objects, numpy arrays\n"
    "  and scipy.sparse matrices, or from MLinExpr.zeros().  Its concepts lean on\n"
    "  numpy's ndarray: see the numpy documentation for shape, dimensions and\n"
    "  broadcasting.\n";

// The example relies on matching shapes: zeros(3) and the three-element variable x both have shape
// (3,), so the in-place addition fits element by element.
const char zeros[] =
    "\n    ROUTINE:\n      zeros(shape)\n\n"
    "    PURPOSE:\n      Construct an all-zero MLinExpr object of given shape.\n\n"
    "    ARGUMENTS:\n      shape: (int, or tuple of ints):  The requested shape.\n\n"
    "    RETURN VALUE:\n      An MLinExpr object, filled with zeros.\n\n"
    "    EXAMPLE:\n      mle = vp.MLinExpr.zeros(3)\n      x = model.addMVar(3)\n"
    "      mle += 2 * x\n    ";

// The size rule counts elements, not dimensions, so a 0-d expression qualifies.
const char item[] =
    "\n    ROUTINE:\n      item()\n\n"
    "    PURPOSE:\n      For a size-1 MLinExpr, returns a copy of its sole element as a LinExpr\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      A LinExpr object.\n\n"
    "    EXAMPLE:\n      mle[0, 1]         # A 0-D MLinExpr encapsulating one LinExpr object\n"
    "      mle[0, 1].item()  # A copy of the resident LinExpr object\n\n"
    "    NOTE:\n      This method only works for MLinExpr objects of size 1; it raises a\n"
    "      ValueError otherwise.\n    ";

// In the example the copy ends with constant 3.0 in each element, while orig keeps 1.0.
const char copy[] =
    "\n    ROUTINE:\n      copy()\n\n"
    "    PURPOSE:\n      Create a copy of this expression.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    EXAMPLE:\n      orig = 2 * model.addMVar(3) + 1.0\n      copy = orig.copy()\n"
    "      copy += 2.0  # Leaves 'orig' untouched\n    ";

const char getConstant[] =
    "\n    ROUTINE:\n      getConstant()\n\n"
    "    PURPOSE:\n      Return the constant term from this matrix linear expression.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      Constant for expression.\n\n"
    "    EXAMPLE:\n      expr = A @ x + b\n      print(expr.getConstant())  # Prints b\n    ";

// Unlike getConstant, this depends on a current solution, since the variable terms count too.
const char getValue[] =
    "\n    ROUTINE:\n      getValue()\n\n"
    "    PURPOSE:\n      Compute the value of this expression, using the current solution.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      The computed matrix expression value, as a NumPy ndarray.\n\n"
    "    EXAMPLE:\n      expr = A @ x + b\n      print(expr.getValue())\n    ";

const char clear[] =
    "\n    ROUTINE:\n      clear()\n\n"
    "    PURPOSE:\n      Reset this expression to all-zero.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    EXAMPLE:\n      expr = 2 * model.addMVar(3) + 1\n"
    "      expr.clear()  # All three entries are reset to constant 0.0\n    ";

// The three attribute texts belong together: shape (2, 3) means ndim 2 and size 6, and the 0-d
// shape () means ndim 0 and size 1.
const char shape[] = "The shape of the expression, as a tuple of ints";
const char ndim[] = "The number of dimensions of this expression";
const char size[] = "The number of elements in this expression";

}  // namespace vz::matrix::mledocs
