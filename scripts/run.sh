#!/usr/bin/env bash
# Installs what is missing, builds Tessaly and opens its main window.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
bin=build/release/app
cat <<TXT
Built:
  $bin/Tessaly         the windowed repair tool
  $bin/tessaly-fix     repair maps from the command line: tessaly-fix MAP... (--check to look only)
  build/release/OvraZip/ovrazip  the archive component on the command line (ovrazip --help)
TXT
exec "$bin/Tessaly" "$@"
