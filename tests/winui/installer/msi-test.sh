#!/usr/bin/env bash
# The MSI package under Wine, as an IT department deploys it: msiexec /i ... /qn installs the
# programs into Program Files for the machine, with the Start-menu entry and the uninstall
# entry; the installed console program runs; msiexec /x ... /qn leaves nothing behind. That the
# package is per-machine is checked on the package itself (check-windows-packages.sh): Wine's
# Windows Installer gives it the user's Start menu.
#
# Environment: as install-common.sh, and TORVA_WINDOWS_MSI (the .msi).
set -euo pipefail
# shellcheck source=SCRIPTDIR/install-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/install-common.sh"
msi=${TORVA_WINDOWS_MSI:?}
windows_msi=$(windows_path "${msi}")
product_code=$(msiinfo export "${msi}" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p')
[ -n "${product_code}" ] || fail "the package has no ProductCode"
readonly key="${uninstall_root}\\${product_code}"

remove_earlier_installs

"${wine_run}" msiexec /i "${windows_msi}" /qn || fail "msiexec /i failed"
expect_installed "${key}" "${user_shortcut}"
[ "$(registry_value "${key}" WindowsInstaller)" = "0x1" ] ||
  fail "the uninstall entry is not Windows Installer's"
leave_a_log

"${wine_run}" msiexec /x "${windows_msi}" /qn || fail "msiexec /x failed"
wait_for 30000 nothing_left "${key}" || fail "left behind: $(what_is_left "${key}")"
echo "PASS: installed, ran and uninstalled"
