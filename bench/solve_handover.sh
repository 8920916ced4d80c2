#!/bin/sh
# Builds and runs bench/solve_handover.cpp against the HiGHS of the highsbox
# package.  Usage: bench/solve_handover.sh [--full]   (PYTHON selects the interpreter)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
py=${PYTHON:-python3}
highs=$("$py" -c 'import highsbox; print(highsbox.highs_dist_dir())')
out=${TMPDIR:-/tmp}/vrx_solve_handover
c++ -O2 -std=c++20 -I"$root/src/libvelrix"  \
  -I"$highs/include/highs" -I"$highs/include" \
  "$here/solve_handover.cpp" "$root"/src/libvelrix/solve/*.cpp \
  -L"$highs/lib" -lhighs -Wl,-rpath,"$highs/lib" -o "$out"
"$out" "$@"
