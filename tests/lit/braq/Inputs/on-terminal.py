#!/usr/bin/env python3
"""on-terminal SCRIPT CMD...: run CMD with a terminal as its standard input, type the
lines of SCRIPT into it, then end the input; standard output and error stay as they are.
Exits with CMD's status."""
import os
import pty
import subprocess
import sys
import termios

master, slave = pty.openpty()
attrs = termios.tcgetattr(slave)
attrs[3] &= ~termios.ECHO  # what is typed is not the program's output
termios.tcsetattr(slave, termios.TCSANOW, attrs)
with open(sys.argv[1], 'rb') as f:
    text = f.read()
proc = subprocess.Popen(sys.argv[2:], stdin=slave)
os.close(slave)
os.write(master, text + b'\x04')  # end of input at the start of a line
status = proc.wait()
os.close(master)
sys.exit(status)
