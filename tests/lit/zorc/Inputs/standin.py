#!/usr/bin/env python3
"""Stand-in for a pass the driver runs (cpp, drell, yomp, mips-quarn, vek, ...).

Appends one line to $STANDIN_LOG: its own name, then each argument in <...>, so the
exact argument vector can be checked. Variables named in $STANDIN_ENV (comma list) are
logged as NAME: VAR=value. It creates the file named after -o (and, for cpp, the last
word) unless it exists, then ends as told:
  STANDIN_FAIL=name[=code]    exit with code (default 1) when run as that name
                              (with STANDIN_FAIL_IF=word: only when word is an argument)
  STANDIN_SIGNAL=name=signum  end by that signal
  STANDIN_INTERRUPT=name      send SIGINT to the driver, then exit 0
  STANDIN_DIRMODE=1           log the mode of the directory of the -o file
"""
import os
import resource
import signal
import stat
import sys
import time

name = os.path.basename(sys.argv[0])
args = sys.argv[1:]
log = os.environ.get('STANDIN_LOG') or os.path.join(os.path.dirname(sys.argv[0]), 'log')


def matches(var):
    for item in os.environ.get(var, '').split(','):
        key, _, value = item.partition('=')
        if key == name:
            return value or ''
    return None


with open(log, 'a') as f:
    f.write(name + ''.join(' <%s>' % a for a in args) + '\n')
    for var in filter(None, os.environ.get('STANDIN_ENV', '').split(',')):
        f.write('%s: %s=%s\n' % (name, var, os.environ.get(var, '(unset)')))
    outputs = []
    if '-o' in args:
        i = args.index('-o')
        if i + 1 < len(args) and args[i + 1] != '-':
            outputs.append(args[i + 1])
    if name == 'cpp' and args and not args[-1].startswith('-'):
        outputs.append(args[-1])
    for out in outputs:
        if os.environ.get('STANDIN_DIRMODE'):
            mode = stat.S_IMODE(os.stat(os.path.dirname(out) or '.').st_mode)
            f.write('%s: dir mode %o\n' % (name, mode))
        if not os.path.exists(out):
            with open(out, 'w') as o:
                o.write('%s output\n' % name)

code = matches('STANDIN_FAIL')
only_if = os.environ.get('STANDIN_FAIL_IF')
if code is not None and (not only_if or only_if in args):
    sys.exit(int(code or '1'))
sig = matches('STANDIN_SIGNAL')
if sig:
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    signal.signal(int(sig), signal.SIG_DFL)
    os.kill(os.getpid(), int(sig))
    time.sleep(5)
if matches('STANDIN_INTERRUPT') is not None:
    os.kill(os.getppid(), signal.SIGINT)
    time.sleep(0.5)
sys.exit(0)
