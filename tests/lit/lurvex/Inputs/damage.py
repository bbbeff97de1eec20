#!/usr/bin/env python3
"""damage.py WORKDIR FILE... : runs lurvex (every dump, and disassembly with line numbers
and relocations) on every truncation of each file and on copies with one byte changed,
and fails when a run crashes, hangs, reports a sanitizer finding or ends with a status
other than 0 or 1.
"""
import concurrent.futures
import os
import subprocess
import sys

workdir = sys.argv[1]
os.makedirs(workdir, exist_ok=True)

def variants(name, data):
    for n in range(len(data)):
        yield "%s.cut%d" % (name, n), data[:n]
    for i in range(len(data)):
        for value in sorted({0xff, data[i] ^ 0x80, 0x00} - {data[i]}):
            changed = bytearray(data)
            changed[i] = value
            yield "%s.at%d.%02x" % (name, i, value), bytes(changed)

commands = (["-x", "-s", "-l"], ["-D", "-r", "-l", "-C"])

def check(job):
    path, data = job
    with open(path, "wb") as f:
        f.write(data)
    problems = []
    for args in commands:
        try:
            r = subprocess.run(["lurvex"] + args + [path], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=20)
        except subprocess.TimeoutExpired:
            problems.append("%s %s: hangs" % (" ".join(args), path))
            continue
        err = r.stderr.decode("latin-1")
        if r.returncode not in (0, 1) or "Sanitizer" in err or "runtime error" in err:
            problems.append("%s %s: status %d\n%s" % (" ".join(args), path, r.returncode,
                                                       err[-2000:]))
    os.unlink(path)
    return problems

jobs = []
for src in sys.argv[2:]:
    with open(src, "rb") as f:
        data = f.read()
    base = os.path.join(workdir, os.path.basename(src))
    jobs.extend(variants(base, data))

failures = []
with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 4) as pool:
    for problems in pool.map(check, jobs):
        failures.extend(problems)

for p in failures[:20]:
    print(p)
print("%d inputs, %d failures" % (len(jobs), len(failures)))
sys.exit(1 if failures else 0)
