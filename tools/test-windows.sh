#!/usr/bin/env bash
# The Windows build of vantor-cli against the simulator: makes the zip users download
# (tools/package-windows.sh) and runs its vantor-cli.exe under wine64 in a scratch
# WINEPREFIX, with vantor-sim's pseudo-terminals mapped as COM ports: a port search, a
# read into a file named the Windows way, a write with its backup under
# %LOCALAPPDATA%\Vantor and its read-back, a check, a read-only file refused, a script
# write whose refused step is undone from the backup, --all in JSON, an inventory
# planned and applied, a port that goes away, Ctrl+C in a write, and network ports
# through ser2net. The prefix and the simulators are removed afterwards, whatever
# happens.
#   bash tools/test-windows.sh
# Needs g++-mingw-w64-x86-64-posix and wine64; builds vantor-sim (preset plain) if the
# Linux build has none.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[ -n "$wineserver" ] || wineserver=/usr/lib/wine/wineserver
if [ ! -x "$wine" ]; then
  echo "test-windows.sh: wine64 not found (Debian package wine64)" >&2
  exit 1
fi

sim=${VANTOR_SIM:-$root/build/test/sim/vantor-sim}
if [ ! -x "$sim" ]; then
  cmake --preset plain >/dev/null
  cmake --build --preset plain --target vantor-sim -j "${VANTOR_JOBS:-2}" >&2
fi

work=$(mktemp -d /tmp/vantor-windows.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko: a console program needs neither, and their install prompts
# would stall an unattended run.
export WINEDLLOVERRIDES="mscoree,mshtml="
sims=()
cleanup() {
  for pid in "${sims[@]}"; do kill "$pid" 2>/dev/null || true; done
  "$wineserver" -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program as it ships: out of the zip, with its manual and README.
zip=$(bash tools/package-windows.sh)
(cd "$work" && cmake -E tar xf "$zip")
exe=$(echo "$work"/vantor-cli-*-windows-x64/vantor-cli.exe)
for file in README.txt vantor-cli.txt; do
  [ -s "$(dirname "$exe")/$file" ] || { echo "FAIL: the zip holds no $file" >&2; exit 1; }
done

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
expect() { # what, then a command that must succeed
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else fail "$what"; fi
}
has() { grep -qF -- "$2" <<<"$1"; }

# One simulator per COM port: COM7's device refuses the second step it is sent, COM8's
# hangs up after three lines, COM9's answers slowly enough to be interrupted.
start_sim() { # COM number, options...
  local n=$1
  shift
  "$sim" --link "$work/com$n" --baud 0 "$@" >"$work/sim$n.log" 2>&1 &
  sims+=($!)
}
start_sim 5
start_sim 6
start_sim 7 --refuse-step-number 2
start_sim 8 --hangup-after 3
start_sim 9 --slow-ms 100
for n in 5 6 7 8 9; do
  for _ in $(seq 100); do [ -s "$work/sim$n.log" ] && break; sleep 0.05; done
done

"$wine" wineboot -i >/dev/null 2>&1
# Wine's mount manager makes a COM port of each entry under Software\Wine\Ports when
# the prefix starts, and lists it in HARDWARE\DEVICEMAP\SERIALCOMM as Windows does; the
# dosdevices links are what it maps. The next start (the first run below) takes them up.
{
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
  for n in 5 6 7 8 9; do
    pty=$(readlink "$work/com$n")
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$n"
    printf '"COM%s"="%s"\r\n' "$n" "$pty"
  done
} >"$work/ports.reg"
"$wine" regedit /S "$(printf 'Z:%s' "${work//\//\\}\\ports.reg")" >/dev/null 2>&1
"$wineserver" -w

# A run of vantor-cli.exe: standard output in $out, standard error in $err, exit in $code.
cli() {
  set +e
  out=$("$wine" "$exe" "$@" 2>"$work/err")
  code=$?
  set -e
  err=$(cat "$work/err")
}
win() { printf 'Z:%s' "${1//\//\\}"; } # a Linux path as a Windows user names it
export VANTOR_SCAN_PREFIXES=COM5:COM6:COM7

cli ports
expect "ports lists the COM ports with their devices" \
  bash -c '[ "$0" = 0 ] && grep -Eq "^COM5 .* yes .*00012345" <<<"$1" && grep -Eq "^COM7 " <<<"$1" &&
           ! grep -q "^COM1 " <<<"$1"' "$code" "$out"

mkdir "$work/Säle"
cli read COM5 -o "$(win "$work/Säle/device.vntdev")"
expect "read writes the .vntdev file with CR LF lines, in a folder named in UTF-8" \
  bash -c '[ "$0" = 0 ] && grep -q $'"'"'^DeviceSerial=00012345\r$'"'"' "$1"' "$code" "$work/Säle/device.vntdev"
cp "$work/Säle/device.vntdev" "$work/device.vntdev"

# The amplifier port changed; the backup and the history line go to the device's folder,
# %LOCALAPPDATA%\Vantor\devices\00012345.
sed 's/^AMPPORT=.*/AMPPORT=4321\r/' "$work/device.vntdev" >"$work/new.vntdev"
cli --json write COM5 "$(win "$work/new.vntdev")"
backup=$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/Vantor/devices/00012345/*' -name '*.vntdev' | head -1)
expect "write programs, reads back and keeps a backup under LOCALAPPDATA" \
  bash -c '[ "$0" = 0 ] && grep -q "\"result\":\"ok\"" <<<"$1" && [ -n "$2" ] && cmp -s "$2" "$3"' \
  "$code" "$out" "$backup" "$work/device.vntdev"
cli history 00012345
expect "history prints the write with its port and the changed amplifier port" \
  bash -c '[ "$0" = 0 ] && grep -q "vantor-cli write  COM5 " <<<"$1" && grep -q "AMPPORT 1234 -> 4321" <<<"$1"' \
  "$code" "$out"
cli check COM5 "$(win "$work/new.vntdev")"
expect "check finds the written values" bash -c '[ "$0" = 0 ]' "$code"

# Saves keep the Windows rules: a read-only file stays as it is.
printf 'kept\r\n' >"$work/readonly.vntdev"
chmod a-w "$work/readonly.vntdev"
cli read COM6 -o "$(win "$work/readonly.vntdev")"
expect "a read-only file is refused and left alone" \
  bash -c '[ "$0" = 1 ] && [ "$(cat "$1")" = $'"'"'kept\r'"'"' ]' "$code" "$work/readonly.vntdev"

# The device on COM7 refuses the second step it is sent: the slot gets back what it held.
printf '192.168.1.20#presetload#12\r\n192.168.1.20#mute#all\r\n' >"$work/first.vntscr"
printf '192.168.1.30#presetload#3\r\n192.168.1.30#remote#on\r\n' >"$work/second.vntscr"
cli --no-backup script write COM6 3 "$(win "$work/first.vntscr")"
expect "script write programs a slot" bash -c '[ "$0" = 0 ]' "$code"
cli script read COM6 3 -o "$(win "$work/back.vntscr")"
expect "script read gives the same steps back" cmp -s "$work/first.vntscr" "$work/back.vntscr"
cli script read COM7 3 -o "$(win "$work/before.vntscr")"
cli --json --backup-dir "$(win "$work/kept")" script write COM7 3 "$(win "$work/second.vntscr")"
expect "a refused step is undone from the backup" \
  bash -c '[ "$0" = 1 ] && grep -q "\"result\":\"restored\"" <<<"$1" && grep -q "Device said ERROR" <<<"$1"' \
  "$code" "$out"
cli script read COM7 3 -o "$(win "$work/restored.vntscr")"
expect "the slot holds what it held before" cmp -s "$work/before.vntscr" "$work/restored.vntscr"

cli --all --json read
expect "--all reads every device, in JSON" \
  bash -c '[ "$0" = 0 ] && [ "$(grep -o "\"port\":\"COM[567]\"" <<<"$1" | wc -l)" = 3 ] &&
           [ "$(grep -o "\"answers\":true" <<<"$1" | wc -l)" = 3 ]' "$code" "$out"

# An inventory: plan says what would change, apply writes it (with backup and read-back).
printf 'serial;AMPPORT;AMPIP\r\n00012345;2222;192.168.1.77\r\n' >"$work/hall.csv"
VANTOR_SCAN_PREFIXES=COM6 cli --all plan "$(win "$work/hall.csv")"
expect "plan names the changes of an inventory" \
  bash -c '[ "$0" = 0 ] && grep -q "AMPPORT" <<<"$1" && grep -q "2222" <<<"$1"' "$code" "$out"
VANTOR_SCAN_PREFIXES=COM6 cli --all --json apply "$(win "$work/hall.csv")"
applied=$code
cli --json read COM6
expect "apply writes an inventory's values" \
  bash -c '[ "$0" = 0 ] && grep -q "\"AMPPORT\":2222" <<<"$1" && grep -q "\"AMPIP\":\"192.168.1.77\"" <<<"$1"' \
  "$applied" "$out"

# The device on COM8 goes away mid-read: a lost port, said at once, not a timeout.
cli --json --timeout 5000 read COM8
expect "a port that goes away is a lost link" \
  bash -c '[ "$0" = 1 ] && grep -q "\"result\":\"link-lost\"" <<<"$1"' "$code" "$out"

# Ctrl+C in the middle of a script write: the slot gets back what it held, exit 130.
# Wine hands the SIGINT its console process gets to the program as a Ctrl+C event.
cli --no-backup script write COM9 4 "$(win "$work/first.vntscr")"
for i in 1 2 3 4 5 6 7 8; do printf '192.168.1.4%s#presetload#%s\r\n' "$i" "$i"; done >"$work/long.vntscr"
VANTOR_SCAN_PREFIXES=COM9 "$wine" "$exe" --all --json --backup-dir "$(win "$work/kept")" \
  script write 4 "$(win "$work/long.vntscr")" >"$work/out9" 2>"$work/err9" &
pid=$!
for _ in $(seq 400); do grep -q "writing script 4: clearing" "$work/err9" 2>/dev/null && break; sleep 0.025; done
sleep 0.3 # into the steps
kill -INT "$pid" 2>/dev/null || true
set +e
wait "$pid"
code=$?
set -e
out=$(cat "$work/out9")
expect "Ctrl+C puts the slot back and ends with 130" \
  bash -c '[ "$0" = 130 ] && grep -q "\"result\":\"restored\"" <<<"$1"' "$code" "$out"
cli script read COM9 4 -o "$(win "$work/after-stop.vntscr")"
expect "the interrupted slot holds what it held before" cmp -s "$work/first.vntscr" "$work/after-stop.vntscr"

# Network ports over Winsock: two more devices shared by ser2net, raw TCP and RFC 2217.
if command -v ser2net >/dev/null; then
  start_sim 10
  start_sim 11
  for n in 10 11; do
    for _ in $(seq 100); do [ -s "$work/sim$n.log" ] && break; sleep 0.05; done
  done
  tcp=$((20000 + RANDOM % 20000))
  rfc=$((tcp + 1))
  cat >"$work/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$tcp
  connector: serialdev,$work/com10,9600n81,local
connection: &telnet
  accepter: telnet(rfc2217),tcp,127.0.0.1,$rfc
  connector: serialdev,$work/com11,9600n81,local
YAML
  ser2net -n -d -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.log" 2>&1 &
  sims+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$rfc") 2>/dev/null && break
    sleep 0.05
  done
  printf 'tcp://127.0.0.1:%s\r\nrfc2217://127.0.0.1:%s\r\n' "$tcp" "$rfc" >"$work/ports.txt"
  cli --json --all --ports "$(win "$work/ports.txt")" read
  expect "--all reads devices on network ports" \
    bash -c '[ "$0" = 0 ] && [ "$(grep -o "\"answers\":true" <<<"$1" | wc -l)" = 2 ] &&
             grep -q "\"port\":\"rfc2217://" <<<"$1"' "$code" "$out"
else
  echo "skipped: network ports (ser2net is not installed)"
fi

if [ "$failures" -ne 0 ]; then
  echo "test-windows.sh: $failures failed" >&2
  exit 1
fi
echo "test-windows.sh: vantor-cli.exe passed under wine64"
