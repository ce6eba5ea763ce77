#!/usr/bin/env bash
# check-windows-packages.sh VERSION DIR [UNINSTALLER]: holds every Windows file a release
# ships to the rules real Windows enforces and Wine does not (docs/windows-rules.md): the two
# programs of the portable .zip, the NSIS installer, the uninstaller it carries when given
# (it is made at build time and stays in the build tree), and the MSI package with the
# programs it holds. Also that the .zip and the MSI hold the same files, the licence, the
# README and the Wireshark dissector among them, and that the winget manifest matches the
# installers.
set -euo pipefail
version=$1 dir=$2 uninstaller=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
base=torva-lx2-updater-${version}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

unzip -q "$dir/$base-windows-x64.zip" -d "$work/zip"
msiextract -C "$work/msi" "$dir/$base-windows-x64.msi" > /dev/null
# msiextract writes the long names, from the product's folder down.
msi_folder="$work/msi/TORVA-LX2 Updater"
shipped=(torva-updater.exe torva-update.exe LICENSE.txt README.txt torva.lua)
for file in "${shipped[@]}"; do
  [ -f "$work/zip/$file" ] || fail "the .zip has no $file"
  cmp -s "$work/zip/$file" "$msi_folder/$file" || fail "the MSI's $file is not the .zip's"
done
[ "$(ls "$work/zip" | wc -l)" -eq "${#shipped[@]}" ] || fail "the .zip holds more: $(ls "$work/zip")"
grep -q '^MIT License' "$work/zip/LICENSE.txt" || fail "LICENSE.txt is not the MIT licence"

roles=(dialog="$work/zip/torva-updater.exe" console="$work/zip/torva-update.exe"
       dialog="$msi_folder/torva-updater.exe" console="$msi_folder/torva-update.exe"
       installer="$dir/$base-setup.exe")
[ -z "$uninstaller" ] || roles+=(uninstaller="$uninstaller")
"$here/check-pe-rules.py" "$version" "${roles[@]}" || fail "the Windows rules"
"$here/check-msi-rules.py" "$dir/$base-windows-x64.msi" || fail "the Windows Installer rules"
"$here/check-winget-manifest.py" "$version" "$dir" || fail "the winget manifest"
