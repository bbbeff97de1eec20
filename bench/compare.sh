#!/bin/sh
# Sets two outputs of bench/run.sh side by side (the same measurements at two scales)
# and prints how much each one grew, by CPU seconds when both runs had /usr/bin/time,
# else by wall seconds. With the second run at twice the scale of the first, about 2
# is linear; 4 or more means the program grows with the square of its input.
#
#   sh bench/run.sh build/bin 0.5 > small.txt
#   sh bench/run.sh build/bin 1 > large.txt
#   sh bench/compare.sh small.txt large.txt
#
# Measurements below 0.02 s in the first run are too short to compare and show "-".
[ $# -eq 2 ] || { echo "usage: sh bench/compare.sh FIRST SECOND" >&2; exit 1; }
awk '
  # The columns of run.sh: label (26), input (36), then the numbers. Inputs name
  # their sizes, so lines pair up by label and by how often the label came before.
  function key(line,   l) { l = substr(line, 1, 26); return l "|" (++seen[FILENAME, l]) }
  function value(line,   f, n) {
    n = split(substr(line, 64), f, " ")
    return (n >= 2 && f[2] ~ /^[0-9.]+$/) ? f[2] : f[1]
  }
  /^#/ || /^program / { next }
  FNR == NR { k = key($0); first[k] = value($0); input[k] = substr($0, 28, 36)
              order[++count] = k; next }
  { second[key($0)] = value($0) }
  END {
    printf "%-26s %-36s %8s %8s %s\n", "program", "input (first run)", "first", "second", "growth"
    for (i = 1; i <= count; i++) {
      k = order[i]
      if (!(k in second)) continue
      a = first[k] + 0; b = second[k] + 0
      growth = a >= 0.02 ? sprintf("x%.2f", b / a) : "-"
      printf "%-26s %-36s %8s %8s %s\n", substr(k, 1, 26), input[k], first[k], second[k], growth
    }
  }
' "$1" "$2"
