#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private
# PostgreSQL server. Beside the plain build (build-tests) the whole suite runs
# again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan),
# and the tests whose programs run threads under ThreadSanitizer (build-tsan,
# label "threads"); each run has its own server, so that the tests that
# restart it or take its roles away never meet another run's. On a machine
# of four cores or more the sanitizer builds and runs go on while the plain
# tests run; on a smaller one after them. The arguments go to ctest (-j6);
# AVTO_SANITIZERS=0 runs the plain build alone. The output ends with the
# plain run's summary; the status fails when any run failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
source scripts/pgserver.sh

cores=$(nproc)
jobs=$cores
# The sanitizer runs take the same arguments but their own share of jobs.
others=()
for arg in "$@"; do
  if [[ $arg =~ ^-j([0-9]+)$ ]]; then jobs=${BASH_REMATCH[1]}; else others+=("$arg"); fi
done
half=$(( jobs / 2 > 0 ? jobs / 2 : 1 ))

configure() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# Runs ctest in a build folder against a server of its own on `port`.
run_ctest() {
  local dir=$1 port=$2; shift 2
  (
    PGSERVER_PORT=$port pg_start
    trap pg_stop EXIT
    export AVTO_TEST_PG="host=$PGSERVER_DIR port=$PGSERVER_PORT"
    # What the restart test needs to restart the private server.
    export AVTO_TEST_PG_DATA="$PGSERVER_DIR/data" AVTO_TEST_PG_BIN="$(pg_bindir)"
    export AVTO_PYTHON=/usr/bin/python3
    cd "$dir"
    ctest --output-on-failure "$@"
  )
}

# The sanitizers stop the program at their first finding, so that its test fails.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Tests start programs by fork and exec; the child starts no thread before its exec.
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$PWD/tests/support/tsan.supp}

# A build and run under the sanitizers; its output goes to its folder's test.log.
sanitized() {
  local dir=$1 sanitizers=$2 port=$3 target=$4; shift 4
  mkdir -p "$dir"
  {
    configure "$dir" -DAVTO_BUILD_BENCH=OFF -DAVTO_SANITIZE="$sanitizers" &&
      cmake --build "$dir" -j"$half" --target "$target" &&
      run_ctest "$dir" "$port" -j"$half" "$@" ${others[@]+"${others[@]}"}
  } >"$dir/test.log" 2>&1
}

# The plain run's server on the port asked for (or a random one); the
# sanitizer runs' a hundred and two hundred above it.
port=${PGSERVER_PORT:-54$((RANDOM % 90 + 10))}
configure build-tests
cmake --build build-tests

sanitizer_runs=()
start_sanitizers() {
  [ "${AVTO_SANITIZERS:-1}" = 0 ] && return 0
  sanitized build-asan address,undefined $((port + 100)) all & sanitizer_runs+=("build-asan:$!")
  sanitized build-tsan thread $((port + 200)) avto_threaded_tests -L threads & sanitizer_runs+=("build-tsan:$!")
}

[ "$cores" -ge 4 ] && start_sanitizers
status=0
run_ctest build-tests "$port" -j"$jobs" ${others[@]+"${others[@]}"} 2>&1 | tee build-tests/test.log || status=1
[ "$cores" -lt 4 ] && start_sanitizers

for run in "${sanitizer_runs[@]}"; do
  dir=${run%%:*}
  if wait "${run##*:}"; then
    echo "== $dir: $(grep -E '% tests passed' "$dir/test.log" | tail -n 1)"
  else
    status=1
    echo "== $dir FAILED (all of its output: $dir/test.log)"
    # The sanitizers' findings, or else the end of the output.
    grep -E -A40 '(WARNING|ERROR): [A-Za-z]+Sanitizer|runtime error:' "$dir/test.log" | head -n 200 ||
      tail -n 60 "$dir/test.log"
    grep -E -A30 '% tests passed' "$dir/test.log" || true
  fi
done
# The plain run's summary last.
[ "${#sanitizer_runs[@]}" -gt 0 ] && sed -n '/% tests passed/,$p' build-tests/test.log
exit "$status"
