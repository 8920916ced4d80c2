#!/usr/bin/env bash
# Fails when the extension module reaches past CPython's public C API:
# private names (_Py...), the interpreter's version tags and cached key
# tables, the digits of an int, or the insides of lists, dicts, ints and
# heap types.  Run by CI; prints each offending line.
set -uo pipefail
cd "$(dirname "$0")/.."
pattern='\b_Py[A-Za-z_]+|\b(tp_version_tag|ma_version_tag|ht_cached_keys|ob_digit|ob_item|Py_TPFLAGS_VALID_VERSION_TAG)\b|\b(PyListObject|PyDictObject|PyLongObject|PyHeapTypeObject)\b|->allocated\b'
if grep -rnE "$pattern" src/vivazade src/probe; then
  echo "check_public_api: the lines above use CPython internals" >&2
  exit 1
fi
echo "check_public_api: only the public C API is used"
