"""ctypes access to the installed solver library, for library-level tests."""
import ctypes
import os
import pathlib

import vivazade

LIBS = pathlib.Path(vivazade.__file__).parent / ".libs"
# VRX_TEST_LIBRARY names another build of the library (tools/tsan.sh)
lib = ctypes.CDLL(os.environ.get("VRX_TEST_LIBRARY") or str(LIBS / "libvelrix110.so"))
