#!/usr/bin/env bash
# Installs what is missing, builds, starts a private PostgreSQL server for the
# tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-tests

source scripts/pgserver.sh
pg_start
trap pg_stop EXIT
export AVTO_TEST_PG="host=$PGSERVER_DIR port=$PGSERVER_PORT"
# What the restart test needs to restart the private server.
export AVTO_TEST_PG_DATA="$PGSERVER_DIR/data" AVTO_TEST_PG_BIN="$(pg_bindir)"
export AVTO_PYTHON=/usr/bin/python3

cd build-tests
ctest --output-on-failure -j"$(nproc)" "$@"
