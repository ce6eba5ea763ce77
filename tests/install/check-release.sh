#!/usr/bin/env bash
# check-release.sh DIST: checks the artefacts of a release (scripts/release) the way a user and
# a packager would: the sums, lintian on the .deb with nothing to say, its AppStream entry, and
# the hardening of every program, Linux (hardening-check) and Windows (the PE header's flags).
set -euo pipefail
dist=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"

deb=$(ls "$dist"/*_amd64.deb)
# No tag down to info; the pedantic ones are listed for the record (lintian's comments about
# running as root go to stderr).
lintian --no-cfg --fail-on error,warning,info --display-info "$deb" 2>/dev/null || fail "lintian"
pedantic=$(lintian --no-cfg --pedantic --fail-on none "$deb" 2>/dev/null | sed 's/^/  /')
echo "lintian --pedantic: ${pedantic:-no tag}"

dpkg-deb -x "$deb" "$work/deb"
appstreamcli validate --no-net --pedantic "$work"/deb/usr/share/metainfo/*.metainfo.xml ||
  fail "appstreamcli validate"
# What Debian 12's dpkg-buildflags give (hardening=+all): PIE, stack protector, fortified
# functions, RELRO and immediate binding. CET comes with later releases' flags, and Debian 12's
# own start files carry no CET marking, so no program built here could show it.
for program in "$work"/deb/usr/bin/*; do
  hardening-check --quiet --nocfprotection "$program" ||
    fail "hardening-check $(basename "$program")"
done

# check_pe FILE: the flags Windows reads for ASLR (high-entropy, relocatable) and DEP.
check_pe() {
  local headers
  headers=$(x86_64-w64-mingw32-objdump -p "$1") || fail "objdump -p $(basename "$1")"
  for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
    grep -qw "$flag" <<< "$headers" || fail "$(basename "$1") lacks $flag"
  done
}
unzip -q "$(ls "$dist"/*-windows-x64.zip)" -d "$work/zip"
for program in "$work"/zip/*.exe; do check_pe "$program"; done
"$(dirname "$0")/check-windows-release.sh" "$dist" || fail "the Windows release"
echo "release in $dist: sums, lintian, AppStream and hardening checked"
