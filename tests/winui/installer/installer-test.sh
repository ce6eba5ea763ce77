#!/usr/bin/env bash
# The NSIS installer under Wine: a silent install puts both programs into Program Files,
# the Start-menu entry and the uninstall entry in place; the installed console program runs;
# a silent uninstall leaves nothing of them behind.
#
# Environment: as install-common.sh, and TORVA_WINDOWS_INSTALLER (the setup .exe).
set -euo pipefail
# shellcheck source=SCRIPTDIR/install-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/install-common.sh"
readonly key="${uninstall_root}\\${product}"

remove_earlier_installs

"${wine_run}" "${TORVA_WINDOWS_INSTALLER:?}" /S || fail "the installer failed"
expect_installed "${key}" "${shortcut}"
[ -f "${install_dir}/uninstall.exe" ] || fail "no uninstall.exe in Program Files"
[ "$(registry_value "${key}" UninstallString)" = "\"${windows_install_dir}\\uninstall.exe\"" ] ||
  fail "the uninstall entry names $(registry_value "${key}" UninstallString)"
leave_a_log

# The uninstaller runs on from a copy of itself and returns at once.
"${wine_run}" "${windows_install_dir}\\uninstall.exe" /S || fail "the uninstaller failed"
wait_for 30000 nothing_left "${key}" || fail "left behind: $(what_is_left "${key}")"
echo "PASS: installed, ran and uninstalled"
