# Helpers of the tests in the guest (sourced by tests/guest/suite): the device model as a
# gadget on one of the dummy controllers, bounded waits on sysfs, and each test's result.

build=${TORVA_GUEST_BUILD:-build/dev}
update=${build}/src/cli/torva-update
floor_client=${build}/tests/guest/torva-libusb-floor
emulator=${build}/emulator/torva-device-emu
control=tests/guest/emu-control
out=${TORVA_VM_OUT:-/tmp}
vendor=4e96

# Users without root: one in plugdev, and one that is granted a hidraw node and nothing else.
plugdev_user=(setpriv --reuid=1000 --regid=1000 --groups=46 --)
hidraw_user_id=1001
hidraw_user=(setpriv --reuid="${hidraw_user_id}" --regid="${hidraw_user_id}" --clear-groups --)

failures=0
declare -A gadget_pid=()

note() { echo "guest-test: $*"; }
fail() { note "FAIL: $*"; failures=$((failures + 1)); return 1; }

# check DESCRIPTION COMMAND...: counts a failure when COMMAND fails.
check() {
  local what=$1
  shift
  if "$@"; then note "ok: ${what}"; else fail "${what}"; fi
}

# Runs a test function and prints how long it took.
run_test() {
  local name=$1 started=${SECONDS}
  note "=== ${name}"
  # A name the suite has no function for is a failure, not a test that ran and passed.
  declare -F "${name}" > /dev/null || { fail "no guest test named '${name#test_}'"; return; }
  "$name" || true
  note "=== ${name}: $((SECONDS - started)) s"
}

# until_true SECONDS COMMAND...: polls COMMAND every 50 ms until it succeeds; fails at the end.
until_true() {
  local limit=$(($(date +%s%N) + $1 * 1000000000))
  shift
  until "$@"; do
    [ "$(date +%s%N)" -lt "${limit}" ] || return 1
    sleep 0.05
  done
}

# The sysfs folders of the vendor's USB devices with product PRODUCT (1 or 2).
devices_of() {
  local d
  for d in /sys/bus/usb/devices/*; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = "${vendor}" ] || continue
    [ "$(cat "$d/idProduct" 2>/dev/null)" = "000$1" ] && echo "$d"
  done
}
count_devices() { [ "$(devices_of "$1" | wc -l)" -eq "$2" ]; }
# The bus address and the usbfs node of the device with product PRODUCT.
address_of() { cat "$(devices_of "$1" | head -n 1)/devnum"; }
usb_node_of() {
  local d
  d=$(devices_of "$1" | head -n 1)
  [ -n "$d" ] && printf '/dev/bus/usb/%03d/%03d\n' "$(cat "$d/busnum")" "$(cat "$d/devnum")"
}

# The hidraw nodes of the vendor's devices present now.
hidraw_nodes() {
  local h
  for h in /sys/class/hidraw/*; do
    [ -e "$h" ] || continue
    case "$(cat "$h/device/uevent")" in *"HID_ID=0003:0000${vendor^^}:"*) echo "/dev/${h##*/}" ;; esac
  done
}

# start_gadget NAME UDC [MODEL OPTION...]: the model as gadget NAME on controller UDC, its
# CONTROL socket /run/NAME.sock; waits until the device is on the bus.
start_gadget() {
  local name=$1 udc=$2
  shift 2
  # The last gadget's device leaves the bus a moment after its program has ended.
  until_true 20 eval "! on_bus_of ${udc}" || { fail "${udc}'s last device is still there"; return 1; }
  "${emulator}" --socket "/run/${name}.sock" --gadget "${name}" --udc "${udc}" "$@" \
    > "${out}/${name}.log" 2>&1 &
  gadget_pid[${name}]=$!
  until_true 60 gadget_attached "${udc}" || { fail "gadget ${name} did not attach"; return 1; }
}
# The controller's state alone cannot say it: once its gadget has gone it goes on saying
# "configured" until the next gadget's bus reset, so the device must be seen on the host side
# too (dummy_udc.N's bus is dummy_hcd.N's).
gadget_attached() {
  [ "$(cat "/sys/class/udc/$1/state" 2>/dev/null)" = configured ] && on_bus_of "$1"
}
on_bus_of() {
  local d
  for d in /sys/devices/platform/"${1/dummy_udc/dummy_hcd}"/usb*/*-1; do
    [ "$(cat "$d/idVendor" 2>/dev/null)" = "${vendor}" ] && return 0
  done
  return 1
}

stop_gadget() {
  local pid=${gadget_pid[$1]:-}
  [ -n "${pid}" ] || return 0
  kill "${pid}" 2>/dev/null
  until_true 20 eval "! kill -0 ${pid} 2>/dev/null" || kill -9 "${pid}" 2>/dev/null
  wait "${pid}" 2>/dev/null
  unset "gadget_pid[$1]"
}

# emu NAME WORD...: a CONTROL command to gadget NAME's model.
emu() {
  local name=$1
  shift
  "${control}" "/run/${name}.sock" "$@"
}

# The model's verdicts after a whole update: no protocol violation, the package arrived
# intact and finished with status 0, and the device carries the new versions.
verdicts_clean() {
  local state transfer
  state=$(emu "$1" state 1) && transfer=$(emu "$1" transfer 1) || return 1
  echo "${state}"$'\n'"${transfer}" | sed 's/^/  /'
  grep -qx "violations 0" <<<"${state}" && grep -qx "m-version 0x0115" <<<"${state}" &&
    grep -qx "s-version 0x12300" <<<"${state}" && grep -qx "finished 1" <<<"${transfer}" &&
    grep -qx "status 0" <<<"${transfer}" && grep -qx "intact 1" <<<"${transfer}"
}

# show_transfers COUNTERS: the model's transfer counts and the pages it erased, from its
# counters, for the test's output.
show_transfers() {
  grep -E "^(control|stream)-(output-reports|reads) |^pages-erased " <<<"$1" | sed 's/^/  /'
}

# usbmon_start FILE: records bus 1 until usbmon_stop, in memory while the bus is busy (a slow
# reader loses events), then into FILE.
usbmon_start() {
  usbmon_file=$1
  cat /sys/kernel/debug/usb/usbmon/1u > /run/usbmon.txt &
  usbmon_pid=$!
}
usbmon_stop() {
  kill "${usbmon_pid}" 2>/dev/null
  wait "${usbmon_pid}" 2>/dev/null
  mv /run/usbmon.txt "${usbmon_file}"
}

# A bounded run of the updater: LIMIT seconds, then it is killed and counts as hung (124).
run_update() {
  local limit=$1
  shift
  timeout -k 5 "${limit}" "$@"
}

# seconds_since NANOSECONDS: the seconds from that `date +%s%N` until now, to the millisecond.
seconds_since() {
  awk -v from="$1" -v to="$(date +%s%N)" 'BEGIN { printf "%.3f\n", (to - from) / 1e9 }'
}
