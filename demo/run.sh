#!/bin/sh
# Runs the tool-chain's programs on the bundled examples.
set -e
bin=${1:-build/bin}
here=$(dirname "$0")

echo "== snarv: demangling a line of text"
cat "$here/snarv-demo.txt"
echo "-- becomes --"
"$bin/snarv" < "$here/snarv-demo.txt"

echo
echo "== lurvex: a raw big-endian MIPS image, disassembled"
"$bin/lurvex" -b binary -m mips:3000 -EB -D "$here/hello.bin"

echo
echo "== lurvex: its contents"
"$bin/lurvex" -b binary -s "$here/hello.bin"

if [ -x "$bin/size" ]; then
  echo
  echo "== size and strings on the same image"
  "$bin/size" --target=binary "$here/hello.bin"
  "$bin/strings" -a "$here/hello.bin"
fi
