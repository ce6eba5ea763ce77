#!/usr/bin/env bash
# accessibility-test.sh UPDATER EMULATOR DESKTOP_ENTRY: the Qt dialog as a screen reader sees
# it. On a virtual X display (Xvfb) with a D-Bus session of its own, where the AT-SPI bus and
# registry start on demand, the dialog runs against the device emulator with Qt's AT-SPI
# bridge on, and read-tree.py reads its accessibility tree through a whole update. Also
# checks that the window's class is the desktop entry's StartupWMClass, by which docks match
# the window to its entry. Everything it starts is stopped however it ends.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside-session ]; then
  updater=$2 emulator=$3 desktop=$4 work=$5
  pids=()
  trap 'kill "${pids[@]}" 2>/dev/null || true; wait' EXIT
  "$emulator" --socket "$work/emulator.sock" > "$work/emulator.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -S "$work/emulator.sock" ] && break; sleep 0.05; done
  [ -S "$work/emulator.sock" ] || { cat "$work/emulator.log" >&2; exit 1; }

  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 TORVA_HID_EMULATOR=$work/emulator.sock \
    XDG_RUNTIME_DIR=$work "$updater" > "$work/updater.log" 2>&1 &
  pids+=($!)
  status=0
  "$here/read-tree.py" || status=1

  class=$(xprop -name "TORVA-LX2 Updater" WM_CLASS | sed -n 's/.*= "[^"]*", "\([^"]*\)"$/\1/p') ||
    true
  wanted=$(sed -n 's/^StartupWMClass=//p' "$desktop")
  if [ -z "$class" ] || [ "$class" != "$wanted" ]; then
    echo "FAIL: the window's class is \"$class\", the desktop entry's StartupWMClass \"$wanted\"" >&2
    status=1
  else
    echo "window class: \"$class\", as the desktop entry says"
  fi
  [ $status -eq 0 ] || { echo "--- the dialog's output:" >&2; tail -20 "$work/updater.log" >&2; }
  exit $status
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/torva-a11y.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
# dbus-daemon's notes (its fd limit in a container, the services it starts) and the AT-SPI
# registry's greeting are left out of the output.
xvfb-run --auto-servernum --server-args="-screen 0 800x600x24 -dpi 96" \
  dbus-run-session -- "$here/accessibility-test.sh" --inside-session "$1" "$2" "$3" "$work" \
  2> >(grep -v -e '^dbus-daemon\[' -e '^SpiRegistry daemon is running' >&2)
