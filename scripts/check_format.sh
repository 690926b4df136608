#!/usr/bin/env bash
# Checks that every C and C++ file of the checkout is formatted with the
# project's .clang-format (clang-format --dry-run): names each file that is
# not and exits 1. Debian's clang-format is the one that formats the tree.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/require.sh
require_packages "${FORMAT_PACKAGES[@]}"
git ls-files -z -- '*.c' '*.h' '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror
