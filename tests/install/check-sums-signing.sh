#!/usr/bin/env bash
# check-sums-signing.sh SIGN_SUMS SUMS: signs a copy of a release's SHA256SUMS with SIGN_SUMS
# (packaging/sign-sums) and a throw-away minisign key made here, locked with a password that
# reaches it through the environment only; checks the signature as a user would
# (minisign -Vm FILE -P KEY), that a changed file no longer verifies, that a wrong password
# signs nothing and that no key signs nothing.
set -euo pipefail
sign_sums=$1 sums=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export TORVA_MINISIGN_PASSWORD="throw-away-$RANDOM$RANDOM"
printf '%s\n%s\n' "$TORVA_MINISIGN_PASSWORD" "$TORVA_MINISIGN_PASSWORD" |
  minisign -G -p "$work/key.pub" -s "$work/key.sec" > /dev/null 2>&1 || fail "minisign -G"
public_key=$(tail -1 "$work/key.pub")
cp "$sums" "$work/SHA256SUMS"

TORVA_MINISIGN_KEY='' "$sign_sums" "$work/SHA256SUMS"
[ ! -e "$work/SHA256SUMS.minisig" ] || fail "signed without a key"
TORVA_MINISIGN_KEY=$work/key.sec TORVA_MINISIGN_PASSWORD=wrong "$sign_sums" \
  "$work/SHA256SUMS" 2> /dev/null && fail "signed with a wrong password"
[ ! -e "$work/SHA256SUMS.minisig" ] || fail "a failed signing left a signature"

TORVA_MINISIGN_KEY=$work/key.sec "$sign_sums" "$work/SHA256SUMS"
(cd "$work" && minisign -Vm SHA256SUMS -P "$public_key" > /dev/null) ||
  fail "the signature of SHA256SUMS does not verify"
echo "0000  changed" >> "$work/SHA256SUMS"
(cd "$work" && minisign -Vm SHA256SUMS -P "$public_key" > /dev/null 2>&1) &&
  fail "a changed SHA256SUMS still verifies"
echo "SHA256SUMS signed and verified with a throw-away key"
