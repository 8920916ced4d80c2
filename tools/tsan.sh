#!/usr/bin/env bash
# Builds libvelrix110 with ThreadSanitizer (in build-tsan/) and runs the
# library's threading tests against it.  Run from the set-up virtual
# environment: bash tools/tsan.sh [extra pytest arguments]
# (JOBS=n limits the build's parallel jobs; all cores by default)
set -euo pipefail
cd "$(dirname "$0")/.."
PY=$(command -v python)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$PY" -DVIVAZADE_TESTING=ON \
      -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
      > build-tsan.log
cmake --build build-tsan --target velrix110 -j "${JOBS:-$(nproc)}" >> build-tsan.log
TSAN_LIB=$(${CXX:-g++} -print-file-name=libtsan.so)
export LD_PRELOAD="$TSAN_LIB"
export TSAN_OPTIONS="suppressions=$PWD/tools/tsan.supp exitcode=66 report_signal_unsafe=0"
export VRX_TEST_LIBRARY="$PWD/build-tsan/libvelrix110.so"
"$PY" -m pytest -q -p no:cacheprovider tests/libvelrix/test_threading.py \
    tests/libvelrix/test_busy_model.py tests/libvelrix/test_solve_terminate.py \
    tests/libvelrix/test_callbacks.py tests/libvelrix/test_callback_rows.py \
    tests/libvelrix/test_entry_lock.py tests/libvelrix/test_highs_pools.py \
    -k "not ctrl_c or thread" "$@"
