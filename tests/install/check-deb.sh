#!/usr/bin/env bash
# Builds the .deb from a finished build tree, installs it into a scratch root with dpkg,
# checks what it installed and removes it again.
set -euo pipefail
build_dir=$1
package=torva-lx2-updater
app_id=com.zorvik.TorvaUpdater

source "$(dirname "$0")/deb-common.sh"
# dpkg wants root even for a scratch root; a developer's build runs it under fakeroot.
dpkg_as_root() { if [ "$(id -u)" -eq 0 ]; then dpkg "$@"; else fakeroot dpkg "$@"; fi; }

deb=$(make_deb "$build_dir")
lint_deb "$deb"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libhidapi-hidraw0 libudev1 libusb-1.0-0; do
  [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done

root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
dpkg_as_root --root="$root" --force-depends -i "$deb" > /dev/null

expected=(
  usr/bin/torva-updater usr/bin/torva-update usr/bin/torva-device-emu
  usr/share/man/man1/torva-updater.1.gz usr/share/man/man1/torva-update.1.gz
  usr/share/man/man1/torva-device-emu.1.gz
  "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
  usr/lib/udev/rules.d/70-torva-lx2.rules
  "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/torva.lua"
  "usr/share/applications/$app_id.desktop" "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/share/icons/hicolor/48x48/apps/$app_id.png"
)
for f in "${expected[@]}"; do [ -e "$root/$f" ] || fail "missing $f"; done

rule=$root/usr/lib/udev/rules.d/70-torva-lx2.rules
rules=$(grep -v '^#' "$rule" | grep -v '^$')
# check_rule KIND PRODUCT PART...: exactly one rule of KIND for PRODUCT, holding every PART.
check_rule() {
  local kind=$1 product=$2 line
  shift 2
  line=$(grep -F "$kind" <<< "$rules" | grep -F "{idProduct}==\"$product\"") ||
    fail "no $kind rule for product $product"
  [ "$(wc -l <<< "$line")" -eq 1 ] || fail "more than one $kind rule for product $product"
  for part in "$@"; do
    [[ $line == *"$part"* ]] || fail "$kind rule for $product lacks $part"
  done
}
access=('TAG+="uaccess"' 'MODE="0660"' 'GROUP="plugdev"')
for product in 0001 0002; do
  # The USB device node, which the libusb backend opens, and the hidraw node, its fallback.
  check_rule 'SUBSYSTEM=="usb"' "$product" 'ENV{DEVTYPE}=="usb_device"' 'ATTR{idVendor}=="4e96"' \
    "${access[@]}"
  check_rule 'KERNEL=="hidraw*"' "$product" 'ATTRS{idVendor}=="4e96"' "${access[@]}"
done
[ "$(wc -l <<< "$rules")" -eq 4 ] || fail "the rule file should hold exactly four rules"
grep -q 'MODE="0666"' "$rule" && fail "world-writable mode in the rule"

desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
# The AppStream entry: valid, the desktop entry's id, and offered for the device in both modes.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
for product in 0001 0002; do
  grep -qF "<modalias>usb:v4E96p${product}d*</modalias>" "$metainfo" ||
    fail "metainfo does not provide the modalias of product $product"
done
file "$root/usr/share/icons/hicolor/48x48/apps/$app_id.png" | grep -q '48 x 48' || fail "icon is not 48 x 48"
"$root/usr/bin/torva-update" --help > /dev/null || fail "installed torva-update --help"
grep -q '^License: MIT$' "$root/usr/share/doc/$package/copyright" || fail "copyright does not say MIT"
for page in torva-updater torva-update torva-device-emu; do
  zcat "$root/usr/share/man/man1/$page.1.gz" | grep -q "^\.TH ${page^^} 1 " || fail "man page $page"
done

dpkg_as_root --root="$root" -r "$package" > /dev/null
for f in "${expected[@]}"; do [ ! -e "$root/$f" ] || fail "left behind after removal: $f"; done
echo "package $(basename "$deb") installs and removes cleanly"
