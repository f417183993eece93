#!/bin/sh
# Runs a test command with the program held to one conversion path.
# Usage: on_path.sh <path> <list_paths command> -- <command> [args...]
# The path "fastest" is the fastest vector path this processor runs.
# Exits 77 (skipped), naming the path and the reason, where this processor
# does not run it; otherwise runs the command with PLANEJOIN_MAX_PATH set.
set -eu
path=$1
list=$2
shift 3
if [ "$path" = fastest ]; then
  path=$($list | awk -F '\t' '$2 == "runs" { last = $1 } END { print last }')
  if [ "$path" = records ]; then
    echo "skipped: fastest: no vector path runs here; the records path has its own test"
    exit 77
  fi
fi
state=$($list | awk -F '\t' -v p="$path" '$1 == p { print $2 }')
if [ -z "$state" ]; then
  echo "on_path.sh: this build has no path named $path" >&2
  exit 1
fi
if [ "$state" != runs ]; then
  echo "skipped: $path: $state"
  exit 77
fi
PLANEJOIN_MAX_PATH=$path
export PLANEJOIN_MAX_PATH
exec "$@"
