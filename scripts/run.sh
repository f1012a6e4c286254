#!/usr/bin/env bash
# Installs what is missing, builds, writes a sample store and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build/main -G Ninja -DOSTR_BUILD_GUI=ON >/dev/null
cmake --build build/main -j "$(nproc 2>/dev/null || echo 2)"

# A synthetic store to try the program on; Open's file dialog can browse to it.
sample=build/sample/sample.ost
if [ ! -f "$sample" ]; then
  mkdir -p build/sample
  build/main/tools/mkstore --format unicode --encoding permute "$sample"
fi
echo "A sample store to open: $(pwd)/$sample"

# Chromium's sandbox refuses to run as root; the preview's web view is
# hardened on its own (no scripts, no remote loads).
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
exec build/main/src/ui/ost-recovery "$@"
