#!/usr/bin/env bash
# check-cross-deb.sh BUILD_DIR ARCH EMULATOR...: builds the .deb of a cross build (the console
# program and the emulator, without the dialog), checks that it is a clean package of that
# architecture holding what it should, and runs its programs through EMULATOR (qemu-user).
set -euo pipefail
build_dir=$1 arch=$2
shift 2
source "$(dirname "$0")/deb-common.sh"

deb=$(make_deb "$build_dir")
lint_deb "$deb"
[[ $(basename "$deb") == *_"$arch".deb ]] || fail "package name $(basename "$deb") is not for $arch"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$arch" ] || fail "Architecture is not $arch"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libhidapi-hidraw0 libudev1 libusb-1.0-0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
[[ $depends != *qt6* ]] || fail "Depends names Qt without the dialog: $depends"

root=$work/root
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/torva-update usr/bin/torva-device-emu
  usr/share/man/man1/torva-update.1.gz usr/share/man/man1/torva-device-emu.1.gz
  usr/lib/udev/rules.d/70-torva-lx2.rules
  usr/lib/aarch64-linux-gnu/wireshark/plugins/torva.lua
)
for f in "${expected[@]}"; do [ -e "$root/$f" ] || fail "missing $f"; done
[ ! -e "$root/usr/bin/torva-updater" ] || fail "the dialog is in a package built without it"
file "$root/usr/bin/torva-update" | grep -q 'ARM aarch64' || fail "torva-update is not an arm64 program"

# The packaged (stripped) programs start and answer.
"$@" "$root/usr/bin/torva-update" --version | grep -q '^torva-update ' || fail "torva-update --version"
"$@" "$root/usr/bin/torva-device-emu" --help > /dev/null || fail "torva-device-emu --help"
echo "package $(basename "$deb") is a clean $arch package and its programs run"
