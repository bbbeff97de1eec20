#!/bin/sh
# Times the tool programs on large generated inputs.
#
#   sh bench/run.sh BINDIR [SCALE]
#
# BINDIR holds the programs (build/bin); the fixture writer mkobj is looked for in
# BINDIR/../testbin. SCALE (default 1, or $BENCH_SCALE) multiplies every input size;
# run two scales and compare to see how a program grows. $BENCH_REPEAT (default 1)
# runs each measurement that many times and keeps the fastest; $BENCH_KEEP=DIR writes
# the inputs into DIR and leaves them there. A program that is not
# built is skipped with a note. Prints one line per measurement: program and options,
# input, wall seconds, and when /usr/bin/time is there the CPU seconds (user + system;
# steadier than wall time on a loaded machine) and the peak resident size.
bin=${1:?usage: sh bench/run.sh BINDIR [SCALE]}
scale=${2:-${BENCH_SCALE:-1}}
repeat=${BENCH_REPEAT:-1}
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
here=$(cd "$(dirname "$0")" && pwd)
gen="python3 $here/gen.py"
testbin=$(cd "$bin/../testbin" 2>/dev/null && pwd)
mkobj=${testbin:+$testbin/mkobj}
jobs=$(nproc 2>/dev/null || echo 4)

if [ -n "$BENCH_KEEP" ]; then
  # Keeps the inputs for a closer look (a profiler, another build).
  mkdir -p "$BENCH_KEEP" && work=$(cd "$BENCH_KEEP" && pwd) || exit 1
else
  work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-bench.XXXXXX") || exit 1
  trap 'rm -rf "$work"' EXIT
fi
trap 'exit 130' HUP INT PIPE TERM
cd "$work" || exit 1

timer=
[ -x /usr/bin/time ] && timer=/usr/bin/time

# n BASE: BASE times the scale, as a whole number.
n() { awk -v b="$1" -v s="$scale" 'BEGIN { v = int(b * s); print (v < 1 ? 1 : v) }'; }

note() { printf '# %s\n' "$*"; }

# have PROGRAM: the program is built (else one note per program).
have() {
  [ -x "$bin/$1" ] && return 0
  case " $skipped " in *" $1 "*) ;; *) note "skip: $1 is not in $bin"; skipped="$skipped $1" ;; esac
  return 1
}

# measure LABEL INPUT [-i STDIN] COMMAND...: runs COMMAND in the work folder with its
# output thrown away and prints one line. $prep, when set, is run before each try.
measure() {
  label=$1 input=$2
  shift 2
  stdin=/dev/null
  if [ "$1" = "-i" ]; then stdin=$2; shift 2; fi
  best= rss= cpu= status=0 try=0
  while [ "$try" -lt "$repeat" ]; do
    [ -n "$prep" ] && eval "$prep"
    t0=$(date +%s.%N)
    if [ -n "$timer" ]; then
      "$timer" -f '%U %S %M' -o "$work/.rss" "$@" <"$stdin" >"$work/.out" 2>"$work/.err"
    else
      "$@" <"$stdin" >"$work/.out" 2>"$work/.err"
    fi
    status=$?
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" \
      'BEGIN { d = b - a; if (best != "" && best < d) d = best; printf "%.3f", d }')
    [ -n "$timer" ] && rss=$(tail -n 1 "$work/.rss" |
      awk -v best="$cpu" '{ c = $1 + $2; if (best != "" && best < c) c = best
                             printf "%.2f %dK", c, $3 }')
    cpu=${rss% *}
    try=$((try + 1))
  done
  extra=
  [ -n "$rss" ] && extra=" $rss"
  [ "$status" -ne 0 ] && extra="$extra (exit $status: $(head -n 1 "$work/.err" | cut -c1-80))"
  printf '%-26s %-36s %8s%s\n' "$label" "$input" "$best" "$extra"
}

# generate WHAT COMMAND...: builds an input, timed like a measurement.
generate() {
  what=$1 saved=$prep prep=
  shift
  measure "(gen) $what" "" "$@"
  prep=$saved
}

command -v python3 >/dev/null 2>&1 || { note "python3 is missing: no inputs to generate"; exit 0; }

syms=$(n 200000)
relocs=$(n 200000)
text=$(($(n 512) * 4096))
members=$(n 2000)
hexbytes=$(($(n 1024) * 4096))
rawbytes=$(($(n 4096) * 4096))
disbytes=$(($(n 1024) * 4096))
holes=$(($(n 1024) * 4096))
sections=$(n 2000)
names=$(n 200000)
addrs=$(n 100000)

started=$(date +%s.%N)
note "scale $scale; inputs in $work; $jobs cores"
printf '%-26s %-36s %8s %s\n' "program" "input" "seconds" "${timer:+cpu peak-rss}"
prep=

# --- ECOFF objects --------------------------------------------------------------
if [ -n "$mkobj" ] && [ -x "$mkobj" ]; then
  $gen obj big.desc --syms "$syms" --relocs "$relocs" --text "$text" --sections 40
  generate "mkobj big.o" "$mkobj" big.desc big.o
  $gen obj wide.desc --syms "$sections" --relocs "$sections" --text 65536 \
    --sections "$sections" --secsize 64
  generate "mkobj wide.o" "$mkobj" wide.desc wide.o
  $gen members members --count "$members" --syms 80
  t0=$(date +%s.%N)
  (cd members && ls | sed -n 's/\.desc$//p' | xargs -P "$jobs" -I{} "$mkobj" {}.desc {}.o)
  t1=$(date +%s.%N)
  printf '%-26s %-36s %8s\n' "(gen) mkobj members" "$members files" \
    "$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')"
  (cd members && generate "mkobj -a -s lib.a" "$mkobj" -a -s ../lib.a $(ls | grep '\.o$'))
else
  note "skip: mkobj is not in $bin/../testbin, so no ECOFF objects or archives"
fi

big="big.o ($syms sym/rel)"
wide="wide.o ($sections sects)"
lib="lib.a ($members members)"
if [ -f big.o ]; then
  if have lurvex; then
    for o in -h -t -r -d -s "-C -t" "-d -r"; do
      measure "lurvex $o" "$big" "$bin/lurvex" $o big.o
    done
    measure "lurvex -h" "$wide" "$bin/lurvex" -h wide.o
    measure "lurvex -s" "$wide" "$bin/lurvex" -s wide.o
    measure "lurvex -a -t" "$lib" "$bin/lurvex" -a -t lib.a
  fi
  if have pindo; then
    for o in "" -n -r -p --size-sort -C -l -u; do
      measure "pindo $o" "$big" "$bin/pindo" $o big.o
    done
    measure "pindo" "$lib" "$bin/pindo" lib.a
    measure "pindo -s" "$lib" "$bin/pindo" -s lib.a
  fi
  if have size; then
    measure "size" "$big" "$bin/size" big.o
    measure "size -A" "$wide" "$bin/size" -A wide.o
    measure "size" "$lib" "$bin/size" lib.a
  fi
  if have strings; then
    measure "strings" "$big" "$bin/strings" big.o
    measure "strings -a" "$big" "$bin/strings" -a big.o
  fi
  if have qorven; then
    $gen addrs big.addrs --count "$addrs" --lo 0 --hi "$text"
    measure "qorven -f (stdin)" "$big, $addrs addrs" -i big.addrs "$bin/qorven" -f -e big.o
  fi
  if have strip; then
    prep='rm -f out.o'
    measure "strip -o" "$big" "$bin/strip" -o out.o big.o
    measure "strip -o" "$wide" "$bin/strip" -o out.o wide.o
    prep='rm -f out.a'
    measure "strip -o" "$lib" "$bin/strip" -o out.a lib.a
    prep=
  fi
  if have zenvit; then
    prep='rm -f out.o'
    measure "zenvit (copy)" "$big" "$bin/zenvit" big.o out.o
    measure "zenvit (copy)" "$wide" "$bin/zenvit" wide.o out.o
    prep='rm -f out.srec'
    measure "zenvit -O srec" "$big" "$bin/zenvit" -O srec big.o out.srec
    prep=
  fi
fi

# A real executable with line numbers: qorven's line lookup. The samples folder is
# $BENCH_SAMPLES, by default ../shared/samples beside the source tree.
samples=${BENCH_SAMPLES:-$here/../../shared/samples}
sample=$samples/ecoff/ss-pisa-little-test-lswlr
if [ -f "$sample" ] && have qorven; then
  $gen addrs sample.addrs --count "$addrs" --lo 0x400140 --hi 0x4111e0
  measure "qorven -f (stdin)" "lswlr sample, $addrs addrs" -i sample.addrs \
    "$bin/qorven" -f -e "$sample"
fi

# --- archives ------------------------------------------------------------------
if [ -f lib.a ] && have braq; then
  prep='rm -f "$work/new.a"'
  (cd members && measure "braq rcs (create)" "$members members" "$bin/braq" rcs ../new.a \
    $(ls | grep '\.o$'))
  prep=
  measure "braq t" "$lib" "$bin/braq" t lib.a
  measure "braq tv" "$lib" "$bin/braq" tv lib.a
  mkdir -p x
  prep='rm -f "$work"/x/*'
  (cd x && measure "braq x (all)" "$lib" "$bin/braq" x ../lib.a)
  picks=$(ls members | grep '\.o$' | awk 'NR % 10 == 0')
  (cd x && measure "braq x (every 10th)" "$lib" "$bin/braq" x ../lib.a $picks)
  prep='cp "$work/lib.a" "$work/edit.a"'
  (cd members && measure "braq r (every 10th)" "$lib" "$bin/braq" r ../edit.a $picks)
  measure "braq d (every 10th)" "$lib" "$bin/braq" d edit.a $picks
  measure "braq s (re-index)" "$lib" "$bin/braq" s edit.a
  have velmo && measure "velmo" "$lib" "$bin/velmo" edit.a
  prep=
fi

# --- S-records, Intel hex, Tektronix hex, raw binary ---------------------------
$gen srec big.srec --bytes "$hexbytes"
$gen srec holes.srec --bytes "$holes" --holes
$gen ihex big.hex --bytes "$hexbytes"
$gen tekhex big.tek --bytes "$hexbytes" --syms "$(n 20000)"
$gen code big.bin --bytes "$rawbytes"
$gen code code.bin --bytes "$disbytes"
mb() { awk -v b="$1" 'BEGIN { printf "%.1fMB", b / 1048576 }'; }
srec="big.srec ($(mb "$hexbytes"))"
hsrec="holes.srec ($(($holes / 1024)) sects)"
ihex="big.hex ($(mb "$hexbytes"))"
tek="big.tek ($(mb "$hexbytes"))"
raw="big.bin ($(mb "$rawbytes"))"
if have lurvex; then
  measure "lurvex -h" "$hsrec" "$bin/lurvex" -h holes.srec
  measure "lurvex -s" "$srec" "$bin/lurvex" -s big.srec
  measure "lurvex -s" "$hsrec" "$bin/lurvex" -s holes.srec
  measure "lurvex -s" "$ihex" "$bin/lurvex" -s big.hex
  measure "lurvex -s" "$tek" "$bin/lurvex" -s big.tek
  measure "lurvex -b binary -s" "$raw" "$bin/lurvex" -b binary -s big.bin
  measure "lurvex -b binary -D" "code.bin ($(mb "$disbytes"))" \
    "$bin/lurvex" -b binary -m mips:3000 -EB -D code.bin
fi
if have size; then
  measure "size" "$srec" "$bin/size" big.srec
  measure "size -A" "$hsrec" "$bin/size" -A holes.srec
  measure "size" "$ihex" "$bin/size" big.hex
  measure "size" "$tek" "$bin/size" big.tek
fi
if have strings; then
  measure "strings" "$srec" "$bin/strings" big.srec
  measure "strings" "$tek" "$bin/strings" big.tek
  measure "strings" "$raw" "$bin/strings" big.bin
fi
have pindo && measure "pindo" "$tek" "$bin/pindo" big.tek
if have zenvit; then
  for pair in "big.srec ihex" "big.srec tekhex" "big.srec binary" "holes.srec srec" \
      "holes.srec ihex" "big.hex srec" "big.hex binary" "big.tek srec"; do
    set -- $pair
    prep="rm -f out.$2"
    case $1 in
      big.srec) in_label=$srec ;; holes.srec) in_label=$hsrec ;;
      big.hex) in_label=$ihex ;; *) in_label=$tek ;;
    esac
    measure "zenvit -O $2" "$in_label" "$bin/zenvit" -O "$2" "$1" "out.$2"
  done
  prep='rm -f out.srec'
  measure "zenvit -I binary -O srec" "$raw" "$bin/zenvit" -I binary -O srec big.bin out.srec
  prep=
fi

# --- demangler filter ------------------------------------------------------------
if have snarv; then
  $gen names names.txt --count "$names"
  measure "snarv (stdin)" "names.txt ($names lines)" -i names.txt "$bin/snarv"
  measure "snarv -_ (stdin)" "names.txt ($names lines)" -i names.txt "$bin/snarv" -_
fi
note "whole run: $(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s"
exit 0
