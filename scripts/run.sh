#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
# With no arguments it uses a fresh data folder under /tmp; pass --data-dir DIR to keep one.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
./scripts/build.sh
args=("$@")
if [ ${#args[@]} -eq 0 ]; then
  dir=$(mktemp -d /tmp/qelvo-data.XXXXXX)
  echo "data folder: $dir"
  args=(--data-dir "$dir")
fi
exec ./build/src/qelvo-receipts "${args[@]}"
