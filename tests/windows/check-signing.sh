#!/usr/bin/env bash
# check-signing.sh SIGN WINE_RUN PROGRAM.exe NSI STAGE SIGN_SUMS: signs a copy of PROGRAM.exe
# with SIGN (sign-windows) and a throw-away certificate, verifies the signature, and runs the
# signed program under Wine (WINE_RUN); also that no certificate leaves the program as it is, a
# wrong password signs nothing, the signing time is SOURCE_DATE_EPOCH, and a signed file
# changed afterwards fails verification. Then builds the installer (NSI, over the staged
# files in STAGE) with the certificate, installs it silently under Wine and verifies the
# uninstaller it wrote; and signs SHA256SUMS with SIGN_SUMS (check-sums-signing.sh).
# Environment: TORVA_WINE_PREFIX, the Wine prefix WINE_RUN runs in.
set -euo pipefail
# shellcheck source=SCRIPTDIR/../winui/wait-for.sh
source "$(dirname "$0")/../winui/wait-for.sh"
sign=$1 wine_run=$2 program=$3 nsi=$4 stage=$5 sign_sums=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The certificate: self-signed for code signing, its PKCS#12 file locked with a password that
# reaches openssl and sign-windows through the environment only.
export TORVA_SIGN_PASSWORD="throw-away-$RANDOM$RANDOM"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=TORVA-LX2 test signer" \
  -addext extendedKeyUsage=codeSigning -keyout "$work/key.pem" -out "$work/cert.pem" 2> /dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.pfx" \
  -passout env:TORVA_SIGN_PASSWORD
verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" > "$work/verify.log" 2>&1; }

cp "$program" "$work/unsigned.exe"
TORVA_SIGN_PFX='' "$sign" "$work/unsigned.exe"
cmp -s "$program" "$work/unsigned.exe" || fail "changed without a certificate"
verify "$work/unsigned.exe" && fail "an unsigned program verifies"

# Without a time-stamp server the signing time is the commit's, an hour ago here.
export SOURCE_DATE_EPOCH=$(($(date +%s) - 3600))
cp "$program" "$work/signed.exe"
TORVA_SIGN_PFX=$work/signer.pfx "$sign" "$work/signed.exe"
verify "$work/signed.exe" || { cat "$work/verify.log"; fail "osslsigncode verify"; }
grep -qi 'digest algorithm *: *sha256' "$work/verify.log" || fail "the signature's digest is not SHA-256"
grep -qF "Signing time: $(date -u -d "@$SOURCE_DATE_EPOCH" '+%b %e %H:%M:%S %Y GMT')" \
  "$work/verify.log" || fail "the signing time is not SOURCE_DATE_EPOCH"

cp "$program" "$work/wrong.exe"
TORVA_SIGN_PFX=$work/signer.pfx TORVA_SIGN_PASSWORD=wrong "$sign" "$work/wrong.exe" 2> /dev/null &&
  fail "signed with a wrong password"
cmp -s "$program" "$work/wrong.exe" || fail "a failed signing changed the program"

# A byte of the code changed after signing: the signature no longer holds.
cp "$work/signed.exe" "$work/tampered.exe"
printf '\x90' | dd of="$work/tampered.exe" bs=1 seek=1100 conv=notrunc status=none
verify "$work/tampered.exe" && fail "a changed program still verifies"

"$wine_run" "$work/signed.exe" --version | grep -q "^torva-update " ||
  fail "the signed program does not run under Wine"

# The installer and the uninstaller it writes at install time, both signed. Installed into a
# folder of its own, so that what the other installer tests leave cannot count here.
TORVA_SIGN_PFX=$work/signer.pfx makensis -V1 -DVERSION=0.0.0 -DSTAGE="$stage" \
  -DOUTFILE="$work/setup.exe" -DSIGN="$sign" "$nsi" > /dev/null || fail "makensis"
TORVA_SIGN_PFX=$work/signer.pfx "$sign" "$work/setup.exe"
verify "$work/setup.exe" || fail "the installer is not signed"
folder='C:\torva-signing-test'
installed=${TORVA_WINE_PREFIX:?}/drive_c/torva-signing-test
"$wine_run" "$work/setup.exe" /S "/D=$folder" || fail "the signed installer failed"
cp "$installed/uninstall.exe" "$work/installed-uninstall.exe"
"$wine_run" "$folder\\uninstall.exe" /S || fail "the signed uninstaller failed"
# The uninstaller runs on from a copy of itself: the next installer test waits for it.
wait_for 30000 test ! -e "$installed" || fail "the signed uninstaller left $installed"
verify "$work/installed-uninstall.exe" ||
  { cat "$work/verify.log"; fail "the installed uninstaller is not signed"; }

"$(dirname "$0")/../install/check-sums-signing.sh" "$sign_sums" "$nsi"
echo "signed, verified and run under Wine; the installer and its uninstaller signed"
