"""tools/check_layers.py on small source trees: the matrix subfolders are
layers among themselves, and every matrix file sits in one of them."""
import importlib.util
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def checker():
    spec = importlib.util.spec_from_file_location("check_layers", ROOT / "tools" / "check_layers.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


def tree(tmp_path, files):
    for rel, text in files.items():
        p = tmp_path / "src" / "vivazade" / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    (tmp_path / "src" / "libvelrix").mkdir(parents=True, exist_ok=True)
    return tmp_path


@pytest.mark.parametrize("files, want", [
    # downward and sideways includes are fine
    ({"matrix/modelling/a.cpp": '#include "matrix/mvar/mvar.hpp"\n#include "matrix/modelling/b.hpp"\n'
                            '#include "model/x.hpp"\n'}, []),
    # a lower subfolder including a higher one
    ({"matrix/mvar/a.cpp": '#include "matrix/mlinexpr/mlinexpr.hpp"\n'},
     ["src/vivazade/matrix/mvar/a.cpp:1: matrix/mvar/ includes matrix/mlinexpr/, a sublayer above it"]),
    ({"matrix/core/a.hpp": '#include "toolkit/ref.hpp"\n#include "matrix/modelling/modelling.hpp"\n'},
     ["src/vivazade/matrix/core/a.hpp:2: matrix/core/ includes matrix/modelling/, a sublayer above it"]),
    # a file outside the subfolders, and an include of one
    ({"matrix/loose.cpp": ""},
     ["src/vivazade/matrix/loose.cpp: not in a sublayer of matrix/ "
      "(core, mvar, mconstr, mlinexpr, mquadexpr, mixed, modelling)"]),
    ({"matrix/mixed/a.cpp": '#include "matrix/loose.hpp"\n'},
     ["src/vivazade/matrix/mixed/a.cpp:1: includes matrix/, no sublayer of matrix/"]),
    # the folder order itself still holds
    ({"model/a.cpp": '#include "matrix/core/arrays.hpp"\n'},
     ["src/vivazade/model/a.cpp:1: model/ includes matrix/, a layer above it"]),
])
def test_breaches(checker, tmp_path, files, want):
    assert list(checker.breaches(tree(tmp_path, files))) == want


@pytest.mark.parametrize("files, want", [
    # the ordered folders of solve/: downward, and to its other folders
    ({"solve/quadratic/a.cpp": '#include "solve/interior/b.hpp"\n#include "solve/qrows/c.hpp"\n',
      "solve/interior/a.cpp": '#include "solve/qrows/c.hpp"\n#include "solve/conic/d.hpp"\n',
      "solve/conic/a.cpp": '#include "solve/engine.hpp"\n'}, []),
    # upward: the classified rows or the method including the outer approximation
    ({"solve/interior/a.cpp": '#include "solve/quadratic/b.hpp"\n'},
     ["src/libvelrix/solve/interior/a.cpp:1: solve/interior/ includes solve/quadratic/, a folder above it"]),
    ({"solve/qrows/a.hpp": '#include "solve/interior/b.hpp"\n'},
     ["src/libvelrix/solve/qrows/a.hpp:1: solve/qrows/ includes solve/interior/, a folder above it"]),
])
def test_ordered_folders_of_the_library(checker, tmp_path, files, want):
    for rel, text in files.items():
        p = tmp_path / "src" / "libvelrix" / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_text(text)
    (tmp_path / "src" / "vivazade").mkdir(parents=True, exist_ok=True)
    assert list(checker.breaches(tmp_path)) == want


def test_the_repository_keeps_its_order(checker):
    assert list(checker.breaches(ROOT)) == []


@pytest.mark.parametrize("doc, want", [
    # a path written from any folder down holds while a file ends with it
    ("`matrix/core/a.cpp`, `core/a.cpp`, `a.cpp` and `matrix/core/`", []),
    # store run-time names are no repository paths
    ("the worker writes `solution.json` into `jobs/<id>/`", []),
    ("see (matrix/core/b.cpp) and `model/construct/`",
     ["docs/ARCHITECTURE.md:1: names matrix/core/b.cpp, which the tree does not hold",
      "docs/ARCHITECTURE.md:1: names folder model/construct/, which the tree does not hold"]),
    # a folder named in prose, with no backquotes or no closing slash
    ("the readers in model/files/ and `matrix/build`, beside model/life",
     ["docs/ARCHITECTURE.md:1: names folder model/files/, which the tree does not hold",
      "docs/ARCHITECTURE.md:1: names matrix/build, which the tree does not hold"]),
    # method names joined by a slash are no path
    ("optimize/computeIIS, read/write, `LB/UB`", []),
    # the folders of a layer order, in backquotes or with slashes
    ("inside: `core` < `mvar` < `mconstr` <\n  `mlinexpr` < `mquadexpr` < `mixed` < `build`",
     ["docs/ARCHITECTURE.md:1: names folder build/ in a layer order, which the tree does not hold"]),
    ("ordered subfolders: core/ < mvar/ < mconstr/ < mlinexpr/ < mquadexpr/ <\n"
     "    mixed/ < modelling/", []),
    ("`mvar` < `core`",
     ["docs/ARCHITECTURE.md:1: gives the layer order mvar < core, which this check does not"]),
    ("where 0 < x < 1 and `LB` <= `UB`", []),
])
def test_stale_doc_paths(checker, tmp_path, doc, want):
    root = tree(tmp_path, {f"matrix/{sub}/a.cpp": "" for sub in checker.SUBLAYERS["vivazade", "matrix"]}
                | {"model/life/m.cpp": ""})
    (root / "docs").mkdir()
    (root / "docs" / "ARCHITECTURE.md").write_text(doc + "\n")
    assert list(checker.stale_doc_paths(root)) == want


LAYOUT = """# Notes

## Layout

    src/vivazade/          the module
      model/       Model, in subfolders by job: life/ (creation) and
                   files/ (read/write)
        life/        creation
      matrix/      the matrix classes
        build/       the matrix members of Model
    src/libvelrix/         the library

## Next
"""


def test_stale_layout_folders(checker, tmp_path):
    root = tree(tmp_path, {"model/life/m.cpp": "", "matrix/modelling/a.cpp": ""})
    (root / "docs").mkdir()
    (root / "docs" / "ARCHITECTURE.md").write_text(LAYOUT)
    assert list(checker.stale_doc_paths(root)) == [
        "docs/ARCHITECTURE.md:10: lists folder src/vivazade/matrix/build/, which the tree does not hold"]


def test_the_architecture_notes_name_only_what_exists(checker):
    assert list(checker.stale_doc_paths(ROOT)) == []
