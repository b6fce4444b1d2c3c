#!/usr/bin/env bash
# Runs a command as a desktop with a screen reader runs it: a virtual X screen, a
# session bus with the accessibility bus on it, and Qt's accessibility bridge on.
# Usage: a11y-session.sh command [args...]
set -u
if [ -z "${VANTOR_A11Y_SESSION:-}" ]; then
  export VANTOR_A11Y_SESSION=1
  # -noreset: the screen outlives the short-lived X clients before the command.
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
/usr/libexec/at-spi-bus-launcher &
launcher=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.05
done
"$@"
rc=$?
kill "$launcher" 2>/dev/null
exit $rc
