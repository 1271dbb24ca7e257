#!/usr/bin/env bash
# The style checks CI runs: clang-format on all our code, cppcheck over it.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || exit 0
echo "=== clang-format"
clang-format --dry-run --Werror "${files[@]}"
echo "=== cppcheck"
cppcheck --quiet --error-exitcode=1 --language=c++ --std=c++20 \
  --enable=warning,portability --inline-suppr \
  --suppress=missingIncludeSystem -I . -I rtl/include -I OvraZip/include -I OvraZip/format/include \
  -I OvraZip/codec/include -I OvraZip rtl OvraZip app toolkit
