#!/usr/bin/env bash
# man_pages_test.sh MAN_FOLDER VEXO_FWTOOL VEXO_UPDATER DEVSIM: the manual
# pages of this build are read by man without a warning, have the usual
# sections, and say everything that the programs' help says: every line of
# `vexo-fwtool help`, of `vexo-fwtool help COMMAND` for each command, of
# `vexo-updater --help` and of `devsim --help` is found in its page.
set -uo pipefail
folder=$1 fwtool=$2 updater=$3 devsim=$4
failures=0
fail() { echo "FAIL $*"; failures=1; }

# The page as man shows it, on one line: no line is broken (so no word is
# hyphenated), runs of blanks are one.
rendered() {
  LC_ALL=C MANWIDTH=4000 man -l "$1" 2>/dev/null | col -b | tr -s ' \t\n' '   '
}

# Help text as the page shows it: without the labels of its blocks, a
# command's usage line as its synopsis, blanks squeezed; one line each.
help_lines() {
  sed -e 's/^usage: vexo-fwtool \([a-z]\)/\1/' -e 's/^usage: //' -e 's/ \[options\]$//' \
      -e 's/^exit status: //' \
      -e '/^commands:$/d' -e '/^options:$/d' -e '/^See `vexo-fwtool help`/d' -e '/^$/d' |
    tr -s ' ' | sed 's/^ //; s/ $//'
}

# agrees PAGE: every line of the help on standard input is in PAGE.
agrees() {
  local page line text
  page=$(rendered "$1")
  while IFS= read -r line; do
    [[ "$page" == *"$line"* ]] || fail "$(basename "$1"): the help's line is not in the page: $line"
  done < <(help_lines)
}

# devsim without a --help of its own tells its usage after a line of error.
devsim_help() { { "$devsim" --help 2>&1 || true; } | sed '1{/^devsim: /d}'; }

for page in vexo-fwtool vexo-updater devsim; do
  file=$folder/$page.1
  [ -f "$file" ] || { fail "no page $file"; continue; }
  warnings=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page.1: man warns: $warnings"
  text=$(LC_ALL=C MANWIDTH=80 man -l "$file" 2>/dev/null | col -b)
  for section in NAME SYNOPSIS DESCRIPTION COMMANDS OPTIONS "EXIT STATUS" ENVIRONMENT FILES \
                 EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "$page.1 has no section $section"
  done
done

agrees "$folder/vexo-fwtool.1" < <("$fwtool" help)
commands=$("$fwtool" help | awk '/^commands:$/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/ { print $1 }')
[ -n "$commands" ] || fail "vexo-fwtool help lists no commands"
for command in $commands; do
  agrees "$folder/vexo-fwtool.1" < <("$fwtool" help "$command")
done
agrees "$folder/vexo-updater.1" < <("$updater" --help)
agrees "$folder/devsim.1" < <(devsim_help)

# A page that leaves out a line of the help is told: the check itself.
broken=$(mktemp)
trap 'rm -f "$broken"' EXIT
grep -v 'no-restart' "$folder/vexo-fwtool.1" >"$broken"
if (failures=0; agrees "$broken" < <("$fwtool" help write); exit $failures) >/dev/null; then
  fail "a page without --no-restart passed"
fi

[ $failures = 0 ] && echo "the manual pages agree with the help"
exit $failures
