// The help texts of the matrix building members of Model.
#include "matrix/modelling/modelling.hpp"

namespace vz::matrix::modelling::docs {

// A namespace-scope const has internal linkage by default in C++. The extern declarations in
// modelling.hpp give these arrays external linkage, so the include must stay. The text's defaults
// mirror addmvar_m, where an argument left out or None reaches the library as a null array. In the
// example, (4, 2) makes 8 variables and 3 makes a block of shape (3,).
const char addMVar[] =
    "ROUTINE:\n"
    "  addMVar(shape, lb=0.0, ub=VRX.INFINITY, obj=0.0, vtype=VRX.CONTINUOUS, name=\"\")\n\n"
    "PURPOSE:\n"
    "  Add a matrix variable (an MVar of the given shape) to the model.\n\n"
    "ARGUMENTS:\n"
    "  shape: An int, or a tuple of ints: the shape of the matrix variable.\n"
    "  lb, ub, obj, vtype: Lower bounds, upper bounds, objective coefficients and\n"
    "    variable types: scalars, lists or arrays broadcastable to the shape.\n"
    "    Left out, a variable has lower bound 0, an infinite upper bound, objective\n"
    "    coefficient 0 and the continuous type.\n"
    "  name: Either one text, used as the common prefix of indexed names\n"
    "    (name[i,j,...]), or an array of texts of identical shape.  Left out, the\n"
    "    variables have no names.\n\n"
    "RETURN VALUE:\n"
    "  The created MVar object.\n\n"
    "EXAMPLE:\n"
    "  x = model.addMVar((4, 2), vtype=VRX.BINARY)\n"
    "  y = model.addMVar(3, lb=[-1, -2, -1])\n";

// The wording follows the checks in addmconstr_m: x needs one variable per column of A, and sense
// and b one entry per row. In the example A is 2 by 3, so x has 3 variables and b 2 entries, and
// the single sense is spread over both rows.
const char addMConstr[] =
    "ROUTINE:\n"
    "  addMConstr(A, x, sense, b, name=\"\")\n\n"
    "PURPOSE:\n"
    "  Add linear constraints of the form A x = b, except that the sense of each\n"
    "  row comes from the sense argument.\n\n"
    "ARGUMENTS:\n"
    "  A: A numpy ndarray or a scipy sparse matrix: the constraint matrix.\n"
    "  x: An MVar, a list of Var objects, or None for all variables of the model.\n"
    "  sense: A character (one sense for every row) or a one-dimensional numpy\n"
    "    array of senses.\n"
    "  b: A one-dimensional numpy array: the right-hand sides.\n"
    "  name: A string (the prefix of indexed names) or a one-dimensional list of\n"
    "    strings, one per row.\n\n"
    "RETURN VALUE:\n"
    "  An MConstr object holding the new constraints.\n\n"
    "EXAMPLE:\n"
    "  x = model.addMVar(3)\n"
    "  A = np.ones((2, 3))\n"
    "  b = np.ones(2)\n"
    "  model.addMConstr(A, x, VRX.LESS_EQUAL, b)\n";

// Only the first five names of the signature are required. The shape of Q fixes the two vectors:
// its 2 rows pair with the 2 variables of x on the left, its 3 columns with the 3 of y on the
// right. Passing None for c skips the linear part, so xc is then not read.
const char addMQConstr[] =
    "ROUTINE:\n"
    "  addMQConstr(self, Q, c, sense, rhs, xQ_L=None, xQ_R=None, xc=None, name=\"\")\n\n"
    "PURPOSE:\n"
    "  Add a quadratic constraint of the form xQ_L' Q xQ_R + c' xc = rhs, except\n"
    "  that the sense comes from the sense argument.\n\n"
    "ARGUMENTS:\n"
    "  Q: A two-dimensional numpy ndarray or scipy sparse matrix, or None.\n"
    "  c: A one-dimensional numpy ndarray, or None.\n"
    "  sense: The sense, a one-character text.\n"
    "  rhs: The right-hand side, a float.\n"
    "  xQ_L, xQ_R, xc: Each an MVar, a list of Var objects, or None for all\n"
    "    variables of the model.\n"
    "  name: The name of the constraint, a string.\n\n"
    "RETURN VALUE:\n"
    "  The created QConstr object.\n\n"
    "EXAMPLE:\n"
    "  x = model.addMVar(2)\n"
    "  y = model.addMVar(3)\n"
    "  Q = np.ones((2, 3))\n"
    "  model.addMQConstr(Q, None, VRX.LESS_EQUAL, 1.0, x, y)\n";

// The argument rules for Q, c and the three vectors are those of quad_terms and linear_terms,
// shared with addMQConstr, so a change there touches both texts. In the example Q is 2 by 3, which
// fits x (2) on the left and y (3) on the right.
const char setMObjective[] =
    "ROUTINE:\n"
    "  setMObjective(Q, c, constant, xQ_L=None, xQ_R=None, xc=None, sense=None)\n\n"
    "PURPOSE:\n"
    "  Set the model objective to xQ_L' Q xQ_R + c' xc + constant.\n\n"
    "ARGUMENTS:\n"
    "  Q: A numpy or scipy.sparse matrix, or None (no quadratic part).\n"
    "  c: A 1-D numpy array, or None (no linear part).\n"
    "  constant: The constant, a float.\n"
    "  xQ_L, xQ_R, xc: Each an MVar, a list of Var objects, or None.  A 'None'\n"
    "    argument uses all variables in the model.\n"
    "  sense: By default the model's ModelSense attribute decides the sense;\n"
    "    VRX.MINIMIZE or VRX.MAXIMIZE pick a specific sense.\n\n"
    "RETURN VALUE:\n"
    "  None.\n\n"
    "EXAMPLE:\n"
    "  x = model.addMVar(2)\n"
    "  y = model.addMVar(3)\n"
    "  Q = np.ones((2, 3))\n"
    "  model.setMObjective(Q, None, 0.0, x, y)\n";

// The result is sparse, which is why the example calls toarray() before printing: that gives the
// dense form with its zeros written out.
const char getA[] =
    "ROUTINE:\n"
    "  getA()\n\n"
    "PURPOSE:\n"
    "  Retrieve the linear constraint matrix of the model.  scipy must be\n"
    "  installed for this to work.\n\n"
    "RETURN VALUE:\n"
    "  The matrix as a scipy.sparse matrix in CSR format.\n\n"
    "EXAMPLE:\n"
    "  A = model.getA()\n"
    "  print(A.toarray())\n";

}  // namespace vz::matrix::modelling::docs
