#!/usr/bin/env bash
# The Windows dialog under Wine on a virtual X display, driven as a user would: a real
# pointer and real keys through xdotool, with the device emulator (the build machine's own,
# over TCP) in place of the device. What X cannot see (sizes in dialog units, a control's
# place, the progress bar, a message box's text) comes from torva-winprobe.exe.
#
#   dialog-test.sh start-display | stop-display      the display the cases share (a fixture)
#   dialog-test.sh CASE                              one case; see the case_ functions
#   dialog-test.sh screenshot PNG                    the dialog mid-update (after start-display)
#
# Environment: TORVA_GUI_STATE (a directory for the display's state), TORVA_WINE_RUN (runs a
# Windows program in the dialog tests' Wine prefix), TORVA_WINE_PREFIX (that prefix),
# TORVA_UPDATER, TORVA_PROBE, TORVA_WINE_IDLE (the .exe files), TORVA_EMULATOR
# (torva-device-emu).
# Every wait polls with a deadline; the one fixed time is how long a key is held.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../wait-for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../wait-for.sh"

readonly title="TORVA-LX2 Updater"
readonly update_ok="Update OK,please plug out your device!"
readonly update_failed="Update failed,please plug out and try again!"
readonly up_to_date="Device version is equal or higher than File version"
readonly carried_versions="M:V1.15  S:V1.23"
readonly IDC_UPDATE=1000 IDC_FILE_VERSION=1008 IDC_DEVICE=1010 IDC_PROGRESS=1017
# From the close command on, the program ends once both loops have stopped: within one poll
# of each (measured under Wine, from the command's return: 8 ms during stage two and 0.8 s
# with the About box open, at a load of 40 on 2 cores). A loop the shutdown had to wait out
# alone takes 2,100 ms, so a close that takes as long is a regression at any load; the
# engine's worst case, 4,200 ms, would let one such loop pass unseen.
readonly close_limit_ms=2100

state=${TORVA_GUI_STATE:?}
wine_run=${TORVA_WINE_RUN:?}

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${DISPLAY:-}" ]; then
    echo "--- windows on the display:" >&2
    xdotool search --name . getwindowname %@ 2>/dev/null | sed 's/^/  /' >&2 || true
  fi
  if [ -n "${work:-}" ] && [ -s "${work}/updater.log" ]; then
    echo "--- the updater's output:" >&2
    tail -20 "${work}/updater.log" >&2
  fi
  exit 1
}

# --- the shared display ---------------------------------------------------------------

start_display() {
  mkdir -p "${state}"
  stop_display
  exec 3>"${state}/display"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp \
    </dev/null >"${state}/xvfb.log" 2>&1 &
  echo $! >"${state}/xvfb.pid"
  exec 3>&-
  wait_for 10000 test -s "${state}/display" || fail "Xvfb did not start: $(cat "${state}/xvfb.log")"
  export DISPLAY=":$(cat "${state}/display")"
  prepare_prefix
}

# Without a window manager Wine must draw the frames itself (Managed=N), or ending a dialog
# stalls; it draws the caption buttons with Marlett, "MS Sans Serif" with its own face of that
# name, and menus and message boxes with Tahoma, once these fonts are in the prefix (without
# them any sans-serif face stands in). The prefix is made by its first program.
prepare_prefix() {
  "${wine_run}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
  local fonts="${TORVA_WINE_PREFIX:?}/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/{marlett,ms_sans_serif,tahoma,tahomabd}.ttf "${fonts}/"
  # Programs started from here on find the fonts; an idle program keeps Wine warm on this
  # display for the cases (each program then starts in a fraction of a second).
  stop_wine
  "${wine_run}" --keep-warm "${TORVA_WINE_IDLE:?}"
}

# Ends every program of the prefix and its server, and waits until the server is gone.
stop_wine() {
  WINEPREFIX=${TORVA_WINE_PREFIX:?} wineserver -k 2>/dev/null || true
  WINEPREFIX=${TORVA_WINE_PREFIX} wineserver -w 2>/dev/null || true
}

stop_display() {
  # The prefix's Wine desktop lives on this display; it goes with it.
  stop_wine
  if [ -s "${state}/xvfb.pid" ]; then
    kill "$(cat "${state}/xvfb.pid")" 2>/dev/null || true
  fi
  rm -f "${state}/xvfb.pid" "${state}/display"
}

# --- one case: the emulator, the updater, and what they show ----------------------------

work= emulator_pid= updater_pid= port=

# Runs on every exit, also after a failure: nothing of the case may outlive it.
cleanup() {
  local pid
  for pid in ${updater_pid} ${emulator_pid}; do
    kill "${pid}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  if [ -n "${work}" ]; then rm -rf "${work}"; fi
}

# start_emulator [OPTIONS...]: a TCP emulator on a port of its own.
start_emulator() {
  "${TORVA_EMULATOR:?}" --tcp 0 "$@" >"${work}/emulator.log" 2>&1 &
  emulator_pid=$!
  wait_for 10000 grep -q 'listening on tcp:' "${work}/emulator.log" ||
    fail "the emulator did not start: $(cat "${work}/emulator.log")"
  port=$(sed -n 's/.*listening on tcp:127\.0\.0\.1:\([0-9]*\).*/\1/p' "${work}/emulator.log")
}

# emulator_control COMMAND: one CONTROL request (emulator protocol), its answer on stdout.
emulator_control() {
  local command=$1 length=${#1}
  local total=$((length + 3))
  exec 7<>"/dev/tcp/127.0.0.1/${port}"
  printf "$(printf '\\x%02x\\x%02x\\x00\\x00\\x0a\\x%02x\\x%02x' \
    $((total & 255)) $((total >> 8)) $((length & 255)) $((length >> 8)))%s" "${command}" >&7
  local reply_length
  reply_length=$(head -c 4 <&7 | od -An -tu4 | tr -d ' ')
  head -c "${reply_length}" <&7 | tail -c +5
  exec 7>&-
}

# The updater runs from a folder of its own, so that its update.log lands there.
start_updater() {
  cp "${TORVA_UPDATER:?}" "${work}/"
  TORVA_HID_EMULATOR="tcp:127.0.0.1:${port}" "${wine_run}" "${work}/torva-updater.exe" \
    >"${work}/updater.log" 2>&1 &
  updater_pid=$!
  wait_for 30000 window_shown "^${title}\$" || fail "no window titled \"${title}\""
}

window_shown() { xdotool search --name "$1"; }
probe() { "${wine_run}" "${TORVA_PROBE:?}" "$@" | tr -d '\r'; }
field_is() { [ "$(probe field-text "${title}" "$1")" = "$2" ]; }
progress_above() { (($(probe progress "${title}" "${IDC_PROGRESS}") > $1)); }

# A real pointer click in the middle of a control of the main dialog.
click_control() {
  local point
  point=$(probe control-point "${title}" "$1") || fail "no control $1"
  # shellcheck disable=SC2086
  xdotool mousemove ${point} click 1
}

# Tabs to the Update button, as a keyboard user does.
focus_update() {
  for _ in 1 2 3 4 5 6; do
    [ "$(probe focus "${title}")" = "${IDC_UPDATE}" ] && return
    xdotool key Tab
  done
  fail "Tab does not reach Update"
}

# expect_box CAPTION TEXT [MS]: a message box with that caption and text appears in time.
expect_box() {
  wait_for "${3:-30000}" window_shown "^$1\$" || fail "no \"$1\" box"
  local text
  text=$(probe box-text "$1")
  [[ "${text}" == "$2"* ]] || fail "the \"$1\" box says \"${text}\", not \"$2\""
}

dismiss_box() {
  local caption=$1
  xdotool key Return
  wait_for 5000 bash -c "! xdotool search --name '^${caption}\$'" || fail "the box stayed"
}

await_device() {
  wait_for 20000 field_is "${IDC_DEVICE}" "${title}" || fail "the device was not identified"
}

# WM_CLOSE, as the close box sends it.
close_window() { "${wine_run}" taskkill /im torva-updater.exe >/dev/null 2>&1 || true; }

expect_exit_within() {
  local limit=$1 started
  started=$(now_ms)
  wait_for "${limit}" bash -c "! kill -0 ${updater_pid}" ||
    fail "the program still runs $((limit)) ms after the close"
  echo "the program ended $(($(now_ms) - started)) ms after the close"
  updater_pid=
}

# --- the cases ----------------------------------------------------------------------

# The window by its title, its size in dialog units, and a whole update by a real click.
case_whole_update() {
  start_emulator
  start_updater
  probe dialog-size "${title}" 215 180 "MS Sans Serif" 8 || fail "client area is not 215 x 180 DLU"
  await_device
  click_control "${IDC_UPDATE}"
  expect_box Update "${update_ok}" 120000
  emulator_control "transfer 1" | grep -qx 'intact 1' || fail "the device did not get the package"
  dismiss_box Update
  close_window
  expect_exit_within "${close_limit_ms}"
}

# The device leaves in the middle of stage two: the failure box, then the reset dialog.
case_removal() {
  start_emulator
  start_updater
  await_device
  click_control "${IDC_UPDATE}"
  wait_for 60000 progress_above 70 || fail "stage two did not start"
  emulator_control "unplug 1" >/dev/null
  expect_box Update "${update_failed}"
  dismiss_box Update
  wait_for 5000 field_is "${IDC_DEVICE}" "" || fail "the device field was not cleared"
  field_is "${IDC_FILE_VERSION}" "${carried_versions}" || fail "the carried versions are gone"
}

# The About box from the system menu (Alt+Space, the last item) and from F1; a close that
# comes while the About box is open ends both and the program.
case_about() {
  start_emulator
  start_updater
  xdotool key alt+space
  xdotool key Up Return
  expect_box About "ZORVIK  Updater" 10000
  dismiss_box About
  xdotool key F1
  expect_box About "ZORVIK  Updater" 10000
  dismiss_box About
  window_shown "^${title}\$" >/dev/null || fail "the main window went with the About box"
  xdotool key F1
  expect_box About "ZORVIK  Updater" 10000
  probe close "${title}"
  expect_exit_within "${close_limit_ms}"
}

# An up-to-date device, with Update pressed from the keyboard: Enter alone refuses, Shift+Space
# forces both stages; closing the window during stage two ends the program in time.
case_force_and_close() {
  start_emulator --m-version 0x0115 --s-version 0x12300
  start_updater
  await_device
  focus_update
  xdotool key Return
  expect_box Error "${up_to_date}"
  dismiss_box Error
  # The refusal disables Update until the device is plugged in again.
  emulator_control "unplug 1" >/dev/null
  wait_for 5000 field_is "${IDC_DEVICE}" "" || fail "the unplugged device stayed"
  emulator_control "replug 1 app" >/dev/null
  await_device
  focus_update
  # Shift stays down until the run is seen: the dialog reads it when the click arrives, and
  # may take the key events in one batch.
  xdotool keydown Shift_R
  xdotool key space
  local forced=0
  wait_for 30000 progress_above 0 && forced=1
  xdotool keyup Shift_R
  ((forced)) || fail "Shift+Update did not force the update"
  wait_for 60000 progress_above 66 || fail "stage two did not start"
  close_window
  expect_exit_within "${close_limit_ms}"
}

# Left Ctrl + Space held while no device is attached switches the log on: the next
# application-mode device starts update.log beside the program.
case_log_switch() {
  start_emulator
  emulator_control "unplug 1" >/dev/null
  start_updater
  xdotool keydown Control_L space
  # The monitor loop reads the keys at its polls (every 100 ms) that find no device: the
  # keys are held across three of them, as a user holds them, before the device comes.
  sleep 0.3
  emulator_control "replug 1 app" >/dev/null
  local found=0
  wait_for 10000 grep -q '^Start:' "${work}/update.log" && found=1
  xdotool keyup Control_L space
  ((found)) || fail "no update.log beside the program"
}

# --- the screenshot of the README ----------------------------------------------------

# The dialog in the middle of stage one, the window with its frame as Wine draws it. The
# device answers a little slower than a real one, so that the bar is caught half-way.
shoot() {
  start_emulator --fault latency=2
  start_updater
  await_device
  click_control "${IDC_UPDATE}"
  wait_for 60000 progress_above 40 || fail "the update did not get going"
  import -window "$(xdotool search --name "^${title}\$" | head -1)" "$1"
  close_window
  expect_exit_within "${close_limit_ms}"
}

case "${1:-}" in
  start-display) start_display ;;
  stop-display) stop_display ;;
  screenshot)
    export DISPLAY=":$(cat "${state}/display")"
    work=$(mktemp -d "${state}/shot.XXXXXX")
    trap cleanup EXIT
    shoot "$(realpath "${2:?}")"
    ;;
  whole_update | removal | about | force_and_close | log_switch)
    export DISPLAY=":$(cat "${state}/display")"
    work=$(mktemp -d "${state}/case.XXXXXX")
    trap cleanup EXIT
    "case_$1"
    echo "PASS: $1"
    ;;
  *)
    echo "usage: $0 start-display | stop-display | screenshot PNG | CASE" >&2
    exit 2
    ;;
esac
