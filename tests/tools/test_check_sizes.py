"""tools/check_sizes.py reads where each function starts and ends: the
length it reports for small sources, one function-like construct each."""
import importlib.util
import pathlib
import textwrap

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="module")
def sizes():
    spec = importlib.util.spec_from_file_location("check_sizes", ROOT / "tools" / "check_sizes.py")
    mod = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(mod)
    return mod


CASES = {
    # A declaration whose line ends in a comment is no head of a body.
    "declaration, // comment": ("""
        std::string new_id();  // from the system's random source

        // What the state file holds.
        struct JobState {
          int status = 0;
        };
        int read_state(int dir) {
          return dir;
        }
        """, [("read_state", 7, 3)]),
    "declaration, /* */ comment": ("""
        int twice(int x); /* the double of x, { */
        int half(int x) {
          return x / 2;
        }
        """, [("half", 2, 3)]),
    # A macro's definition is no code; its use with no `;` is a statement.
    "macro": ("""
        #define ADDER(Name)      \\
          int add##Name(int x) { \\
            return x + 1;        \\
          }
        ADDER(One)
        STATE_PART(Parts)
        namespace {
        int three() {
        #if SMALL
          return 2;
        #else
          return 3;
        #endif
        }
        }  // namespace
        """, [("three", 8, 7)]),
    # A lambda inside a function is the function's; one bound at namespace
    # level is a function of its own, under its variable's name.
    "lambda": ("""
        int odd_count(const std::vector<int> &v) {
          return std::count_if(v.begin(), v.end(), [](int x) {
            return x % 2 == 1;
        });
        }
        const auto square = [](int x) {
          return x * x;
        };
        const int table[] = {1, 2};
        """, [("odd_count", 1, 5), ("square", 6, 3)]),
    # Member functions count, in a class nested in another too; a local
    # class belongs to its function.
    "nested class": ("""
        class Outer {
         public:
          class Inner {
           public:
            int get() const {
              return 1;
            }
          };
          int size() const { return 2; }
        };
        int local() {
          struct Counter {
            int n = 0;
            void bump() {
        ++n;
        }
          };
          Counter c;
          c.bump();
          return c.n;
        }
        """, [("get", 5, 3), ("size", 9, 1), ("local", 11, 11)]),
    "function-try-block": ("""
        int parse(const char *s) try {
          return std::stoi(s);
        } catch (const std::invalid_argument &) {
          return -1;
        } catch (...) {
          return -2;
        }
        """, [("parse", 1, 7)]),
    "multi-line signature": ("""
        template <typename T,
                  typename U>
        static double
        weighted_sum(const double *w0,
                     const double *w1,
                     const double *w2,
                     const double *w3,
                     const double *w4,
                     const double *w5,
                     const double *w6,
                     int n) {
          return 0;
        }
        """, [("weighted_sum", 1, 13)]),
    "constructor and operator": ("""
        struct Point {
          Point(int x, int y) : x_{x}, y_(y) {
          }
          Point &operator=(const Point &o) {
            return *this;
          }
          int x_, y_;
        };
        """, [("Point", 2, 2), ("operator=", 4, 3)]),
    "literal holding braces": ("""
        const char *open_brace() {
          return "{\\"{";
        }
        char close_brace() {
          return '}';
        }
        const char *usage() {
          return R"doc(
        }
        { )doc";
        }
        long big() {
          return 1'000'000 + '{';
        }
        """, [("open_brace", 1, 3), ("close_brace", 4, 3), ("usage", 7, 5), ("big", 12, 3)]),
    "comment holding braces": ("""
        int f() {
          // a stray { in a comment
          /* and a lone brace
        }
          in another */
          return 1;
        }
        """, [("f", 1, 7)]),
}


@pytest.mark.parametrize("source, want", CASES.values(), ids=CASES.keys())
def test_function_lengths(sizes, source, want):
    assert list(sizes.definitions(textwrap.dedent(source).lstrip("\n"))) == want


def test_blanking_keeps_offsets(sizes):
    text = 'int a = \'{\';  // }\n/* {\n */ const char *s = "}";\n#define X {\n'
    code = sizes.blank(text)
    assert len(code) == len(text)
    assert [i for i, c in enumerate(code) if c == "\n"] == [i for i, c in enumerate(text) if c == "\n"]
    assert "{" not in code and "}" not in code


def test_the_batch_header_declares_new_id_only(sizes):
    text = (ROOT / "src" / "libvelrix" / "batch" / "batch.hpp").read_text()
    assert "new_id();  //" in text
    assert all(name != "new_id" for name, _, _ in sizes.definitions(text))
