#!/usr/bin/env bash
# Fails when a C++ source or header differs from what .clang-format makes of it, or when an
# include of src/ breaks the layers of the README's Layout section.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup-deps.sh
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run -Werror
python3 scripts/check-layers.py
