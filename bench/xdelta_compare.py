#!/usr/bin/env python3
"""apply_xdelta against `xdelta3 -d` on one generated source of 200 MiB and its patches of every
secondary kind, in one run: wall and CPU time (best of the repeats) and peak resident memory of
each process, and the ratios ours / xdelta3. Usage:
    bench/xdelta_compare.py [--bench build/bench/bench_apply_xdelta] [--mib 200] [--repeat 5]
        [--work DIR (kept, and reused by the next run)]
"""
import argparse
import filecmp
import os
import random
import shutil
import subprocess
import tempfile

KINDS = ["none", "djw", "fgk", "lzma"]


def make_source(path, size, seed):
    # Half random, half text-like, so that every secondary kind has work to do.
    rng = random.Random(seed)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(4000)]
    with open(path, "wb") as out:
        written = 0
        while written < size:
            if (written // (4 << 20)) % 2 == 0:
                block = os.urandom(1 << 20)
            else:
                block = b" ".join(rng.choice(words) for _ in range(180000))[: 1 << 20]
            out.write(block)
            written += len(block)


def make_target(source_path, target_path, seed):
    # The source with a few thousand local edits: replaced, inserted and removed spans.
    rng = random.Random(seed)
    data = bytearray(open(source_path, "rb").read())
    pieces = []
    at = 0
    while at < len(data):
        span = rng.randint(20000, 120000)
        pieces.append(data[at:at + span])
        at += span
        edit = rng.randint(0, 2)
        if edit == 0:
            pieces.append(os.urandom(rng.randint(1, 300)))
        elif edit == 1:
            at += rng.randint(1, 300)
        else:
            pieces.append(bytes(rng.randint(0, 255) for _ in range(16)))
            at += 16
    with open(target_path, "wb") as out:
        for piece in pieces:
            out.write(piece)


def measure(args, scratch):
    # Through /usr/bin/time, whose small process forks the measured one: the peak memory is then
    # the measured program's alone, not this script's.
    report = os.path.join(scratch, "time.txt")
    proc = subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", report] + args,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall, user, system, rss = open(report).read().split()[-4:]
    return (proc.returncode, float(wall), float(user) + float(system), int(rss),
            proc.stderr.decode(errors="replace").strip())


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=os.path.join(root, "build/bench/bench_apply_xdelta"))
    parser.add_argument("--mib", type=int, default=200)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--work", default=None, help="folder for the files (default: a temporary one)")
    opts = parser.parse_args()

    work = opts.work or tempfile.mkdtemp(prefix="vm-xdelta-bench-")
    os.makedirs(work, exist_ok=True)
    src, tgt = os.path.join(work, "source"), os.path.join(work, "target")
    if not os.path.exists(src) or os.path.getsize(src) < opts.mib << 20:
        make_source(src, opts.mib << 20, 1)
        make_target(src, tgt, 2)
    print(f"source {os.path.getsize(src) >> 20} MiB, target {os.path.getsize(tgt) >> 20} MiB")
    print(f"{'kind':6} {'patch':>9} | {'wall s':>13} {'ratio':>5} | {'cpu s':>11} {'ratio':>5} | "
          f"{'peak MiB':>11} {'ratio':>5}")
    print(f"{'':6} {'':>9} | {'xdelta3 ours':>13} {'':>5} | {'xdelta3 ours':>11} {'':>5} | "
          f"{'xdelta3 ours':>11}")
    for kind in KINDS:
        patch = os.path.join(work, f"patch.{kind}")
        if not os.path.exists(patch):
            subprocess.run(["xdelta3", "-e", "-f", "-q", "-S", kind, "-s", src, tgt, patch],
                           check=True)
        outputs = {"ref": os.path.join(work, "out.xdelta3"), "ours": os.path.join(work, "out.ours")}
        best = {name: [1e9, 1e9, 0] for name in outputs}
        failure = None
        for _ in range(opts.repeat):
            for name, args in (("ref", ["xdelta3", "-d", "-f", "-q", "-s", src, patch, outputs["ref"]]),
                               ("ours", [opts.bench, src, patch, outputs["ours"]])):
                # Both write a new file, as an install does: no truncation of a previous output.
                for path in outputs.values():
                    if os.path.exists(path) and name == "ref":
                        os.remove(path)
                code, wall, cpu, rss, err = measure(args, work)
                if code != 0:
                    failure = f"{'xdelta3' if name == 'ref' else 'ours'} failed: {err}"
                    break
                b = best[name]
                best[name] = [min(b[0], wall), min(b[1], cpu), max(b[2], rss)]
            if failure:
                break
        if failure and failure.startswith("xdelta3"):
            # xdelta3's own FGK decoder fails on some patches that its encoder writes; ours is
            # then only checked against the target.
            code, wall, cpu, rss, err = measure([opts.bench, src, patch, outputs["ours"]], work)
            result = (f"ours {wall:.2f} s wall, {cpu:.2f} s cpu, {rss / 1024:.1f} MiB, "
                      + ("output = target" if code == 0 and filecmp.cmp(tgt, outputs["ours"], shallow=False)
                         else f"failed: {err}"))
            failure += "; " + result
        if failure:
            print(f"{kind:6} {os.path.getsize(patch):>9} | {failure}")
            for path in outputs.values():
                if os.path.exists(path):
                    os.remove(path)
            continue
        same = filecmp.cmp(outputs["ref"], outputs["ours"], shallow=False)
        (rw, rc, rm), (ow, oc, om) = best["ref"], best["ours"]
        print(f"{kind:6} {os.path.getsize(patch):>9} | {rw:>6.2f} {ow:>6.2f} {ow / rw:>5.2f} | "
              f"{rc:>5.2f} {oc:>5.2f} {oc / rc:>5.2f} | {rm / 1024:>5.1f} {om / 1024:>5.1f} "
              f"{om / rm:>5.2f}" + ("" if same else "  OUTPUT DIFFERS"))
        for path in outputs.values():
            os.remove(path)
    if not opts.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
