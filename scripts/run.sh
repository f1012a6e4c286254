#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DOSTR_BUILD_GUI=ON >/dev/null
cmake --build build/main -j "$(nproc 2>/dev/null || echo 2)"
if [ -x build/main/src/ui/ost-recovery ]; then
  # Chromium's sandbox refuses to run as root; the preview's web view is
  # hardened on its own (no scripts, no remote loads).
  [ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
  exec build/main/src/ui/ost-recovery "$@"
fi
echo "The window is not built yet: so far the program is its core library and"
echo "its unit tests. Run them with: bash scripts/test.sh"
