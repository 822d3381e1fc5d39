#!/usr/bin/env bash
# The demo: writes sample flights into a fresh demo/ folder and converts them.
set -euo pipefail
bin=$(cd "${1:-build/bin}" && pwd)
echo "KVT demo: nothing to show yet"
