"""HiGHS's check instances (`shared/instances` beside the checkout, or the
folder VIVAZADE_INSTANCES names), for the tests that read them."""
import os
from pathlib import Path

import pytest


def instances_dir():
    """The folder holding the instances, or None where they are not here."""
    for root in (os.environ.get("VIVAZADE_INSTANCES"), Path(__file__).resolve().parents[3] / "shared" / "instances",
                 "/work/shared/instances"):
        if root and (Path(root) / "25fv47.mps.gz").exists():
            return Path(root)
    return None


def instance(name):
    """The path of one instance, as a string."""
    return str(instances_dir() / name)


needs_instances = pytest.mark.skipif(instances_dir() is None, reason="the shared test instances are not here")
