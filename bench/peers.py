#!/usr/bin/env python3
"""Runs each tool program and its nearest LLVM peer on equivalent inputs, side by side.

  python3 bench/peers.py BINDIR

BINDIR holds our programs (build/bin). The peers are LLVM 14's tools, looked up on PATH
by their -14 names (then by their plain names). Inputs are generated once per scale
into a temporary folder: one assembly source is fed to both assemblers, the linkers get
objects that each assembler made from the same sources, and the dump programs read the
object each assembler made of the big source (ours ECOFF, the peer's ELF).

Environment:
  BENCH_SCALE   scale of the first run (default 1); the growth column comes from a
                second run at twice that scale
  BENCH_GROWTH  0: no second run (a quick look: BENCH_SCALE=0.1 BENCH_GROWTH=0)
  BENCH_REPEAT  runs per measurement, the median is kept (default 3)
  BENCH_ONLY    comma-separated row names to run (yomp,vek,lurvex,pindo,size,strings,
                braq,velmo,zenvit)
  BENCH_SLOW    a measurement whose first run takes longer than this many CPU seconds
                is not repeated (default 20)
  BENCH_KEEP    a folder to write the inputs into and keep (for a profiler)

CPU seconds are user + system of the child (wait4), peak memory its maximum resident
size. Ratios are ours / peer, lower is better.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

PEERS = ["llvm-mc", "ld.lld", "llvm-objdump", "llvm-nm", "llvm-size", "llvm-strings",
         "llvm-ar", "llvm-objcopy"]
TRIPLE = "-triple=mips-unknown-elf"


def find_peer(name):
    for n in (name + "-14", name):
        p = shutil.which(n)
        if p:
            return p
    return None


def run(argv, cwd):
    """Runs argv once with its output thrown away: (exit status, cpu seconds, peak rss
    KB, first line of its standard error)."""
    err = tempfile.TemporaryFile()
    pid = os.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
            os.dup2(err.fileno(), 2)
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    _, status, ru = os.wait4(pid, 0)
    err.seek(0)
    first = err.read(200).decode("utf-8", "replace").split("\n")[0]
    err.close()
    code = os.waitstatus_to_exitcode(status)
    return code, ru.ru_utime + ru.ru_stime, ru.ru_maxrss, first


# A measurement whose first run takes longer than this many CPU seconds runs once.
SLOW = float(os.environ.get("BENCH_SLOW", "20"))


def measure(argv, cwd, repeat, prep=None):
    cpus, rsss = [], []
    for _ in range(repeat):
        if prep:
            prep()
        code, cpu, rss, first = run(argv, cwd)
        if code != 0:
            return {"error": "exit %d: %s" % (code, first[:70])}
        cpus.append(cpu)
        rsss.append(rss)
        if cpu > SLOW:
            break
    return {"cpu": statistics.median(cpus), "rss": statistics.median(rsss)}


# --- input generation -----------------------------------------------------------------

def n(base, scale):
    return max(1, int(base * scale))


def big_source(path, scale):
    """The assembler workload: 200k labels, 1M instructions, 50k data words at scale 1.

    A block is a label and five instructions: a %hi/%lo pair, an addu, a branch to the
    next label and its delay slot. ECOFF counts a section's relocations in 16 bits, so
    only one pair in 16 is %hi/%lo of a data label (a relocation); the others load a
    constant with lui/ori. One data word in 8 holds a label's address.
    """
    blocks = n(200000, scale)
    words = n(50000, scale)
    dlabels = max(1, words // 16)
    with open(path, "w") as f:
        w = f.write
        w("\t.set\tnoreorder\n\t.text\n\t.globl\tmain\nmain:\n")
        for i in range(blocks):
            w("l%d:\n" % i)
            if i % 16 == 0:
                d = "d%d" % ((i // 16) % dlabels)
                w("\tlui\t$2,%%hi(%s)\n\taddiu\t$2,$2,%%lo(%s)\n" % (d, d))
            else:
                w("\tlui\t$2,0x%x\n\tori\t$2,$2,0x%x\n" % (0x1000 + i % 0x7000, (i * 4) & 0xffff))
            w("\taddu\t$3,$2,$%d\n" % (4 + i % 4))
            w("\tbeq\t$3,$%d,l%d\n\tnop\n" % (5 + i % 3, i + 1))
        w("l%d:\n\tjr\t$31\n\tnop\n\t.data\n" % blocks)
        for k in range(words):
            if k % 16 == 0:
                w("d%d:\n" % (k // 16))
            if k % 8 == 0:
                w("\t.word\tl%d\n" % ((k * 7) % blocks))
            else:
                w("\t.word\t%d\n" % (k * 2654435761 % (1 << 31)))


def link_sources(folder, scale):
    """1000 objects with 50 %hi/%lo pairs and 50 calls into other files each, and 200
    archive members that the objects call (scale 1). Returns (objects, members)."""
    files = n(1000, scale)
    members = n(200, scale)
    os.makedirs(folder, exist_ok=True)
    objs, mems = [], []
    for i in range(files):
        name = "f%05d" % i
        with open(os.path.join(folder, name + ".s"), "w") as f:
            w = f.write
            w("\t.set\tnoreorder\n\t.text\n")
            for k in range(10):
                w("\t.globl\tf%d_%d\n" % (i, k))
            for k in range(10):
                w("f%d_%d:\n" % (i, k))
                for j in range(5):
                    t = (i * 7 + k * 5 + j + 1) % files
                    v = "v%d_%d" % ((i + j + 1) % files, (k + j) % 10)
                    w("\tlui\t$2,%%hi(%s)\n\tlw\t$3,%%lo(%s)($2)\n" % (v, v))
                    w("\tjal\tf%d_%d\n\tnop\n" % (t, (k + j) % 10))
                if k == 0:
                    w("\tjal\ta%d_fn\n\tnop\n" % (i % members))
                w("\tjr\t$31\n\tnop\n")
            w("\t.data\n")
            for k in range(10):
                w("\t.globl\tv%d_%d\nv%d_%d:\t.word\t%d\n" % (i, k, i, k, i * 10 + k))
        objs.append(name)
    for m in range(members):
        name = "a%05d" % m
        with open(os.path.join(folder, name + ".s"), "w") as f:
            f.write("\t.set\tnoreorder\n\t.text\n\t.globl\ta%d_fn\na%d_fn:\n"
                    "\tjr\t$31\n\taddiu\t$2,$0,%d\n\t.data\n\t.word\t%d\n" % (m, m, m, m))
        mems.append(name)
    return objs, mems


def ar_sources(folder, scale):
    count = n(2000, scale)
    os.makedirs(folder, exist_ok=True)
    names = []
    for m in range(count):
        name = "m%05d" % m
        with open(os.path.join(folder, name + ".s"), "w") as f:
            f.write("\t.set\tnoreorder\n\t.text\n")
            for k in range(8):
                f.write("\t.globl\tm%d_fn%d\nm%d_fn%d:\n\tjal\text_%d\n\tnop\n\tjr\t$31\n\tnop\n"
                        % (m, k, m, k, (m + k) % 977))
            f.write("\t.data\n\t.globl\tm%d_v\nm%d_v:\t.word\t%d\n" % (m, m, m))
        names.append(name)
    return names


def image_source(path, scale):
    """16 MB of initialised data (scale 1) for the copy programs."""
    words = n(4 << 20, scale)
    with open(path, "w") as f:
        f.write("\t.data\n\t.globl\timage\nimage:\n\t.fill\t%d,4,0x01020304\n" % words)
    return words * 4


def raw_file(path, scale):
    """16 MB of code-like bytes with text runs in it, for both strings programs."""
    size = n(16 << 20, scale)
    chunk = bytearray()
    k = 0
    while len(chunk) < (1 << 20):
        chunk += (0x27bdffe0).to_bytes(4, "big") * 200
        chunk += b"benchmark string number %08d\0" % k
        k += 1
    with open(path, "wb") as f:
        left = size
        while left > 0:
            f.write(chunk[:left])
            left -= len(chunk)
    return size


def assemble_all(cmds, jobs):
    """Runs generation commands in parallel; stops at the first failure."""
    def one(c):
        r = subprocess.run(c[1], cwd=c[0], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        return r.returncode, c[1], r.stderr.decode("utf-8", "replace")[:300]
    with ThreadPoolExecutor(jobs) as ex:
        for code, argv, err in ex.map(one, cmds):
            if code != 0:
                return "%s: exit %d: %s" % (os.path.basename(argv[0]), code, err.split("\n")[0])
    return None


# --- the rows ---------------------------------------------------------------------------

def rows_for(scale, work, ours, peer, only, repeat, log):
    """Generates the inputs of one scale in work and measures every row."""
    jobs = os.cpu_count() or 4
    mc = [peer["llvm-mc"], TRIPLE, "-filetype=obj"]
    yomp = ours.get("yomp")
    results = []

    def want(row):
        return not only or row in only

    def add(row, peer_name, workload, goal, ours_argv, peer_argv, prep_ours=None,
            prep_peer=None, cwd=work):
        r = {"row": row, "peer": peer_name, "workload": workload, "goal": goal}
        r["ours"] = measure(ours_argv, cwd, repeat, prep_ours) if ours_argv else \
            {"error": "not built"}
        r["theirs"] = measure(peer_argv, cwd, repeat, prep_peer) if peer_argv else \
            {"error": "no peer"}
        results.append(r)
        log(r)

    big = os.path.join(work, "big.s")
    need_big = any(want(r) for r in ("yomp", "lurvex", "pindo", "size"))
    if need_big:
        big_source(big, scale)
    lines = sum(1 for _ in open(big)) if need_big else 0
    have_objs = False
    if want("yomp"):
        # Its runs also leave the objects the dump programs read.
        add("yomp", "llvm-mc", "%dk lines" % (lines // 1000), "t<=0.33 m<=0.5",
            yomp and [yomp, "-o", "big.yo", "big.s"],
            mc + ["big.s", "-o", "big.mo"])
        last = results[-1]
        have_objs = "error" not in last["ours"] and "error" not in last["theirs"]
    elif need_big and yomp:
        e1 = assemble_all([(work, [yomp, "-o", "big.yo", "big.s"]),
                           (work, mc + ["big.s", "-o", "big.mo"])], 2)
        have_objs = e1 is None
        if e1:
            log({"note": "big objects: " + e1})
    if have_objs:
        syms = n(200000, scale)
        if want("lurvex"):
            add("lurvex -d", "llvm-objdump -d", "%dk insns, %dk syms" % (lines * 5 // 6000,
                                                                      syms // 1000),
                "t<=0.25", ours.get("lurvex") and [ours["lurvex"], "-d", "big.yo"],
                [peer["llvm-objdump"], "-d", "big.mo"])
        if want("pindo"):
            add("pindo", "llvm-nm", "%dk syms" % (syms // 1000), "t<=0.5",
                ours.get("pindo") and [ours["pindo"], "big.yo"],
                [peer["llvm-nm"], "big.mo"])
        if want("size"):
            add("size", "llvm-size", "big object", "t<=1.0",
                ours.get("size") and [ours["size"], "big.yo"],
                [peer["llvm-size"], "big.mo"])

    if want("vek") and yomp:
        objs, mems = link_sources(os.path.join(work, "link"), scale)
        ld = os.path.join(work, "link")
        cmds = []
        for s in objs + mems:
            cmds.append((ld, [yomp, "-o", s + ".yo", s + ".s"]))
            cmds.append((ld, mc + [s + ".s", "-o", s + ".mo"]))
        e = assemble_all(cmds, jobs)
        if e is None and ours.get("braq"):
            e = assemble_all([(ld, [ours["braq"], "rcs", "lib.ya"] + [m + ".yo" for m in mems]),
                              (ld, [peer["llvm-ar"], "rcs", "lib.ma"] + [m + ".mo" for m in mems])],
                             2)
        if e:
            log({"note": "link inputs: " + e})
        else:
            add("vek", "ld.lld", "%d objs + %d-member archive" % (len(objs), len(mems)),
                "t<=1.0 m<=1.0",
                ours.get("vek") and [ours["vek"], "-EB", "-e", "f0_0", "-o", "link/y.out"]
                + ["link/%s.yo" % s for s in objs] + ["link/lib.ya"],
                [peer["ld.lld"], "-e", "f0_0", "-o", "link/m.out"]
                + ["link/%s.mo" % s for s in objs] + ["link/lib.ma"])

    if (want("braq") or want("velmo")) and yomp:
        names = ar_sources(os.path.join(work, "ar"), scale)
        ad = os.path.join(work, "ar")
        cmds = []
        for s in names:
            cmds.append((ad, [yomp, "-o", s + ".yo", s + ".s"]))
            cmds.append((ad, mc + [s + ".s", "-o", s + ".mo"]))
        e = assemble_all(cmds, jobs)
        if e:
            log({"note": "archive members: " + e})
        else:
            def rm(p):
                return lambda: os.path.exists(p) and os.unlink(p)
            braq = ours.get("braq")
            if want("braq"):
                add("braq rcs", "llvm-ar rcs", "%d members" % len(names), "t<=1.0",
                    braq and [braq, "rcs", "new.ya"] + [s + ".yo" for s in names],
                    [peer["llvm-ar"], "rcs", "new.ma"] + [s + ".mo" for s in names],
                    rm(os.path.join(ad, "new.ya")), rm(os.path.join(ad, "new.ma")), cwd=ad)
            # The re-index rows start each run from an archive without an index (made with
            # S), so both programs have the index to build: llvm-ar s leaves an archive
            # that already has one untouched, while s here always rewrites it.
            def fresh(src, dst):
                return lambda: shutil.copyfile(os.path.join(ad, src), os.path.join(ad, dst))
            if braq:
                run([braq, "rcS", "bare.ya"] + [s + ".yo" for s in names], ad)
            run([peer["llvm-ar"], "rcS", "bare.ma"] + [s + ".mo" for s in names], ad)
            if want("braq"):
                add("braq s", "llvm-ar s", "re-index %d" % len(names), "t<=1.0",
                    braq and [braq, "s", "ar/new.ya"], [peer["llvm-ar"], "s", "ar/new.ma"],
                    fresh("bare.ya", "new.ya"), fresh("bare.ma", "new.ma"))
            if want("velmo"):
                add("velmo", "llvm-ar s", "re-index %d" % len(names), "t<=1.0",
                    ours.get("velmo") and [ours["velmo"], "ar/new.ya"],
                    [peer["llvm-ar"], "s", "ar/new.ma"],
                    fresh("bare.ya", "new.ya"), fresh("bare.ma", "new.ma"))

    if want("strings"):
        size = raw_file(os.path.join(work, "raw.bin"), scale)
        add("strings", "llvm-strings", "%.0f MB raw" % (size / 1048576), "t<=1.0",
            ours.get("strings") and [ours["strings"], "raw.bin"],
            [peer["llvm-strings"], "raw.bin"])

    if want("zenvit") and yomp:
        size = image_source(os.path.join(work, "img.s"), scale)
        e = assemble_all([(work, [yomp, "-o", "img.yo", "img.s"]),
                          (work, mc + ["img.s", "-o", "img.mo"])], 2)
        if e:
            log({"note": "image objects: " + e})
        else:
            zen = ours.get("zenvit")
            mb = "%.0f MB data" % (size / 1048576)
            # LLVM 14's objcopy writes no S-records; Intel hex is its nearest text form.
            add("zenvit -O srec", "llvm-objcopy -O ihex", mb, "t<=1.0",
                zen and [zen, "-O", "srec", "img.yo", "img.srec"],
                [peer["llvm-objcopy"], "-O", "ihex", "img.mo", "img.hex"])
            add("zenvit -O binary", "llvm-objcopy -O binary", mb, "t<=1.0",
                zen and [zen, "-O", "binary", "img.yo", "img.ybin"],
                [peer["llvm-objcopy"], "-O", "binary", "img.mo", "img.mbin"])
    return results


# --- printing ---------------------------------------------------------------------------

def fig(m):
    if "error" in m:
        return "%-18s" % m["error"][:18]
    return "%7.2fs %8.1fM" % (m["cpu"], m["rss"] / 1024)


def ratio(a, b, key):
    if "error" in a or "error" in b or b[key] <= 0:
        return "-"
    return "%.2f" % (a[key] / b[key])


def growth(a, b, key):
    if a is None or b is None or "error" in a or "error" in b or a[key] <= 0:
        return "-"
    if key == "cpu" and a[key] < 0.05:
        return "-"
    return "x%.2f" % (b[key] / a[key])


def header():
    return "%-17s %-22s %-28s %-18s %-18s %6s %6s %-15s" % (
        "program", "peer", "workload", "ours cpu  rss", "peer cpu  rss", "t-rat", "m-rat",
        "goal")


def line(r):
    return "%-17s %-22s %-28s %s %s %6s %6s %-15s" % (
        r["row"], r["peer"], r["workload"][:28], fig(r["ours"]), fig(r["theirs"]),
        ratio(r["ours"], r["theirs"], "cpu"), ratio(r["ours"], r["theirs"], "rss"), r["goal"])


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: python3 bench/peers.py BINDIR")
    bindir = os.path.abspath(sys.argv[1])
    scale = float(os.environ.get("BENCH_SCALE", "1"))
    second = os.environ.get("BENCH_GROWTH", "1") != "0"
    repeat = max(1, int(os.environ.get("BENCH_REPEAT", "3")))
    only = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))
    ours = {}
    for p in ("yomp", "vek", "lurvex", "pindo", "size", "strings", "braq", "velmo", "zenvit"):
        path = os.path.join(bindir, p)
        if os.access(path, os.X_OK):
            ours[p] = path
        else:
            print("# skip: %s is not in %s" % (p, bindir))
    peer = {}
    for p in PEERS:
        peer[p] = find_peer(p)
        if not peer[p]:
            print("# no peer %s on PATH" % p)
    if not peer["llvm-mc"]:
        sys.exit("peers.py: llvm-mc is needed to make the peers' inputs")
    keep = os.environ.get("BENCH_KEEP")
    base = os.path.abspath(keep) if keep else tempfile.mkdtemp(prefix="zeb-peers.")
    os.makedirs(base, exist_ok=True)
    print("# scale %g%s, median of %d, inputs in %s" % (
        scale, " and %g" % (2 * scale) if second else "", repeat, base))
    try:
        def log(r):
            if "note" in r:
                print("# " + r["note"], flush=True)
            else:
                print(line(r), flush=True)
        print("# scale %g" % scale)
        print(header(), flush=True)
        w1 = os.path.join(base, "s1")
        os.makedirs(w1, exist_ok=True)
        first = rows_for(scale, w1, ours, peer, only, repeat, log)
        if not keep:
            shutil.rmtree(w1, ignore_errors=True)
        if not second:
            return
        print("# scale %g" % (2 * scale))
        print(header(), flush=True)
        w2 = os.path.join(base, "s2")
        os.makedirs(w2, exist_ok=True)
        later = rows_for(2 * scale, w2, ours, peer, only, repeat, log)
        print("# growth from scale %g to %g (about x2 is linear)" % (scale, 2 * scale))
        print("%-17s %-22s %9s %9s %9s %9s" % ("program", "peer", "ours cpu", "ours rss",
                                              "peer cpu", "peer rss"))
        by = {(r["row"], r["peer"]): r for r in later}
        for r in first:
            s = by.get((r["row"], r["peer"]))
            if s is None:
                continue
            print("%-17s %-22s %9s %9s %9s %9s" % (
                r["row"], r["peer"], growth(r["ours"], s["ours"], "cpu"),
                growth(r["ours"], s["ours"], "rss"), growth(r["theirs"], s["theirs"], "cpu"),
                growth(r["theirs"], s["theirs"], "rss")))
    finally:
        if not keep:
            shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
