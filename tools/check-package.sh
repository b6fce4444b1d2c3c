#!/usr/bin/env bash
# Builds the Debian package and checks it as a user would meet it: lintian, then the
# package unpacked into a scratch root, each program's --help, and the menu entry's
# command run with a scratch home on a virtual X server until the main window is mapped.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24" bash "$0" "$@"
fi
start=$SECONDS

deb=$(bash tools/package.sh)
# The path is printed absolute, so it can be used from any folder.
[[ $deb = /*.deb && -f $deb ]] || { echo "tools/package.sh printed '$deb', not the package's absolute path" >&2; exit 1; }
echo "== lintian $deb"
lintian --fail-on error --display-info "$deb"

scratch=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
root=$scratch/root
dpkg -x "$deb" "$root"
app=example.brekka.VantorConfig

echo "== installed files"
desktop-file-validate "$root/usr/share/applications/$app.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app.metainfo.xml"
for page in "$root"/usr/share/man/man1/*.1.gz; do
  # man reads a page of another root only by its path; the link names its target relatively.
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$(readlink -f "$page")" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$page: $warnings" >&2; exit 1; }
done
bash -n "$root/usr/share/bash-completion/completions/vantor-cli"

echo "== --help"
for program in vantor-config vantor-cli vantor-sim; do
  env -u DISPLAY "$root/usr/bin/$program" --help | grep -q "usage" || { echo "$program --help failed" >&2; exit 1; }
done

# The menu's command, run the way a menu runs it: its Exec line (field codes dropped)
# found through PATH, started from a folder that is not the working folder.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/$app.desktop" | sed 's/ *%[fFuUick]//g')
export PATH="$root/usr/bin:$PATH" HOME=$scratch/home VANTOR_HOME=
mkdir -p "$HOME" "$scratch/elsewhere"
"$root/usr/bin/vantor-sim" --link "$scratch/ttyVNT0" >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -e "$scratch/ttyVNT0" ] && break; sleep 0.1; done
export VANTOR_SCAN_PREFIXES=$scratch/ttyVNT

# Starts the menu's command and waits until a window titled as the program's is mapped;
# sets `width` to that window's width.
launch() {
  (cd "$scratch/elsewhere" && exec $exec_line) &
  launched=$!
  pids+=("$launched")
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Brekka Config Vantor$' | head -1) || true
  [ -n "$window" ] || { echo "no window of the program was mapped" >&2; exit 1; }
  width=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
}
stop() {
  kill "$launched"
  wait "$launched" || true
}

echo "== first start from the menu"
launch
stop
for file in brk-cfgvnt.cnf prog_logo3.png; do
  [ -f "$HOME/Vantor/$file" ] || { echo "~/Vantor/$file missing after the first start" >&2; exit 1; }
done
[ -z "$(ls -A "$scratch/elsewhere")" ] || { echo "the program wrote outside ~/Vantor" >&2; exit 1; }
echo "first-start window mapped (width $width); ~/Vantor holds the settings file and the logo"

echo "== second start from the menu"
launch
stop
# The main window is 910 wide at least; the first-start window is half that.
[ "$width" -ge 910 ] || { echo "expected the main window, got a window $width wide" >&2; exit 1; }
echo "main window mapped (width $width)"
echo "== package checked in $((SECONDS - start)) s"
