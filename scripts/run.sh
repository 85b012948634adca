#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAVTO_BUILD_TESTS=OFF -DAVTO_BUILD_BENCH=OFF >/dev/null
cmake --build build --target avto
exec build/src/app/avto "$@"
