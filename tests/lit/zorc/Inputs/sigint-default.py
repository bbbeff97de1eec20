#!/usr/bin/env python3
"""sigint-default CMD...: run CMD with SIGINT at its default action (a test runner may
start its commands with SIGINT ignored, which the driver keeps) and exit 0 only when
CMD ended by SIGINT."""
import signal
import subprocess
import sys

signal.signal(signal.SIGINT, signal.SIG_DFL)
got = subprocess.call(sys.argv[1:], preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL))
if got != -signal.SIGINT:
    sys.stderr.write('sigint-default: expected an end by SIGINT, got %d\n' % got)
    sys.exit(1)
