"""The printed form of MLinExpr: header with shape and state marker, numpy's
rendering of the elements with the dtype note cut off, printing options
restored, self's state kept."""
import numpy as np
import pytest
import scipy.sparse as sp
import vivazade as vz

from mlelib import mvar

M = vz.MLinExpr


def test_zero_expression_in_both_states():
    e = M.zeros(2)
    assert repr(e) == "<MLinExpr (2,) >\narray([ 0.0,  0.0])"
    assert e._is_compact
    e[0:1]
    assert str(e) == "<MLinExpr (2,)>\narray([ 0.0,  0.0])"


def test_markers_of_the_compact_states(model):
    m = model()
    x, xv = mvar(m, (2,))
    one = M(matmulparts=[(sp.csr_matrix(np.array([[1.0, 0.0], [0.0, 2.0]])), x)],
            b=np.array([0.0, 1.0]))
    assert repr(one) == "<MLinExpr (2,)  >\narray([ x0,  1.0 + 2.0 x1])"
    assert one._is_compact and len(one._matmulparts) == 1
    two = M(matmulparts=list(one._matmulparts) * 2, b=np.zeros(2))
    assert repr(two) == "<MLinExpr (2,)   >\narray([ x0 + x0,  2.0 x1 + 2.0 x1])"
    assert two._is_compact


def test_zero_d_and_empty():
    assert repr(M._zeros_full(())) == "<MLinExpr ()>\narray( 0.0)"
    assert repr(M._zeros_full((0,))) == "<MLinExpr (0,)>\narray([])"
    assert repr(M.zeros((0, 3))).splitlines()[1] == "array([], shape=(0, 3))"


def test_large_expression_is_summarised():
    text = repr(M._zeros_full((2000,)))
    assert "..." in text and "dtype" not in text and text.endswith(")")


class Loud:
    def __str__(self):
        raise RuntimeError("no text")


def test_printoptions_restored_after_an_error():
    before = np.get_printoptions()
    e = M(np.array([Loud()], dtype=object))
    with pytest.raises(RuntimeError, match="no text"):
        repr(e)
    assert np.get_printoptions() == before
