#!/usr/bin/env bash
# window-test.sh STATION UPDATER EMULATOR [--screenshot PNG]: the station window against the
# device emulator on a virtual 1920x1080 display (Xvfb) with a D-Bus session of its own,
# where the AT-SPI bus and registry start on demand. read-station.py starts torva-station,
# plugs and unplugs units over the emulator's CONTROL and reads the tiles as a screen reader
# does and their colours from the screen's pixels. With --screenshot it also saves the
# screen with three ports in three states. Everything it starts is stopped however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside-session ]; then
  shift
  work=$1
  shift
  emulator=$3
  # The unit that fails: the emulator's first device, with a wrong checksum for page 5, taken
  # off the bus at once and plugged in again when the test wants it.
  "$emulator" --socket "$work/emulator.sock" --no-foreign --serial TLX2-0009 \
    --fault checksum-page=5 > "$work/emulator.log" 2>&1 &
  emulator_pid=$!
  trap 'kill "$emulator_pid" 2>/dev/null || true; wait' EXIT
  for _ in $(seq 100); do [ -S "$work/emulator.sock" ] && break; sleep 0.05; done
  [ -S "$work/emulator.sock" ] || { cat "$work/emulator.log" >&2; exit 1; }
  XDG_RUNTIME_DIR=$work /usr/bin/python3 "$here/read-station.py" "$work" "$@"
  exit
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torva-station.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
status=0
xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24 -dpi 96" \
  dbus-run-session -- "$here/window-test.sh" --inside-session "$work" "$@" \
  2> "$work/stderr" || status=$?
# dbus-daemon's notes and the AT-SPI registry's greeting are left out of the output.
grep -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon is running' "$work/stderr" >&2 || true
[ $status -eq 0 ] || { echo "--- torva-station's output:" >&2; tail -20 "$work/station.log" >&2; }
exit $status
