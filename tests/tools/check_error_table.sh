#!/usr/bin/env bash
# The error table of docs/abi.md against the library's one error list:
#   check_error_table.sh ERROR_TABLE_PROGRAM DOC [--write]
# Checks that every GBK text of the list, decoded by iconv, is the list's
# UTF-8 text, and that the table between the markers in DOC is what the list
# gives (--write puts it there instead).
set -u
program=$1
doc=$2
write=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=testlib.sh
. "$here/testlib.sh"

rows=$("$program") || { echo "cannot run $program"; exit 1; }
table="| code | decimal | constant | text (UTF-8) | text as returned (GBK bytes) |
|---|---|---|---|---|"
while IFS=$'\t' read -r hex dec name utf8 gbk; do
  decoded=$(printf '%b' "$(printf '\\x%s' $gbk)" | iconv -f GBK -t UTF-8 2>/dev/null)
  check_eq "$hex: the GBK bytes read as the UTF-8 text" "$utf8" "$decoded"
  table+=$'\n'"| $hex | $dec | \`$name\` | $utf8 | \`$gbk\` |"
done <<<"$rows"

begin='<!-- error-table:begin (generated from include/zmquro_errors.h) -->'
end='<!-- error-table:end -->'
current=$(sed -n "\\|^$begin\$|,\\|^$end\$|p" "$doc" | sed '1d;$d')
if [ "$write" = --write ]; then
  awk -v b="$begin" -v e="$end" -v t="$table" '
    $0 == b { print; print t; skip = 1; next }
    $0 == e { skip = 0 }
    !skip { print }' "$doc" >"$doc.new" && mv "$doc.new" "$doc"
  echo "wrote the table into $doc"
else
  check_eq "the table in $doc is the error list's" "$table" "$current"
fi
finish
