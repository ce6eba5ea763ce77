# shellcheck shell=bash
# Waiting with a deadline, for the scripts of the Windows tests under Wine (sourced).

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# wait_for MS COMMAND...: polls COMMAND until it succeeds; false when MS have passed.
wait_for() {
  local deadline=$(($(now_ms) + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    (($(now_ms) < deadline)) || return 1
    sleep 0.05
  done
}
