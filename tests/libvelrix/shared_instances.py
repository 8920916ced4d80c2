"""HiGHS's check instances (`shared/instances` beside the checkout, or the
folder VIVAZADE_INSTANCES names), for the tests that read them."""
import os
from pathlib import Path

import pytest
import vivazade as vz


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


# 16 rows of klein1 (x0..x12 >= 0, no objective), each {column: coefficient}
# >= its side: infeasible, and hard for HiGHS's dual simplex, whose path on it
# moved with its output setting.
KLEIN1_CUT = [
    ({1: 3, 9: -1}, 0), ({0: -10, 2: -300, 4: 4, 5: 98, 6: -98, 7: 100, 8: -1}, 0),
    ({0: -5, 2: 198, 4: 5, 5: -200, 6: 200, 7: -198}, 0), ({6: 9, 8: -3, 10: -6}, 0),
    ({9: 2, 10: 1, 11: -1}, 0), ({5: -3, 6: 3, 7: -3, 9: -10, 10: -5, 11: 5}, 0),
    ({0: 9, 2: 9, 4: -12, 7: -12, 8: 4, 11: 6}, 0), ({0: -6, 4: 9, 5: -9, 6: -6, 8: 3, 10: 2}, 0),
    ({1: -10, 2: 2}, 0), ({2: -198, 5: 600, 6: -600, 7: 594, 12: -2}, 0), ({5: -4, 6: 2}, 0),
    ({0: 3, 4: -12, 7: -3, 8: 1, 11: 9, 12: 3}, 0), ({4: 1, 5: -1}, 0),
    ({0: -3, 4: 13, 5: -4, 6: 2, 10: -8, 12: -3}, 0), ({3: 1}, 8), ({3: -6, 9: 1}, -27),
]


def klein1_cut(m):
    """Builds KLEIN1_CUT into the model m."""
    x = [m.addVar() for _ in range(13)]
    for row, side in KLEIN1_CUT:
        m.addConstr(vz.quicksum(a * x[j] for j, a in row.items()) >= side)
