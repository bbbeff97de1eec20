#!/bin/sh
# Runs the tool-chain's programs on the bundled example: a two-file MIPS program is
# assembled, shown with its source lines, linked at the board's address, dumped, turned
# into S-records and, when Python's Unicorn binding is there, run in the emulator.
set -e
bin=$(cd "${1:-build/bin}" && pwd)
here=$(dirname "$0")
run=$(cd "$here/../tests/lit/vek/Inputs" && pwd)/mips-run.py

echo "== snarv: demangling a line of text"
cat "$here/snarv-demo.txt"
echo "-- becomes --"
"$bin/snarv" < "$here/snarv-demo.txt"

work=$(mktemp -d "${TMPDIR:-/tmp}/demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here/sum.s" "$here/add.s" "$work/"
cd "$work"

echo
echo "== yomp: sum.s assembled; lurvex shows its code, relocations and source lines"
"$bin/yomp" -EL -o sum.o sum.s
"$bin/lurvex" -d -l -r sum.o

echo
echo "== yomp and vek: add.s assembled too, both linked at the board's address"
"$bin/yomp" -EL -o add.o add.s
"$bin/vek" -EL -o sum sum.o add.o
"$bin/lurvex" -h -d -l sum

echo
echo "== size of the objects and the executable"
"$bin/size" sum.o add.o sum

echo
echo "== zenvit: the executable as S-records"
"$bin/zenvit" -O srec sum sum.srec
cat sum.srec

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
    "$bin/zenvit" -O binary sum sum.bin
    "$bin/lurvex" -t sum > sum.syms
    "$py" "$run" -EL sum.bin sum.syms --dump result 1
    exit 0
  fi
done
echo
echo "== (python3 with the Unicorn binding not found: the run in the emulator is skipped)"
