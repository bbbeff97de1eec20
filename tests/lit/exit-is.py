#!/usr/bin/env python3
"""exit-is N CMD...: run CMD and succeed only if it exits with status N.

lit's `not` only tells zero from non-zero; several programs give meaning to
particular statuses (2, 3, 9), so those are checked exactly.
"""
import subprocess
import sys

if len(sys.argv) < 3:
    sys.stderr.write("usage: exit-is N CMD...\n")
    sys.exit(2)
want = int(sys.argv[1])
got = subprocess.call(sys.argv[2:])
if got != want:
    sys.stderr.write("exit-is: expected status %d, got %d\n" % (want, got))
    sys.exit(1)
