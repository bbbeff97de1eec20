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

if [ -x "$bin/yomp" ] && [ -x "$bin/vek" ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/demo.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  echo
  echo "== yomp and vek: two sources assembled and linked at the board's address"
  "$bin/yomp" -EL -o "$work/sum.o" "$here/sum.s"
  "$bin/yomp" -EL -o "$work/add.o" "$here/add.s"
  "$bin/vek" -EL -o "$work/sum" "$work/sum.o" "$work/add.o"
  "$bin/lurvex" -h -d "$work/sum"
  echo
  echo "== zenvit: the executable as S-records"
  "$bin/zenvit" -O srec "$work/sum" "$work/sum.srec"
  cat "$work/sum.srec"
  run="$here/../tests/lit/vek/Inputs/mips-run.py"
  # The first python3 along the search path that has the Unicorn binding runs it.
  oldifs=$IFS
  IFS=:
  set -- $PATH
  IFS=$oldifs
  for dir in "$@"; do
    py="$dir/python3"
    if [ -x "$py" ] && "$py" -c 'import unicorn' 2>/dev/null; then
      echo
      echo "== the program run in the Unicorn emulator: result is 1 + 2 + ... + 10 = 0x37"
      "$bin/zenvit" -O binary "$work/sum" "$work/sum.bin"
      "$bin/lurvex" -t "$work/sum" > "$work/sum.syms"
      "$py" "$run" -EL "$work/sum.bin" "$work/sum.syms" --dump result 1
      break
    fi
  done
fi
