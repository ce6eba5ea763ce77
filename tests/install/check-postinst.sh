#!/usr/bin/env bash
# check-postinst.sh POSTINST: runs the console package's postinst against a stand-in udevadm
# that logs its calls, in each situation an install meets: a udev daemon that answers (with
# two of our devices plugged in, or one whose trigger fails), none (a chroot, a container),
# an install into another root (DPKG_ROOT), and a call that is not "configure".
set -euo pipefail
postinst=$1
source "$(dirname "$0")/deb-common.sh"

mkdir -p "$work/bin"
cat > "$work/bin/udevadm" << 'STAND_IN'
#!/bin/sh
# Logs each call; answers as the situation in $UDEV_SITUATION has it.
echo "$*" >> "$UDEV_LOG"
case "$*" in
  "control --ping") [ "$UDEV_SITUATION" != none ] ;;
  *--dry-run*) printf '%s\n' /sys/devices/usb1/1-1 /sys/devices/usb1/1-4 ;;
  "trigger --action=change --parent-match=/sys/devices/usb1/1-1") [ "$UDEV_SITUATION" != failing ] ;;
  *) true ;;
esac
STAND_IN
chmod +x "$work/bin/udevadm"

reload="control --reload-rules"
listing="trigger --dry-run --verbose --subsystem-match=usb --attr-match=idVendor=4e96"
replay="trigger --action=change --parent-match=/sys/devices/usb1"
answering="control --ping|$reload|$listing|$replay/1-1|$replay/1-4"
# situation | DPKG_ROOT | argument | the calls, in order, joined by |
cases=(
  "answering||configure|$answering"
  "failing||configure|$answering"
  "none||configure|control --ping"
  "answering|/tmp/root|configure|"
  "answering||abort-upgrade|"
)
for case in "${cases[@]}"; do
  IFS='|' read -r situation dpkg_root argument expected <<< "$case"
  expected=${case#"$situation|$dpkg_root|$argument|"}
  : > "$work/log"
  UDEV_LOG=$work/log UDEV_SITUATION=$situation DPKG_ROOT=$dpkg_root PATH="$work/bin:$PATH" \
    sh "$postinst" "$argument" || fail "$situation/$argument${dpkg_root:+ in $dpkg_root}: postinst failed"
  calls=$(paste -sd '|' "$work/log")
  [ "$calls" = "$expected" ] ||
    fail "$situation/$argument${dpkg_root:+ in $dpkg_root}: udevadm got \"$calls\", not \"$expected\""
done
echo "postinst: ${#cases[@]} situations as expected"
