"""Every model entry point of the header, called with a null and with a freed
model, answers with an error code and touches nothing."""
import ctypes
import pathlib
import re

import pytest

from storelib import INVALID_ARGUMENT, NULL_ARGUMENT, lib, new_env, new_model
from vrxlib import LIBS

# A handle of its own: these calls have no prototypes and must not change the
# ones the shared module declared.
raw = ctypes.CDLL(str(LIBS / "libvelrix110.so"))

HEADER = pathlib.Path(__file__).parents[2] / "src/libvelrix/solverapi/velrix_c.h"
SECTION = HEADER.read_text().split("the model store", 1)[1]
DECLS = re.findall(r"VRX_API\s+([\w\s\*]+?)\s*\b(VRX\w+)\(([^)]*)\);", SECTION)

# Answers that are not error codes, by design (see the header).
SPECIAL = {"VRXgetnumattributes": (180, 0), "VRXisattravailable": (0, 0),
           "VRXismodelfile": (0, 0), "VRXisattrfile": (0, 0),
           "VRXgetnumbatchattributes": (0, 0)}


def arg_value(decl):
    decl = decl.strip()
    if "*" in decl:
        return ctypes.c_void_p(None)
    if decl.startswith("double"):
        return ctypes.c_double(0.0)
    if decl.startswith("char"):
        return ctypes.c_char(b"C")
    return ctypes.c_int(0)


def call(name, params, model):
    fn = getattr(raw, name)
    args = [arg_value(p) for p in params.split(",")]
    args[0] = ctypes.c_void_p(model.value if model else None)
    return fn(*args)


def test_every_declaration_of_the_section_is_covered():
    assert len(DECLS) == SECTION.count("VRX_API")


@pytest.mark.parametrize("ret,name,params", [d for d in DECLS if d[0].strip() == "int"],
                         ids=[d[1] for d in DECLS if d[0].strip() == "int"])
def test_null_and_freed_models(ret, name, params):
    env = new_env()
    freed = new_model(env)
    lib.VRXfreemodel(freed)
    null_answer, freed_answer = SPECIAL.get(name, (NULL_ARGUMENT, INVALID_ARGUMENT))
    if not params.strip().startswith("VRXmodel"):  # VRXnewmodel, VRXclean2/3
        freed_answer = None
    assert call(name, params, None) == null_answer
    if freed_answer is not None:
        assert call(name, params, freed) == freed_answer
    lib.VRXfreeenv(env)
