import io
import subprocess
import sys
import textwrap

import pytest

import vivazade


def run_python(code):
    """Runs code in a fresh interpreter; returns its standard output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(code)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_import_loads_neither_numpy_nor_scipy_and_warns_nothing():
    out = run_python("""
        import sys, warnings
        warnings.simplefilter("error")
        import vivazade
        print('numpy' in sys.modules, 'scipy' in sys.modules)
    """)
    assert out.split() == ["False", "False"]


def test_exit_hook_registered_once_and_second_import_is_same_module():
    out = run_python("""
        import atexit, sys
        import logging  # registers its own shutdown hook when first imported
        registered = []
        real = atexit.register
        atexit.register = lambda f, *a, **k: (registered.append(f), real(f, *a, **k))[1]
        import vivazade
        first = vivazade
        del sys.modules['vivazade']
        import vivazade
        import vivazade as again
        atexit.register = real
        print(len(registered), registered[0] is vivazade.velrix._cleanup,
              first is vivazade is again)
    """)
    assert out.split() == ["1", "True", "True"]


@pytest.mark.parametrize("module_body, expected", [
    ("class StringIO: pass", "StringIO.StringIO"),   # a top-level StringIO module wins
    ("", "io.StringIO"),                             # without the class: io's
])
def test_stringio_class_is_imported_from_a_top_level_module_first(tmp_path, module_body,
                                                                  expected):
    (tmp_path / "StringIO.py").write_text(module_body)
    out = run_python(f"""
        import sys
        sys.path.insert(0, {str(tmp_path)!r})
        import vivazade
        import io, StringIO
        print(vivazade.VRXStringIO is eval({expected!r}))
    """)
    assert out.split() == ["True"]


def test_stringio_module_failing_otherwise_fails_the_import(tmp_path):
    (tmp_path / "StringIO.py").write_text("raise ValueError('broken StringIO')")
    done = subprocess.run(
        [sys.executable, "-c", f"import sys; sys.path.insert(0, {str(tmp_path)!r}); "
                               "import vivazade"],
        capture_output=True, text=True, timeout=120)
    assert done.returncode != 0 and "ValueError: broken StringIO" in done.stderr


@pytest.fixture
def no_default_env():
    """This process's default environment, which an earlier test may have
    started, disposed of before and after."""
    vivazade.disposeDefaultEnv()
    yield
    vivazade.disposeDefaultEnv()


def test_exit_hook_disposes_default_environment_at_exit(no_default_env):
    out = run_python("""
        import vivazade
        class FakeEnv:
            def close(self):
                print("closed", vivazade.velrix._exiting)
        vivazade.velrix._defaultenv = FakeEnv()
        print("exiting")
    """)
    assert out.split("\n")[:2] == ["exiting", "closed True"]
    assert vivazade.velrix._defaultenv is None


def test_exit_hook_without_default_environment_does_nothing_more(no_default_env):
    assert vivazade.velrix._defaultenv is None
    assert vivazade.velrix._cleanup() is None
    try:
        assert vivazade.velrix._exiting is True
    finally:
        vivazade.velrix._exiting = False


def test_module_facts():
    assert vivazade.__doc__ is None
    assert vivazade.ALLOW_DEFAULTENV_VAR == "VIVAZADE_ALLOW_DEFAULTENV"
    assert vivazade.VRXStringIO is io.StringIO
    from collections.abc import Iterable
    assert vivazade.Iterable is Iterable
    assert not hasattr(vivazade, "__all__")
    assert isinstance(vivazade.__version__, str)
    assert not hasattr(vivazade, "io")
    assert not hasattr(vivazade, "collections")


@pytest.mark.parametrize(
    "name",
    ["os", "math", "types", "gc", "itertools", "re", "dis", "numbers", "sys", "warnings",
     "operator", "fnmatch", "glob", "inspect", "logging", "atexit"],
)
def test_standard_modules_bound_under_their_names(name):
    assert getattr(vivazade, name) is sys.modules[name]


def test_internal_helpers_are_not_module_attributes():
    for name in ("__ptr", "__wrapptr", "_get_env_errormsg_string", "_get_model_errormsg_string"):
        assert not hasattr(vivazade, name)


def test_velrix_class_shape_and_library_queries():
    v = vivazade.velrix
    assert type(v) is type and v.__doc__ is None and v.__module__ == "vivazade"
    assert v._velrix__interactive is False
    assert v._exiting is False
    assert v.version() == (11, 0, 3)
    assert isinstance(v.platform(), str) and v.platform()
    assert v._iscontainer() in (0, 1)
    # the class attribute is the registered function itself
    assert v.__dict__["_cleanup"] is v._cleanup
