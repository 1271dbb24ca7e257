#!/usr/bin/env bash
# Installs what building and running need (scripts/setup.sh --run), builds
# Tessaly without its tests and benchmarks and opens its main window; any
# argument is passed on (a map to start with).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --run
cmake --preset release -DTESSALY_TESTS=OFF -DTESSALY_BENCH=OFF >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/app
cat <<TXT
Built:
  $bin/tessaly         the windowed repair tool (tessaly MAP starts with MAP chosen)
  $bin/tessaly-fix     repair maps from the command line: tessaly-fix MAP... (--check to look only)
  build/release/OvraZip/ovrazip  the archive component on the command line (ovrazip --help)
TXT
exec "$bin/tessaly" "$@"
