# shellcheck shell=bash
# check.sh - the counted checks of the shell tests, for sourcing.
#
# check DESCRIPTION COMMAND...: a check that passes when the command
# succeeds; a failed one prints "FAIL: DESCRIPTION".  $passed and $failed
# count them for the script's last line.
passed=0
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $what"
  fi
}
