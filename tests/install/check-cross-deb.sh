#!/usr/bin/env bash
# check-cross-deb.sh BUILD_DIR ARCH EMULATOR...: builds the .debs of a cross build (the console
# program and the emulator; the dialog is not built), checks that they are clean packages of
# that architecture holding what they should, and runs their programs through EMULATOR
# (qemu-user).
set -euo pipefail
build_dir=$1 arch=$2
shift 2
source "$(dirname "$0")/deb-common.sh"

make_debs "$build_dir"
expect_packages torva-update torva-device-emu
for package in torva-update torva-device-emu; do
  deb=$(deb_of "$package")
  lint_deb "$deb"
  [[ $(basename "$deb") == *_"$arch".deb ]] || fail "package name $(basename "$deb") is not for $arch"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "$package: Architecture is not $arch"
  dpkg-deb -x "$deb" "$work/root"
done
check_depends "$(deb_of torva-update)" "${console_libraries[@]}" -- qt6
check_depends "$(deb_of torva-device-emu)" -- qt6

root=$work/root
expected=(
  usr/bin/torva-update usr/bin/torva-device-emu
  usr/share/man/man1/torva-update.1.gz usr/share/man/man1/torva-device-emu.1.gz
  usr/lib/udev/rules.d/70-torva-lx2.rules
  usr/lib/aarch64-linux-gnu/wireshark/plugins/torva.lua
)
for f in "${expected[@]}"; do [ -e "$root/$f" ] || fail "missing $f"; done
file "$root/usr/bin/torva-update" | grep -q 'ARM aarch64' || fail "torva-update is not an arm64 program"

# The packaged (stripped) programs start and answer.
"$@" "$root/usr/bin/torva-update" --version | grep -q '^torva-update ' || fail "torva-update --version"
"$@" "$root/usr/bin/torva-device-emu" --help > /dev/null || fail "torva-device-emu --help"
echo "packages torva-update and torva-device-emu are clean $arch packages and their programs run"
