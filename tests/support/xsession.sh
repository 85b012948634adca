#!/bin/sh
# Runs a test on an X server of its own, with a session bus and the
# accessibility bus up, as a desktop with a screen reader has them. The screen
# is large enough for the main window at scale factor 2 unless AVTO_X_SCREEN
# names another size.
set -e
exec xvfb-run -a -s "-screen 0 ${AVTO_X_SCREEN:-2880x1800x24}" dbus-run-session -- sh -c '
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null
  exec "$@"' sh "$@"
