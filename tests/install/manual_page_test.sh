#!/usr/bin/env bash
# A manual page as man shows it: without a warning from man or groff (the
# check lintian makes), and with the options (and commands) that the
# program's --help text lists, no more and no fewer.
#   manual_page_test.sh PAGE PROGRAM
set -euo pipefail
page=$1
program=$2
fail() { echo "${page##*/}: $*"; exit 1; }

export LC_ALL=C.UTF-8 MANWIDTH=80
warnings=$(man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man warns: $warnings"
shown=$(man -l "$page" 2>/dev/null)
grep -q '^NAME$' <<<"$shown" || fail "man -l shows no NAME section"
help=$("$program" --help 2>/dev/null) || fail "$program --help failed"

# The lines of the shown page's sections named, without their headings.
sections() {
  awk -v wanted=" $* " '/^[A-Z]/ { on = index(wanted, " " $0 " ") > 0; next } on' <<<"$shown"
}
# Every option named: "-h", "--help", "/DISASM", each once.
options() {
  grep -oE '(^|[][ ,|(])(--?[A-Za-z][A-Za-z-]*|/[A-Z]{2,})' | sed -E 's/^[][ ,|(]//' | sort -u
}
# Every command: the first word of a list item that is a lower-case word.
help_commands() { grep -oE '^  [a-z][a-z-]*' | sed 's/^ *//' | sort -u; }
page_commands() { grep -oE '^       [a-z][a-z-]*' | sed 's/^ *//' | sort -u; }

compare() { # WHAT HELP PAGE
  [[ $2 == "$3" ]] && return
  echo "${page##*/}: the $1 differ from $program --help (< help, > page):"
  diff <(echo "$2") <(echo "$3") || true
  exit 1
}
helpOptions=$(options <<<"$help")
[[ -n $helpOptions ]] || fail "no options found in $program --help"
compare options "$helpOptions" "$(sections SYNOPSIS OPTIONS | options)"
compare commands "$(help_commands <<<"$help")" "$(sections COMMANDS | page_commands)"
echo "${page##*/}: $(wc -l <<<"$helpOptions") options as in --help"
