#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DOSTR_BUILD_GUI=ON >/dev/null
cmake --build build/main -j "$(nproc 2>/dev/null || echo 2)"
if [ -x build/main/src/ui/ost-recovery ]; then
  exec build/main/src/ui/ost-recovery "$@"
fi
echo "The window is not built yet: so far the program is its core library and"
echo "its unit tests. Run them with: bash scripts/test.sh"
