#!/usr/bin/env bash
# man_page_test.sh - kapro's manual page, doc/kapro.1.
#
#   man_page_test.sh lint PAGE
#       mandoc -T lint finds nothing to say, down to style remarks (exits 77,
#       a skip, when mandoc is not installed).
#   man_page_test.sh options PAGE KAPRO_COMMAND...
#       the page documents exactly the options that `kapro --help` lists.
#       The options of --help are the words starting with - before the
#       description on its option lines (lines indented by at most 8 spaces
#       that start with -); the options of the page are those on the heading
#       line of each .TP entry, written \-x and \-\-long in roff.
set -euo pipefail
mode=$1
page=$2
shift 2

case $mode in
  lint)
    command -v mandoc >/dev/null || { echo "mandoc is not installed: skipped"; exit 77; }
    mandoc -T lint -W style "$page"
    ;;
  options)
    help_options=$("$@" --help | grep -E '^ {1,8}-' | sed -E 's/^ +//; s/  .*//' |
      grep -oE -- '--?[A-Za-z0-9][A-Za-z0-9-]*' | sort -u)
    page_options=$(awk 'heading { print; heading = 0 } /^\.TP/ { heading = 1 }' "$page" |
      grep -oE '\\-(\\-)?[A-Za-z0-9]([A-Za-z0-9]|\\-)*' | sed 's/\\-/-/g' | sort -u)
    [ -n "$help_options" ] || { echo "no options found in the output of $* --help"; exit 1; }
    missing=$(comm -23 <(echo "$help_options") <(echo "$page_options"))
    extra=$(comm -13 <(echo "$help_options") <(echo "$page_options"))
    [ -z "$missing" ] || echo "options of --help missing from $page:" $missing
    [ -z "$extra" ] || echo "options in $page that --help does not list:" $extra
    [ -z "$missing$extra" ] || exit 1
    echo "$(wc -l <<<"$help_options") options, the same in --help and $page"
    ;;
  *)
    echo "usage: $0 lint PAGE | options PAGE KAPRO_COMMAND..." >&2
    exit 2
    ;;
esac
