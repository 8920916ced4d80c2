"""Helpers of the matrix tests."""
import numpy as np


def handles(x):
    """The Var objects of an MVar in C order."""
    return list(np.asarray(x._vararr, dtype=object).ravel())
