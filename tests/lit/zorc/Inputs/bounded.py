#!/usr/bin/env python3
"""bounded.py SECONDS [VAR=PIECE*COUNT]... -- CMD...: run CMD with each VAR set to
COUNT copies of PIECE joined by ':', and exit with its status, or with
124 and a message when it runs longer than SECONDS (a lookup that grows quadratically
with a long list shows up as a time-out, not as a slow pass)."""
import os
import subprocess
import sys

seconds = float(sys.argv[1])
args = sys.argv[2:]
env = dict(os.environ)
while args and args[0] != '--':
    var, _, spec = args.pop(0).partition('=')
    piece, _, count = spec.rpartition('*')
    env[var] = ':'.join([piece] * int(count))
cmd = args[1:]
try:
    sys.exit(subprocess.call(cmd, env=env, timeout=seconds))
except subprocess.TimeoutExpired:
    sys.stderr.write('bounded: %s ran longer than %g seconds\n' % (cmd[0], seconds))
    sys.exit(124)
