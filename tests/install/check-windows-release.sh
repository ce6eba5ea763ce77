#!/usr/bin/env bash
# check-windows-release.sh DIST: the Windows side of the release check (check-release.sh):
# every Windows file of the release held to the rules real Windows enforces
# (tests/windows/check-windows-packages.sh), and the signature of SHA256SUMS: signing it with
# a throw-away key verifies (check-sums-signing.sh), and a signature the release carries
# verifies with the project's public key, TORVA_MINISIGN_PUBLIC_KEY.
set -euo pipefail
dist=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

setup=$(ls "$dist"/torva-lx2-updater-*-setup.exe)
version=${setup##*/torva-lx2-updater-}
version=${version%-setup.exe}
"$here/../windows/check-windows-packages.sh" "$version" "$dist" > /dev/null ||
  fail "the Windows files"
"$here/check-sums-signing.sh" "$here/../../packaging/sign-sums" "$dist/SHA256SUMS" > /dev/null ||
  fail "signing SHA256SUMS"
if [ -e "$dist/SHA256SUMS.minisig" ]; then
  [ -n "${TORVA_MINISIGN_PUBLIC_KEY:-}" ] ||
    fail "SHA256SUMS is signed: give TORVA_MINISIGN_PUBLIC_KEY to check the signature"
  (cd "$dist" && minisign -Vm SHA256SUMS -P "$TORVA_MINISIGN_PUBLIC_KEY" > /dev/null) ||
    fail "SHA256SUMS.minisig does not verify with TORVA_MINISIGN_PUBLIC_KEY"
fi
echo "Windows files: every Windows rule holds; SHA256SUMS signing checked"
