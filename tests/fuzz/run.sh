#!/bin/sh
# Runs every fuzzing harness for a while from its seed corpus:
#   run.sh HARNESS_DIR CORPUS_DIR SECONDS
# New inputs go to a scratch copy of each corpus, never into the tree; a crash leaves its
# input in ./fuzz-artifacts/ and makes the run fail.
set -eu
bin=$1
corpus=$2
seconds=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/zeb-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir -p fuzz-artifacts
status=0
for harness in "$bin"/fuzz-*; do
  [ -x "$harness" ] || continue
  name=$(basename "$harness")
  case $name in
    # The program runs in a child process, so its coverage does not guide the fuzzer:
    # the seeds are kept whole and mutated as they are.
    fuzz-lurvex|fuzz-pindo|fuzz-size|fuzz-zenvit)
      seeds=programs; max_len=4096; extra="-keep_seed=1 -len_control=0 -reduce_inputs=0" ;;
    fuzz-yomp)
      seeds=yomp; max_len=4096; extra="-keep_seed=1 -len_control=0 -reduce_inputs=0" ;;
    *) seeds=${name#fuzz-}; max_len=8192; extra= ;;
  esac
  mkdir -p "$work/$name"
  cp "$corpus/$seeds"/* "$work/$name"/
  echo "== $name (${seconds}s)"
  # shellcheck disable=SC2086
  if ! "$harness" $extra -max_total_time="$seconds" -max_len="$max_len" -timeout=20 \
       -rss_limit_mb=2048 -artifact_prefix=fuzz-artifacts/"$name"- -print_final_stats=1 \
       "$work/$name" > "$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"
    echo "$name: FAILED"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/$name.log" || true
  fi
done
[ "$status" -eq 0 ] && rmdir fuzz-artifacts 2>/dev/null || true
exit "$status"
