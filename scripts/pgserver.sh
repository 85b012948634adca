# A private PostgreSQL cluster in a temporary folder, for the tests.
# Sourced: pg_start sets PGSERVER_DIR and PGSERVER_PORT; pg_stop removes it.
# initdb refuses to run as root, so as root the cluster belongs to the
# postgres user and root gets a role that reaches it by peer authentication.
# The socket in the folder takes peer authentication; 127.0.0.1 on the same
# port takes a password (scram), for the tests' logins in the program's roles.

pg_bindir() {
  local d
  for d in /usr/lib/postgresql/*/bin; do [ -x "$d/initdb" ] && echo "$d"; done | sort -V | tail -n 1
}

pg_start() {
  local bin as=()
  bin=$(pg_bindir)
  [ -n "$bin" ] || { echo "PostgreSQL server binaries not found" >&2; return 1; }
  PGSERVER_DIR=$(mktemp -d /tmp/avto-pg.XXXXXX)
  PGSERVER_PORT=${PGSERVER_PORT:-54$((RANDOM % 90 + 10))}
  local me; me=$(id -un)
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres: "$PGSERVER_DIR"
    as=(runuser -u postgres --)
  fi
  "${as[@]}" "$bin/initdb" -D "$PGSERVER_DIR/data" --auth-local=peer --auth-host=scram-sha-256 -U postgres -E UTF8 --locale=C.UTF-8 >"$PGSERVER_DIR/initdb.log" 2>&1 \
    || { cat "$PGSERVER_DIR/initdb.log" >&2; return 1; }
  "${as[@]}" "$bin/pg_ctl" -D "$PGSERVER_DIR/data" -l "$PGSERVER_DIR/server.log" -w \
    -o "-k $PGSERVER_DIR -p $PGSERVER_PORT -c listen_addresses=127.0.0.1 -c password_encryption=scram-sha-256 -c fsync=off -c max_connections=200" start >/dev/null \
    || { cat "$PGSERVER_DIR/server.log" >&2; return 1; }
  "${as[@]}" "$bin/psql" -h "$PGSERVER_DIR" -p "$PGSERVER_PORT" -U postgres -d postgres -qAt \
    -c "CREATE ROLE \"$me\" SUPERUSER LOGIN" >/dev/null 2>&1 || true
  export PGSERVER_DIR PGSERVER_PORT
}

pg_stop() {
  local bin as=()
  bin=$(pg_bindir)
  [ -n "${PGSERVER_DIR:-}" ] || return 0
  [ "$(id -u)" -eq 0 ] && as=(runuser -u postgres --)
  "${as[@]}" "$bin/pg_ctl" -D "$PGSERVER_DIR/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$PGSERVER_DIR"
}
