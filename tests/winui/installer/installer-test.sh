#!/usr/bin/env bash
# The Windows installer under Wine: a silent install puts both programs into Program Files,
# the Start-menu entry and the uninstall entry in place; the installed console program runs;
# a silent uninstall leaves nothing of them behind.
#
# Environment: TORVA_WINE_RUN (runs a Windows program in the build tree's Wine prefix),
# TORVA_WINE_PREFIX (that prefix), TORVA_WINDOWS_INSTALLER (the setup .exe).
set -euo pipefail
# shellcheck source=SCRIPTDIR/../wait-for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../wait-for.sh"

readonly product="TORVA-LX2 Updater"
readonly key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${product}"
wine_run=${TORVA_WINE_RUN:?}
drive_c="${TORVA_WINE_PREFIX:?}/drive_c"
install_dir="${drive_c}/Program Files/${product}"
shortcut="${drive_c}/ProgramData/Microsoft/Windows/Start Menu/Programs/${product}.lnk"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# The 64-bit registry, where the installer writes.
registry_value() {
  "${wine_run}" reg query "${key}" /v "$1" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}
entry_gone() { ! "${wine_run}" reg query "${key}" /reg:64 >/dev/null 2>&1; }
nothing_left() { [ ! -e "${install_dir}" ] && [ ! -e "${shortcut}" ] && entry_gone; }

# A run before this one that stopped half-way must not decide this one.
if [ -x "${install_dir}/uninstall.exe" ]; then
  "${wine_run}" "${install_dir}/uninstall.exe" /S || true
  wait_for 30000 nothing_left || true
fi

"${wine_run}" "${TORVA_WINDOWS_INSTALLER:?}" /S || fail "the installer failed"

for file in torva-updater.exe torva-update.exe torva.lua uninstall.exe; do
  [ -f "${install_dir}/${file}" ] || fail "no ${file} in Program Files"
done
[ -f "${shortcut}" ] || fail "no Start-menu entry"
[ "$(registry_value DisplayName)" = "${product}" ] || fail "no uninstall entry"
[ "$(registry_value UninstallString)" = "\"C:\\Program Files\\${product}\\uninstall.exe\"" ] ||
  fail "the uninstall entry names $(registry_value UninstallString)"
[ -n "$(registry_value DisplayVersion)" ] || fail "the uninstall entry has no version"

help=$("${wine_run}" "C:\\Program Files\\${product}\\torva-update.exe" --help | tr -d '\r')
[[ "${help}" == "Usage: torva-update"* ]] || fail "the installed torva-update.exe says: ${help}"

# The uninstaller runs on from a copy of itself and returns at once.
"${wine_run}" "C:\\Program Files\\${product}\\uninstall.exe" /S || fail "the uninstaller failed"
wait_for 30000 nothing_left || fail "left behind: $(ls -A "${install_dir}" 2>/dev/null) \
$([ -e "${shortcut}" ] && echo "the Start-menu entry") $(entry_gone || echo "the uninstall entry")"
echo "PASS: installed, ran and uninstalled"
