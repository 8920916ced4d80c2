"""ctypes access to the installed solver library, for library-level tests."""
import ctypes
import os
import pathlib

import vivazade

LIBS = pathlib.Path(vivazade.__file__).parent / ".libs"
# VRX_TEST_LIBRARY names another build of the library (tools/tsan.sh)
lib = ctypes.CDLL(os.environ.get("VRX_TEST_LIBRARY") or str(LIBS / "libvelrix110.so"))

# The test entry points of testing/velrix_test.h, built only with the
# VIVAZADE_TESTING option (the test venvs of .ci/run turn it on).
TEST_HOOKS = hasattr(lib, "vrx_update_fault_test")
NO_HOOKS = ("the library was built without its test entry points "
            "(pip install -Ccmake.define.VIVAZADE_TESTING=ON builds them)")
