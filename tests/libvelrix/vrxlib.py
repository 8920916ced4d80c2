"""ctypes access to the installed solver library, for library-level tests."""
import ctypes
import pathlib

import vivazade

LIBS = pathlib.Path(vivazade.__file__).parent / ".libs"
lib = ctypes.CDLL(str(LIBS / "libvelrix110.so"))
