#!/usr/bin/env python3
"""fifo-output.py write DIR SOURCE: assembles SOURCE with yomp into a named pipe in DIR;
prints the status, the number of bytes the pipe's reader got and whether the pipe is
still a pipe.
fifo-output.py kill DIR: starts yomp on a source pipe nobody writes, so that it waits
with its temporary object made, and ends it with SIGTERM.
Both then print the names left in DIR (no temporary may stay behind).
"""
import os
import signal
import stat
import subprocess
import sys
import threading
import time

mode, directory = sys.argv[1], sys.argv[2]
if mode == "write":
    pipe = os.path.join(directory, "pipe.o")
    os.mkfifo(pipe)
    got = []

    def reader():
        with open(pipe, "rb") as f:
            got.append(f.read())

    t = threading.Thread(target=reader)
    t.start()
    status = subprocess.call(["yomp", "-o", pipe, sys.argv[3]])
    t.join(timeout=30)
    print("status", status)
    print("bytes", len(got[0]) if got else -1)
    print("fifo", stat.S_ISFIFO(os.lstat(pipe).st_mode))
else:
    source = os.path.join(directory, "source.s")
    os.mkfifo(source)
    p = subprocess.Popen(["yomp", "-o", os.path.join(directory, "out.o"), source])
    for _ in range(100):  # until the temporary exists
        if any(n.startswith(".yomp") for n in os.listdir(directory)):
            break
        time.sleep(0.05)
    p.send_signal(signal.SIGTERM)
    print("status", p.wait())
print("names", " ".join(sorted(os.listdir(directory))))
