#!/usr/bin/env bash
# Configures and builds into ./build (incremental; Ninja when present).
set -euo pipefail
cd "$(dirname "$0")/.."
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f build/CMakeCache.txt ]; then
  # Optimised as the package is, without debug information: the package strips it anyway, and
  # writing it took a third of the build.
  cmake -S . -B build "${generator[@]}" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
fi
cmake --build build --parallel "$(nproc)"
