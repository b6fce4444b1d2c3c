#!/usr/bin/env bash
# Runs a command as a blind user's desktop runs it: a virtual X screen with a window
# manager, a private session bus with the accessibility bus on it, and the Orca screen
# reader speaking to speech-dispatcher's "dummy" output (no sound card needed); every
# utterance goes to Orca's debug log. Fails (status 3) when Orca does not come up.
# Usage: orca-session.sh ORCA_LOG command [args...]
set -u
if [ -z "${VANTOR_ORCA_SESSION:-}" ]; then
  export VANTOR_ORCA_SESSION=1
  exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
log=$1
shift
home=$(mktemp -d)
trap 'stop_orca; kill ${wm:-} ${launcher:-} 2>/dev/null; stop_speechd; rm -rf "$home"' EXIT
# Orca runs once per user: a second one refuses to start while another lives, and
# one whose session ended takes a few seconds to go. A session waits for an earlier
# one's Orca to end, and ends its own, waiting for it, before it goes.
own=
stop_orca() {
  [ -n "${orca:-}" ] || return
  kill $orca $own 2>/dev/null
  for _ in $(seq 50); do
    [ -n "$own" ] && kill -0 $own 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$own" ] && kill -KILL $own 2>/dev/null
}
stop_speechd() {
  local pidfile="$XDG_RUNTIME_DIR/speech-dispatcher/pid/speech-dispatcher.pid"
  [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
}
# Settings of their own: nothing of the user's desktop is read or written.
export XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache
export XDG_RUNTIME_DIR=$home/run GSETTINGS_BACKEND=memory
mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_RUNTIME_DIR" "$home/orca"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<'CONF'
AddModule "dummy" "sd_dummy" ""
DefaultModule dummy
AudioOutputMethod "null"
CONF

/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.a11y.Bus 2>/dev/null | grep -q true && break
  sleep 0.05
done
openbox >/dev/null 2>&1 &
wm=$!
: >"$log"
for _ in $(seq 300); do
  pgrep -u "$(id -u)" -x orca >/dev/null || break
  sleep 0.1
done
# Orca writes its debug log through a buffer that fills only now and then; on a
# terminal it writes each line at once. script(1) gives it one and copies every line
# to the log as it comes.
script --quiet --flush --command "orca --user-prefs '$home/orca' --debug-file=/dev/tty 2>'$home/orca.out'" \
  "$log" >/dev/null </dev/null &
orca=$!
for _ in $(seq 200); do
  grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$log" 2>/dev/null && break
  kill -0 $orca 2>/dev/null || break
  sleep 0.1
done
# Orca itself, under script(1) and the shell it starts.
own=$(pgrep -P "$(pgrep -P $orca | paste -sd,)" -x orca 2>/dev/null)
if ! grep -q "SPEECH OUTPUT: 'Screen reader on.'" "$log" 2>/dev/null; then
  echo "Orca did not start:" >&2
  cat "$home/orca.out" >&2
  exit 3
fi
export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
"$@"
