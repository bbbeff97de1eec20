#!/bin/sh
# Runs the tool-chain's programs on the bundled examples.
set -e
bin=${1:-build/bin}
here=$(dirname "$0")
if [ -x "$bin/snarv" ]; then
  echo "== snarv: demangling a line of text"
  cat "$here/snarv-demo.txt"
  echo "-- becomes --"
  "$bin/snarv" < "$here/snarv-demo.txt"
fi
