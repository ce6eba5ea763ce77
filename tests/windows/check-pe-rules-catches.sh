#!/usr/bin/env bash
# check-pe-rules-catches.sh VERSION DIALOG.exe: the rule check turns down a copy of the dialog
# with each fault real Windows would refuse or mishandle, one fault a copy, patched in place
# (the same number of bytes, so the file stays a sound PE file), and passes the dialog itself.
set -euo pipefail
version=$1 dialog=$2
check=$(dirname "$0")/check-pe-rules.py
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$check" "$version" dialog="$dialog" > /dev/null || fail "the dialog itself is turned down"

# patch FROM TO ENCODING: a copy of the dialog with the first FROM (in ENCODING, or given in
# hex) made TO.
patch() {
  python3 - "$dialog" "$work/patched.exe" "$1" "$2" "$3" <<'PY'
import sys
source, target, old, new, encoding = sys.argv[1:]
data = open(source, "rb").read()
if encoding == "hex":
    old, new = bytes.fromhex(old), bytes.fromhex(new)
else:
    old, new = old.encode(encoding), new.encode(encoding)
assert len(old) == len(new) and old in data, (old, new)
open(target, "wb").write(data.replace(old, new, 1))
PY
}

# FROM | TO | ENCODING | the rule the check must name (the last: the icon group's entry of the
# 20-pixel image, width, height, colours, reserved, planes, 32 bits, made 21 pixels)
while IFS='|' read -r from to encoding rule; do
  patch "$from" "$to" "$encoding"
  if output=$("$check" "$version" dialog="$work/patched.exe" 2>&1); then
    fail "passed with $to for $from"
  fi
  grep -qF "$rule" <<< "$output" || fail "$to for $from: not named ($output)"
done <<'TABLE'
version="1.0.0.0"|version="1.0.0.x"|utf-8|four numbers
version="1.0.0.0"|version="1.0.1.0"|utf-8|assemblyIdentity's version is
</assembly>|</assembla>|utf-8|well-formed XML
level="asInvoker"|level="asInvokeX"|utf-8|requestedExecutionLevel is asInvoker
Common-Controls"|Common-Controlz"|utf-8|Common Controls 6
>PerMonitorV2,|>PerMonitorV1,|utf-8|PerMonitorV2
{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}|{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9b}|utf-8|Windows 10
FileVersion|FileVersioX|utf-16-le|string FileVersion
040904b0|040904b1|utf-16-le|Translation
14140000010020|15150000010020|hex|pixels square
TABLE
echo "every fault turned down"
