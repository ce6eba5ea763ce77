#!/usr/bin/env bash
# Checks that each program's --help and its manual page list the same options (torva-update,
# the emulator and, when given, the station window; torva-update also the same exit
# statuses, the emulator also the same fault switches and CONTROL commands), and that every
# page renders without a warning.
set -euo pipefail
pages=$1 update=$2 emulator=$3 station=${4:-}

fail() { echo "FAIL: $*" >&2; exit 1; }

# The lines of one .SH section of a page.
section() { awk -v title="$2" '/^\.SH /{ on = ($0 == ".SH " title); next } on' "$1"; }
# The tag lines of a section's .TP entries, with roff's \- read as a dash.
tags() { awk 'previous == ".TP" { print } { previous = $0 }' | sed 's/\\-/-/g'; }
# The options named in lines ("--wait", "-h").
options() { grep -oE -- '(^|[^a-z-])--?[a-zA-Z][a-z-]*' | grep -oE -- '--?[a-zA-Z][a-z-]*' | sort -u; }
# The first word of each tag line, after the macro (".BI fail-send " N"" gives fail-send).
tag_words() { awk '{ print $2 }' | sort -u; }

# --help lists each option at the start of a line, its text after a run of blanks.
help_options() { grep -E '^ +-' | sed -E 's/   .*//' | options; }
# Entries of a --help list that starts after the line `heading` and ends at a blank line.
help_entries() {
  awk -v heading="$1" 'index($0, heading) == 1 { on = 1; next } /^$/ { on = 0 } on' |
    grep -oE '^  [a-z0-9][a-z0-9-]*' | tr -d ' ' | sort -u
}

same() {
  local what=$1 from_help=$2 from_page=$3
  [ -n "$from_help" ] || fail "$what: nothing found in --help"
  [ "$from_help" = "$from_page" ] ||
    fail "$what differ between --help and the manual page:
$(diff <(echo "$from_help") <(echo "$from_page") || true)"
}

update_help=$("$update" --help)
update_page=$pages/torva-update.1
same "torva-update options" "$(help_options <<< "$update_help")" \
  "$(section "$update_page" OPTIONS | tags | options)"
same "torva-update exit statuses" "$(help_entries 'Exit status:' <<< "$update_help")" \
  "$(section "$update_page" 'EXIT STATUS' | tags | tag_words)"

emulator_help=$("$emulator" --help)
emulator_page=$pages/torva-device-emu.1
same "torva-device-emu options" "$(help_options <<< "$emulator_help")" \
  "$(section "$emulator_page" OPTIONS | tags | options)"
same "torva-device-emu fault switches" "$(help_entries 'Fault switches:' <<< "$emulator_help")" \
  "$(section "$emulator_page" 'FAULT SWITCHES' | tags | tag_words)"
same "torva-device-emu CONTROL commands" "$(help_entries 'CONTROL commands' <<< "$emulator_help")" \
  "$(section "$emulator_page" 'CONTROL COMMANDS' | tags | tag_words)"

# The station window, where the build has it: its --help needs no display on Qt's offscreen
# platform.
if [ -n "$station" ]; then
  station_help=$(QT_QPA_PLATFORM=offscreen "$station" --help 2>/dev/null)
  same "torva-station options" "$(help_options <<< "$station_help")" \
    "$(section "$pages/torva-station.1" OPTIONS | tags | options)"
fi

for page in "$pages"/*.1; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page") renders with warnings: $warnings"
done
echo "manual pages match --help and render cleanly"
