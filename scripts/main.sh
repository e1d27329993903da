#!/usr/bin/env bash
# Main job, for now: builds the product (Orvane.dll, win32) and says where it is.
# The stand-in host that loads it and prints the registration takes over here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target Orvane
echo "main: built build/win32/Orvane.dll (placeholder: the stand-in host's report comes here)"
