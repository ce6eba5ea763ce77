#!/usr/bin/env bash
# check-signing.sh SIGN WINE_RUN PROGRAM.exe: signs a copy of PROGRAM.exe with SIGN
# (sign-windows) and a throw-away certificate, verifies the signature, and runs the signed
# program under Wine (WINE_RUN); also that no certificate leaves the program as it is, a
# wrong password signs nothing, the signing time is SOURCE_DATE_EPOCH, and a signed file
# changed afterwards fails verification.
set -euo pipefail
sign=$1 wine_run=$2 program=$3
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
echo "signed, verified and run under Wine"
