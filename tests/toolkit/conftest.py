import importlib.machinery
import importlib.util
import pathlib
import sys

import pytest
import vivazade


def load_probe():
    libs = pathlib.Path(vivazade.__file__).parent / ".libs"
    path = next(libs.glob("_toolkit_probe.*.so"), None)
    if path is None:
        pytest.skip("the toolkit probe is built only with -Ccmake.define.VIVAZADE_TESTING=ON")
    loader = importlib.machinery.ExtensionFileLoader("_toolkit_probe", str(path))
    spec = importlib.util.spec_from_file_location("_toolkit_probe", path, loader=loader)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    sys.modules["_toolkit_probe"] = module  # pickle finds the class by its module
    return module


@pytest.fixture(scope="session")
def probe():
    return load_probe()
