#!/usr/bin/env bash
# Runs the program under valgrind's memcheck on short, empty, unreadable
# and odd-sized plane sets. Fails on any invalid or uninitialised access and
# on any definite or indirect leak; the program's own exit status must be
# the one each case expects. Usage: memcheck_cases.sh <planejoin binary>
set -u
binary=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

planes() {  # base luma-bytes chroma-bytes
  head -c "$2" /dev/urandom > "$1.Y"
  head -c "$3" /dev/urandom > "$1.U"
  head -c "$3" /dev/urandom > "$1.V"
}
planes whole 24 6
planes odd 24 6  # 5x7: rows of 4, three row pairs
planes long 40 20
planes ymid 10 4
planes vshort 16 4 && head -c 2 /dev/urandom > vshort.V
planes empty 0 0
planes dir 24 6 && rm dir.Y && mkdir dir.Y

failures=0
# case: expected-status arguments...
while read -r expected args; do
  # shellcheck disable=SC2086
  valgrind -q --error-exitcode=99 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect \
    --show-leak-kinds=definite,indirect "$binary" $args > /dev/null 2> log
  status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "FAILED: planejoin $args: status $status, expected $expected"
    cat log
    failures=$((failures + 1))
  fi
done <<'CASES'
0 whole 6 4
0 whole 6 4 -ccir601
0 odd 5 7
0 long 6 4 -c
2 ymid 4 4
2 vshort 4 4
1 empty 4 2 -c
2 dir 6 4
1 missing 6 4
1 whole 0 4
CASES
echo "$((10 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
