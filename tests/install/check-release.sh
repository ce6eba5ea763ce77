#!/usr/bin/env bash
# check-release.sh DIST: checks the artefacts of a release (scripts/release) the way a user and
# a packager would: the sums, lintian on each .deb with nothing to say, the AppStream entry, and
# the hardening of every program, Linux (hardening-check) and Windows (the PE header's flags).
set -euo pipefail
dist=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS"

# --- the Debian packages --------------------------------------------------------------
# check_debs ARCH PACKAGE...: the release holds exactly these packages for ARCH, each with no
# lintian tag down to info (the pedantic ones are listed for the record; lintian's comments
# about running as root go to stderr), unpacked into $work/ARCH/PACKAGE.
check_debs() {
  local arch=$1 made deb package pedantic
  shift
  made=$(cd "$dist" && printf '%s\n' *_"$arch".deb | sed 's/_.*//' | sort | tr '\n' ' ')
  [ "$made" = "$(printf '%s\n' "$@" | sort | tr '\n' ' ')" ] || fail "$arch packages: $made; expected: $*"
  for package in "$@"; do
    deb=$(ls "$dist/${package}"_*_"$arch".deb)
    lintian --no-cfg --fail-on error,warning,info --display-info "$deb" 2>/dev/null ||
      fail "lintian $(basename "$deb")"
    pedantic=$(lintian --no-cfg --pedantic --fail-on none "$deb" 2>/dev/null | sed 's/^/  /')
    echo "lintian --pedantic $(basename "$deb"): ${pedantic:-no tag}"
    mkdir -p "$work/$arch"
    dpkg-deb -x "$deb" "$work/$arch/$package"
    homepages+=("$(dpkg-deb -f "$deb" Homepage)")
  done
  # A console-only install pulls in no Qt.
  [[ $(dpkg-deb -f "$(ls "$dist"/torva-update_*_"$arch".deb)" Depends) != *qt6* ]] ||
    fail "torva-update ($arch) depends on Qt"
}
homepages=()
check_debs amd64 torva-update torva-updater torva-device-emu
check_debs arm64 torva-update torva-device-emu

metainfo=$(ls "$work"/amd64/torva-updater/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate"
# Every package names the web site the AppStream entry names.
site=$(sed -n 's:.*<url type="homepage">\(.*\)</url>.*:\1:p' "$metainfo")
for page in "${homepages[@]}"; do
  [ "$page" = "$site" ] || fail "a package's Homepage is \"$page\", the AppStream entry's \"$site\""
done
# What Debian 12's dpkg-buildflags give (hardening=+all): PIE, stack protector, fortified
# functions, RELRO and immediate binding. The programs are built with control-flow protection
# too (-fcf-protection on amd64, -mbranch-protection on arm64), but Debian 12's own start files
# (glibc's Scrt1.o, crti.o, crtn.o) carry no CET marking, and the linker marks a program only
# when every object in it is marked: no program built here can show it.
# (Its objdump cannot disassemble arm64, which only its stack clash probe needs, and says so.)
for program in "$work"/*/*/usr/bin/*; do
  hardening-check --quiet --nocfprotection "$program" \
    2> >(grep -v -e "can't disassemble for architecture UNKNOWN" -e '^$' >&2) ||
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
echo "release in $dist: sums, packages, lintian, AppStream and hardening checked"
