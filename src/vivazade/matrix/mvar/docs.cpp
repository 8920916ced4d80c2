// The help texts of MVar.
#include "matrix/mvar/mvar.hpp"

namespace vz::matrix::docs {

// Holds the help texts that become the docstrings of the MVar class and its members. The class
// text goes to the ClassBuilder in define_mvar; the others are put into the method definitions
// beside the functions they describe, in the indexing and class sources. They are plain constant
// arrays with no code, so a change in what a member accepts or returns has to be repeated here by
// hand.
const char mvar[] =
    "Matrix variable handle, acting as an array of Var objects.\n"
    "\n"
    "  Objects of this class are created by Model.addMVar() or MVar.fromlist().\n"
    "  Its concepts, properties and methods lean on numpy's ndarray: see the\n"
    "  numpy documentation for shape, dimensions and broadcasting.\n";

// The copy has an array of its own, but its cells refer to the same Var objects, so an attribute
// set through either handle concerns the same variables.
const char copy[] =
    "\n    ROUTINE:\n      copy()\n\n"
    "    PURPOSE:\n      Create a copy of this MVar.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      A new MVar over the same Var objects.\n\n"
    "    EXAMPLE:\n      x = model.addMVar(3)\n      y = x.copy()\n    ";

// The nesting is that of numpy's own tolist on the object array, which for zero dimensions returns
// the bare element.
const char tolist[] =
    "\n    ROUTINE:\n      tolist()\n\n"
    "    PURPOSE:\n      Convert this matrix variable into a list of individual Var objects.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      Nested lists of Var objects in the shape of the MVar (the Var\n"
    "      itself for a 0-dimensional MVar).\n\n"
    "    EXAMPLE:\n      x = model.addMVar((2, 2))\n      vars = x.tolist()\n    ";

// The shape comes from numpy's reading of the nesting, and an element that is not a Var raises
// ValueError.
const char fromlist[] =
    "\n    ROUTINE:\n      fromlist(varlist)\n\n"
    "    PURPOSE:\n      Convert a list of Var objects into an MVar.  The shape is inferred\n"
    "      from the nesting: a list of Var objects gives a 1-D MVar, a list of\n"
    "      lists of Var objects a 2-D MVar, and so on.\n\n"
    "    ARGUMENTS:\n      varlist: A (nested) list of Var objects.\n\n"
    "    RETURN VALUE:\n      An MVar object.\n\n"
    "    EXAMPLE:\n      x0 = model.addVar()\n      x1 = model.addVar()\n"
    "      x = MVar.fromlist([x0, x1])\n    ";

const char fromvar[] =
    "\n    ROUTINE:\n      fromvar(var)\n\n"
    "    PURPOSE:\n      Convert a Var object into a 0-dimensional MVar object.\n\n"
    "    ARGUMENTS:\n      var: A Var object.\n\n"
    "    RETURN VALUE:\n      A 0-dimensional MVar object.\n\n"
    "    EXAMPLE:\n      v = model.addVar()\n      x = MVar.fromvar(v)\n    ";

// The ValueError for other sizes is numpy's, from `item` of the underlying array.
const char item[] =
    "\n    ROUTINE:\n      item()\n\n"
    "    PURPOSE:\n      The sole element of an MVar of size 1, as a Var object.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      A Var object.  An MVar of any other size raises a ValueError.\n\n"
    "    EXAMPLE:\n      x = model.addMVar(1)\n      v = x.item()\n    ";

// Numpy's transpose is a view, which is copied, so even the unchanged 1-D case gives a separate
// handle.
const char transpose[] =
    "\n    ROUTINE:\n      transpose()\n\n"
    "    PURPOSE:\n      Create a new MVar by reversing the order of the axes.\n\n"
    "    ARGUMENTS:\n      None.\n\n"
    "    RETURN VALUE:\n      An MVar object.\n\n"
    "    EXAMPLE:\n      x = model.addMVar((2, 3))\n      y = x.transpose()  # shape (3, 2)\n\n"
    "    NOTES:\n      A 1-D MVar simply gives a copy of itself.\n    ";

const char T[] =
    "\n    PROPERTY:\n      T\n\n"
    "    PURPOSE:\n      Same as transpose().\n\n"
    "    EXAMPLE:\n      x = model.addMVar((2, 3))\n      y = x.T  # shape (3, 2)\n    ";

// The lengths may come as one tuple or as separate arguments, as in the example, while `order` is
// accepted by keyword only.
const char reshape[] =
    "\n    ROUTINE:\n      reshape(shape, order='C')\n\n"
    "    PURPOSE:\n      Return a copy of this MVar with the same variables and a new shape.\n\n"
    "    ARGUMENTS:\n      shape: An int or a tuple of ints, compatible with the current\n"
    "        shape.  One length may be -1: it is then inferred.\n"
    "      order: 'C' (C-like) or 'F' (Fortran-like), the order in which the\n"
    "        elements are read and written.\n\n"
    "    RETURN VALUE:\n      An MVar object.\n\n"
    "    EXAMPLE:\n      x = model.addMVar(6)\n      y = x.reshape(2, 3)\n    ";

// For a (3, 3) MVar an offset of 1 gives the two elements (0, 1) and (1, 2).
const char diagonal[] =
    "\n    ROUTINE:\n      diagonal(offset=0, axis1=0, axis2=1)\n\n"
    "    PURPOSE:\n      Create an MVar of the variables on the given diagonal.\n\n"
    "    ARGUMENTS:\n      offset: The diagonal: above 0 above the main diagonal, below 0\n"
    "        below it.\n"
    "      axis1, axis2: The two axes that select the 2-D planes (give them only\n"
    "        for an MVar of more than two dimensions; defaults 0 and 1).\n\n"
    "    RETURN VALUE:\n      An MVar representing the requested diagonal of this MVar.\n\n"
    "    EXAMPLE:\n      x = model.addMVar((3, 3))\n      d = x.diagonal()\n    ";

// These three belong to properties, so they are single phrases without the sections of the method
// texts.
const char shape[] = "The shape of the matrix variable, as a tuple of ints";
const char ndim[] = "The number of dimensions of this matrix variable";
const char size[] = "The number of elements in this matrix variable";

}  // namespace vz::matrix::docs
