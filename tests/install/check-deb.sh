#!/usr/bin/env bash
# check-deb.sh BUILD_DIR HOMEPAGE: builds the .debs from a finished build tree (the console
# program, the dialog, the emulator), checks each package's control fields, installs all three
# into a scratch root with dpkg, checks what they installed and removes them again.
set -euo pipefail
build_dir=$1 homepage=$2
app_id=com.zorvik.TorvaUpdater
packages=(torva-update torva-updater torva-device-emu)

source "$(dirname "$0")/deb-common.sh"
# dpkg wants root even for a scratch root; a developer's build runs it under fakeroot. The
# maintainer scripts run outside the scratch root (which holds no shell) with DPKG_ROOT
# naming it, as dpkg runs them for an install into another root.
dpkg_as_root() {
  local dpkg=(dpkg --root="$root" --force-script-chrootless)
  if [ "$(id -u)" -eq 0 ]; then "${dpkg[@]}" "$@"; else fakeroot "${dpkg[@]}" "$@"; fi
}

make_debs "$build_dir"
expect_packages "${packages[@]}"
version=$(dpkg-deb -f "$(deb_of torva-update)" Version)
for package in "${packages[@]}"; do
  deb=$(deb_of "$package")
  lint_deb "$deb"
  [ "$(dpkg-deb -f "$deb" Homepage)" = "$homepage" ] || fail "$package: Homepage is not $homepage"
  [ "$(dpkg-deb -f "$deb" Source)" = torva-lx2-updater ] || fail "$package: Source is not torva-lx2-updater"
done
# The console program pulls in no Qt; the dialog runs it with the rule the console package has.
check_depends "$(deb_of torva-update)" "${console_libraries[@]}" -- qt6
check_depends "$(deb_of torva-updater)" libqt6widgets6 "torva-update (= $version)"
check_depends "$(deb_of torva-device-emu)" -- qt6 torva-update
[ "$(dpkg-deb -f "$(deb_of torva-update)" Recommends)" = udev ] || fail "torva-update does not recommend udev"

root=$work/root
mkdir -p "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/info"
touch "$root/var/lib/dpkg/status"
debs=()
for package in "${packages[@]}"; do debs+=("$(deb_of "$package")"); done
dpkg_as_root --force-depends -i "${debs[@]}" > /dev/null

# owned_by PACKAGE FILE...: each FILE is installed, and by PACKAGE.
owned=()
owned_by() {
  local package=$1 owner
  shift
  for f in "$@"; do
    [ -e "$root/$f" ] || fail "missing $f"
    owner=$(dpkg_as_root -S "/$f" | sed 's/:.*//')
    [ "$owner" = "$package" ] || fail "$f comes from $owner, not $package"
    owned+=("$f")
  done
}
for package in "${packages[@]}"; do
  owned_by "$package" "usr/bin/$package" "usr/share/man/man1/$package.1.gz" \
    "usr/share/doc/$package/copyright" "usr/share/doc/$package/changelog.gz"
done
owned_by torva-update usr/lib/udev/rules.d/70-torva-lx2.rules
# The station window comes with the dialog.
owned_by torva-updater usr/bin/torva-station usr/share/man/man1/torva-station.1.gz \
  usr/share/applications/com.zorvik.TorvaStation.desktop
owned_by torva-updater "usr/share/applications/$app_id.desktop" \
  "usr/share/metainfo/$app_id.metainfo.xml" "usr/share/icons/hicolor/scalable/apps/$app_id.svg"
for size in 16 24 32 48 64 128 256; do
  icon=usr/share/icons/hicolor/${size}x$size/apps/$app_id.png
  owned_by torva-updater "$icon"
  file "$root/$icon" | grep -q "$size x $size" || fail "$icon is not $size x $size"
done
owned_by torva-update "usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/wireshark/plugins/torva.lua"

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

desktop=$root/usr/share/applications/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'StartupWMClass=torva-updater' "$desktop" || fail "the desktop entry lacks StartupWMClass=torva-updater"
station_desktop=$root/usr/share/applications/com.zorvik.TorvaStation.desktop
desktop-file-validate "$station_desktop" || fail "desktop-file-validate of the station's entry"
grep -qx 'Name=TORVA-LX2 Station' "$station_desktop" || fail "the station's entry lacks its own name"
grep -qx 'StartupWMClass=torva-station' "$station_desktop" ||
  fail "the station's entry lacks StartupWMClass=torva-station"
# The AppStream entry: valid, the desktop entry's id, and offered for the device in both modes.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -qF "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
grep -qF "<url type=\"homepage\">$homepage</url>" "$metainfo" || fail "metainfo homepage is not $homepage"
for product in 0001 0002; do
  grep -qF "<modalias>usb:v4E96p${product}d*</modalias>" "$metainfo" ||
    fail "metainfo does not provide the modalias of product $product"
done
"$root/usr/bin/torva-update" --help > /dev/null || fail "installed torva-update --help"
for package in "${packages[@]}"; do
  grep -q '^License: MIT$' "$root/usr/share/doc/$package/copyright" || fail "$package: copyright does not say MIT"
  zcat "$root/usr/share/man/man1/$package.1.gz" | grep -q "^\.TH ${package^^} 1 " || fail "man page $package"
done
zcat "$root/usr/share/man/man1/torva-station.1.gz" | grep -q "^\.TH TORVA-STATION 1 " || fail "man page torva-station"

dpkg_as_root -r "${packages[@]}" > /dev/null
for f in "${owned[@]}"; do [ ! -e "$root/$f" ] || fail "left behind after removal: $f"; done
echo "packages ${packages[*]} ($version) install and remove cleanly"
