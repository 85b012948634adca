#!/usr/bin/env bash
# The contract scripts as the build writes them from their templates and the
# table description, against the frozen copies of every shipped version:
# registries out there were made by those texts, so they must not change.
#
#   tests/contract/check_generated.sh WRITTEN_DIR FIXTURES_DIR
#
# A fixture <backend>-v<n>.sql is version n as it shipped (a fixture's own
# comment, before its "-- avto:" line, is not part of it); the script written
# for it is <backend>.sql for version 1, <backend>-<n>.sql after.
set -uo pipefail
WRITTEN=$1 FIXTURES=$2
status=0 checked=0
for fixture in "$FIXTURES"/*-v[0-9]*.sql; do
  name=$(basename "$fixture" .sql)
  backend=${name%-v*} version=${name##*-v}
  if [ "$version" = 1 ]; then script=$WRITTEN/$backend.sql; else script=$WRITTEN/$backend-$version.sql; fi
  if [ ! -f "$script" ]; then
    echo "FAIL: $name shipped, but the build writes no $(basename "$script")"; status=1; continue
  fi
  if ! diff -u --label "shipped $name" --label "written $(basename "$script")" \
        <(sed -n '/^-- avto:/,$p' "$fixture") "$script"; then
    echo "FAIL: $(basename "$script") differs from the shipped $name"; status=1
  fi
  checked=$((checked + 1))
done
[ "$checked" -gt 0 ] || { echo "FAIL: no shipped version found in $FIXTURES"; status=1; }
[ "$status" = 0 ] && echo "$checked shipped scripts written unchanged"
exit $status
