# shellcheck shell=bash
# What the tests of the Windows installers under Wine share (sourced): where the product goes,
# its uninstall entry, and the checks that it is all there and that nothing of it is left.
#
# Environment: TORVA_WINE_RUN (runs a Windows program in the build tree's Wine prefix),
# TORVA_WINE_PREFIX (that prefix), TORVA_WINDOWS_MSI (the .msi, to remove an earlier run's).
# shellcheck source=SCRIPTDIR/../wait-for.sh
source "$(dirname "${BASH_SOURCE[0]}")/../wait-for.sh"

readonly product="TORVA-LX2 Updater"
readonly uninstall_root="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
wine_run=${TORVA_WINE_RUN:?}
drive_c="${TORVA_WINE_PREFIX:?}/drive_c"
install_dir="${drive_c}/Program Files/${product}"
readonly windows_install_dir="C:\\Program Files\\${product}"
shortcut="${drive_c}/ProgramData/Microsoft/Windows/Start Menu/Programs/${product}.lnk"
# Wine's Windows Installer puts even a per-machine package's shortcuts into the user's Start
# menu (Windows puts them into every user's, where the NSIS installer puts its own).
user_shortcut=$(printf '%s' "${drive_c}"/users/*/AppData/Roaming/Microsoft/Windows/"Start Menu"/Programs)/${product}.lnk
# Every file both installers put into the folder (the NSIS one adds its uninstaller).
readonly installed_files=(torva-updater.exe torva-update.exe LICENSE.txt README.txt torva.lua)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# registry_value KEY NAME: a value of the 64-bit registry, where the installers write.
registry_value() {
  "${wine_run}" reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 *REG_[A-Z_]* *//p"
}
key_gone() { ! "${wine_run}" reg query "$1" /reg:64 >/dev/null 2>&1; }
# nothing_left KEY: no folder, no Start-menu entry, no uninstall entry KEY.
no_shortcut() { [ ! -e "${shortcut}" ] && [ ! -e "${user_shortcut}" ]; }
nothing_left() { [ ! -e "${install_dir}" ] && no_shortcut && key_gone "$1"; }
what_is_left() {
  echo "$(ls -A "${install_dir}" 2>/dev/null) $(no_shortcut || echo "the Start-menu entry")" \
    "$(key_gone "$1" || echo "the uninstall entry")"
}

# expect_installed KEY SHORTCUT: the files, the Start-menu entry SHORTCUT and the uninstall
# entry KEY are there, and the installed console program runs.
expect_installed() {
  local file help
  for file in "${installed_files[@]}"; do
    [ -f "${install_dir}/${file}" ] || fail "no ${file} in Program Files"
  done
  [ -f "$2" ] || fail "no Start-menu entry $2"
  [ "$(registry_value "$1" DisplayName)" = "${product}" ] || fail "no uninstall entry"
  [ -n "$(registry_value "$1" DisplayVersion)" ] || fail "the uninstall entry has no version"
  help=$("${wine_run}" "${windows_install_dir}\\torva-update.exe" --help | tr -d '\r')
  [[ "${help}" == "Usage: torva-update"* ]] || fail "the installed torva-update.exe says: ${help}"
}

# windows_path PATH: the Windows path of a file of the Unix tree (Wine's Z: drive is its root);
# msiexec takes any argument that starts with a slash for an option.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# A run before this one that stopped half-way, of either installer, must not decide this one.
remove_earlier_installs() {
  if [ -x "${install_dir}/uninstall.exe" ]; then
    "${wine_run}" "${install_dir}/uninstall.exe" /S || true
    wait_for 30000 test ! -e "${install_dir}/uninstall.exe" || true
  fi
  if [ -n "${TORVA_WINDOWS_MSI:-}" ]; then
    "${wine_run}" msiexec /x "$(windows_path "${TORVA_WINDOWS_MSI}")" /qn >/dev/null 2>&1 || true
  fi
}

# A log an administrator's run of the dialog leaves beside the programs goes with them.
leave_a_log() { echo "update log" > "${install_dir}/update.log"; }
