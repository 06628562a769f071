#!/usr/bin/env python3
"""Nuvrel beside the peers a user could pick instead, as whole processes.

Builds the images with the project's own volume builder (NTFS) and with
mkfs.fat and mtools (FAT32), then times, on the same image and in
alternating runs, nuvrel-cli's scan and undelete of every found file beside
ntfsundelete, fls and tsk_recover. Prints the median of each command, the
median of the pairwise ratios (how many times faster Nuvrel is), peak memory
and the bytes each process read.

    bench/peers.py [--build build-release] [--rounds 5] [--work /tmp/nuvrel-peers] [--million] [--by-content]
                   [--unlocked]

The images are made in the work folder on the first run (the NTFS one takes
a few minutes); --million also builds an image with 1,000,000 deleted files
and measures the scan's peak memory on it. Needs root for ntfs-3g.

--by-content times only the search of the free space by content: a 4 GiB
FAT32 card filled with photos and videos through mtools, then formatted
again, searched by nuvrel-cli beside PhotoRec (which always writes what it
finds, so it is set against nuvrel-cli's undelete as well as its scan) and
beside dd of the free space.

--unlocked times only the scan of the 200,000-file NTFS image on a loop
device by an unprivileged user, through the device helper's served file,
beside root's direct scan of the same device. It needs a tree configured with
-DNUVREL_TEST_HOOKS=ON (a stand-in for pkexec, built here, starts that tree's
helper for the test user alone, and is removed at the end).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def run_measured(argv, stdout=subprocess.DEVNULL):
    """Runs argv; returns wall seconds, peak resident KiB and bytes read."""
    # GNU time reports the command's own peak: a child forked from this
    # interpreter would count the interpreter's pages as well.
    peak_file = "/tmp/nuvrel-peers-peak"
    start = time.perf_counter()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + [str(a) for a in argv],
                               stdout=stdout, stderr=subprocess.DEVNULL)
    # Wait without reaping, so the finished process's read count can still be read.
    os.waitid(os.P_PID, process.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - start
    read = 0
    with open(f"/proc/{process.pid}/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                read = int(line.split()[1])
    process.wait()
    if process.returncode not in (0, 1):
        sys.exit(f"{argv[0]} failed with {process.returncode}: {' '.join(map(str, argv))}")
    with open(peak_file) as f:
        peak = int(f.read().split()[-1])
    return wall, peak, read


class Command:
    def __init__(self, label, argv, prepare=None, reference=False):
        self.label, self.argv, self.prepare, self.reference = label, argv, prepare, reference
        self.walls, self.peaks, self.reads = [], [], []

    def once(self):
        if self.prepare:
            self.prepare()
        wall, peak, read = run_measured(self.argv)
        self.walls.append(wall)
        self.peaks.append(peak)
        self.reads.append(read)
        return wall

    def row(self):
        return (f"  {self.label:<44} {statistics.median(self.walls):8.3f} s"
                f"   {max(self.peaks) / 1024:7.1f} MiB peak   {statistics.median(self.reads) / 2**20:9.1f} MiB read")


def compare(title, ours, peers, rounds):
    """Alternates ours with each peer, one warm-up round first; prints medians and ratios."""
    print(f"\n{title}")
    ratios = {p.label: [] for p in peers}
    for p in [ours] + peers:  # warm-up, not counted
        p.once()
        p.walls.clear(), p.peaks.clear(), p.reads.clear()
    for _ in range(rounds):
        for p in peers:
            theirs = p.once()
            mine = ours.once()
            ratios[p.label].append(theirs / mine)
    # Every peer round ran one of ours: the median over all of them.
    print(ours.row())
    for p in peers:
        ratio = statistics.median(ratios[p.label])
        print(p.row() + (f"   Nuvrel takes {1 / ratio:4.1f}x as long" if p.reference
                         else f"   Nuvrel {ratio:5.1f}x as fast"))


def fresh(folder):
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    return prepare


def sh(command):
    subprocess.run(command, shell=True, check=True)


def ntfs_description(folders, per_folder, size):
    lines = ["filesystem ntfs", f"size {size}", "cluster 4096", "label PEERS"]
    for d in range(folders):
        lines.append(f'mkdir "Folder {d}"')
        for f in range(per_folder):
            # Two in five files are too large for their record.
            length = 1000 + (d * 37 + f * 53) % 8000 if f % 5 < 2 else (d * 31 + f * 7) % 700
            lines.append(f'file "Folder {d}/document {d}-{f}.txt" {length}')
    lines.append("remount")
    for d in range(folders):
        for f in range(0, per_folder, 2):
            lines.append(f'delete "Folder {d}/document {d}-{f}.txt"')
    return "\n".join(lines) + "\n"


def make_ntfs(mkvolume, image, description):
    if image.exists():
        return
    print(f"making {image} ...", flush=True)
    spec = image.with_suffix(".vol")
    spec.write_text(description)
    subprocess.run([mkvolume, spec, image], check=True)


def make_fat32(image, folders=2000, per_folder=25):
    """mkfs.fat and mcopy, as a card is written: 50,000 files, every other one deleted."""
    if image.exists():
        return
    print(f"making {image} ...", flush=True)
    tree = image.with_suffix(".tree")
    shutil.rmtree(tree, ignore_errors=True)
    for d in range(folders):
        folder = tree / f"Folder number {d}"
        folder.mkdir(parents=True)
        for f in range(per_folder):
            extension = ".del" if f % 2 == 0 else ".txt"
            (folder / f"document file {f}{extension}").write_text(f"content of file {d}/{f} " * (1 + f * 8))
    sh(f"truncate -s 512M '{image}' && mkfs.fat -F 32 -s 8 '{image}' > /dev/null")
    sh(f"cd '{tree}' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '{image}' * ::/")
    sh(f"MTOOLS_SKIP_CHECK=1 mdel -i '{image}' '::/Folder*/*.del'")
    shutil.rmtree(tree)


def make_photo_card(image):
    """A 4 GiB camera card: photos and videos from real encoders written with mcopy until it is
    nearly full, then formatted again as a camera does."""
    if image.exists():
        return
    print(f"making {image} (the photos take a few minutes) ...", flush=True)
    files = image.with_suffix(".files")
    files.mkdir(parents=True, exist_ok=True)
    made = []
    for i in range(16):
        photo = files / f"IMG_{i:04d}.JPG"
        if not photo.exists():
            interlace = "-interlace Plane " if i % 4 == 3 else ""
            sh(f"convert -seed {i + 1} -size {2400 + 40 * i}x{1600 + 24 * i} plasma:fractal "
               f"-sampling-factor 2x2 -quality 92 {interlace}'{photo}'")
        made.append(photo)
    for i in range(3):
        video = files / f"MVI_{i:04d}.MP4"
        if not video.exists():
            sh(f"ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=duration=20:size=1280x720:rate=25 "
               f"-f lavfi -i sine=duration=20:frequency={440 + 110 * i} -c:v mpeg4 -q:v {3 + i} -c:a aac '{video}'")
        made.append(video)
    sh(f"truncate -s 4G '{image}' && mkfs.fat -F 32 '{image}' > /dev/null")
    card = 4 << 30
    budget = card * 85 // 100
    batch, written, n = [], 0, 0
    while written < budget:
        source = made[n % len(made)]
        written += source.stat().st_size
        copy = files / "card" / f"DCIM/{100 + n // 500:03d}CANON/{source.stem[:4]}{n:04d}{source.suffix}"
        copy.parent.mkdir(parents=True, exist_ok=True)
        if not copy.exists():
            os.link(source, copy)
        n += 1
    sh(f"cd '{files / 'card'}' && MTOOLS_SKIP_CHECK=1 mcopy -s -i '{image}' DCIM ::/")
    sh(f"mkfs.fat -F 32 '{image}' > /dev/null")
    shutil.rmtree(files / "card")


def fat_data_start(image):
    """Where a FAT32 volume's first cluster lies: its reserved sectors and its FATs before it."""
    with open(image, "rb") as f:
        boot = f.read(512)
    sector = int.from_bytes(boot[11:13], "little")
    reserved = int.from_bytes(boot[14:16], "little")
    fats = boot[16]
    fat_sectors = int.from_bytes(boot[36:40], "little")
    return (reserved + fats * fat_sectors) * sector


def by_content(args, cli, work):
    card = work / "fat32-4g-photos.img"
    make_photo_card(card)
    sh(f"cat '{card}' > /dev/null")  # every command reads from the page cache
    out = work / "by-content-out"
    peer_out = work / "photorec-out"
    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} processors, {os.uname().release}; "
          f"medians of {args.rounds} alternating rounds after one warm-up")
    start = fat_data_start(card)
    free_bytes = card.stat().st_size - start
    dd = Command(f"dd bs=1M of the free space ({free_bytes / 2**30:.2f} GiB)",
                 ["dd", f"if={card}", "of=/dev/null", "bs=1M", "iflag=skip_bytes", f"skip={start}"], reference=True)

    def photorec_prepare():
        shutil.rmtree(peer_out, ignore_errors=True)
        peer_out.mkdir(parents=True)

    photorec = Command("photorec (writes every file it finds)",
                       ["photorec", "/d", peer_out / "f", "/cmd", card,
                        "partition_none,options,mode_ext2,fileopt,everything,enable,search"], photorec_prepare)
    compare("FAT32 4 GiB card of photos and videos, formatted again: search of the free space by content",
            Command("nuvrel-cli scan --by-content", [cli, "scan", card, "--by-content", "--format", "csv"]),
            [photorec, dd], args.rounds)
    compare("The same card: every file found by content written out",
            Command("nuvrel-cli undelete --by-content", [cli, "undelete", card, "--by-content", "--to", out],
                    fresh(out)),
            [photorec], min(args.rounds, 3))
    found = subprocess.run([cli, "scan", card, "--by-content", "--format", "csv"], capture_output=True,
                           text=True, check=True).stdout.count("Found by content")
    recovered = sum(1 for p in peer_out.rglob("*") if p.is_file() and p.suffix not in (".xml", ".log"))
    print(f"  files found: nuvrel-cli {found}, PhotoRec {recovered}")
    shutil.rmtree(out, ignore_errors=True)
    shutil.rmtree(peer_out, ignore_errors=True)


def letter_of(drives, device):
    """The drive letter that `nuvrel-cli drives` gives the device."""
    for line in drives.splitlines():
        words = line.split()
        if device in words:
            return next(w[0] for w in words if len(w) == 2 and w[1] == ":" and w[0].islower())
    sys.exit(f"{device} is not listed")


def test_user_only_launcher(build, work):
    """The tests' stand-in for pkexec, setuid root, executable by root and user 65534 alone."""
    launcher = work / "launch"
    helper = Path(build).resolve() / "src/helper/nuvrel-open-device"
    sh(f"g++ -O2 -std=c++20 '-DNUVREL_BUILT_HELPER=\"{helper}\"' '{ROOT}/tests/support/root_launcher.cpp' -o '{launcher}'")
    os.chown(launcher, 0, 0)
    os.chmod(launcher, 0o4700)
    # An access list: version 2, then (tag, permissions, id): owner rwx, user 65534 x, group -, mask x, other -.
    entries = [(0x01, 7, 0xFFFFFFFF), (0x02, 1, 65534), (0x04, 0, 0xFFFFFFFF), (0x10, 1, 0xFFFFFFFF),
               (0x20, 0, 0xFFFFFFFF)]
    acl = (2).to_bytes(4, "little") + b"".join(
        t.to_bytes(2, "little") + p.to_bytes(2, "little") + i.to_bytes(4, "little") for t, p, i in entries)
    os.setxattr(launcher, "system.posix_acl_access", acl)
    return launcher


def unlocked(args, cli, mkvolume, work):
    ntfs = work / "ntfs-200k.img"
    make_ntfs(mkvolume, ntfs, ntfs_description(400, 500, "2G"))
    sh(f"cat '{ntfs}' > /dev/null")
    launcher = test_user_only_launcher(args.build, work)
    loop = subprocess.run(["losetup", "-f", "--show", "-r", ntfs], capture_output=True, text=True,
                          check=True).stdout.strip()
    try:
        nobody = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "env", f"NUVREL_LAUNCHER={launcher}"]
        listed = subprocess.run([cli, "drives"], capture_output=True, text=True, check=True).stdout
        listed_for_nobody = subprocess.run(nobody + [cli, "drives"], capture_output=True, text=True, cwd="/").stdout
        direct = [cli, "scan", "--drive", letter_of(listed, loop), "--format", "csv"]
        served = nobody + [cli, "scan", "--drive", letter_of(listed_for_nobody, loop), "--format", "csv"]
        print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} processors, {os.uname().release}; "
              f"medians of {args.rounds} alternating rounds after one warm-up")
        compare("NTFS 2 GiB, 200,000 files on a loop device: scan",
                Command("unprivileged, through the unlock", served),
                [Command("root, the device directly", direct, reference=True)], args.rounds)
    finally:
        launcher.unlink()
        subprocess.run(["losetup", "-d", loop], check=True)


def mft_extent(image):
    """The MFT's first byte and its size, from the boot sector and The Sleuth Kit."""
    with open(image, "rb") as f:
        boot = f.read(512)
    cluster = int.from_bytes(boot[11:13], "little") * boot[13]
    lcn = int.from_bytes(boot[0x30:0x38], "little")
    info = subprocess.run(["istat", image, "0"], capture_output=True, text=True, check=True).stdout
    data = info[info.index("Type: $DATA"):]
    size = int(data.split("size: ")[1].split()[0])
    return lcn * cluster, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build-release"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--work", default="/tmp/nuvrel-peers")
    parser.add_argument("--million", action="store_true")
    parser.add_argument("--by-content", action="store_true")
    parser.add_argument("--unlocked", action="store_true")
    args = parser.parse_args()
    cli = Path(args.build) / "src/cli/nuvrel-cli"
    mkvolume = Path(args.build) / "tools/nuvrel-mkvolume"
    work = Path(args.work)
    work.mkdir(parents=True, exist_ok=True)
    out = work / "out"
    if args.by_content:
        by_content(args, cli, work)
        return
    if args.unlocked:
        unlocked(args, cli, mkvolume, work)
        return

    ntfs = work / "ntfs-200k.img"
    make_ntfs(mkvolume, ntfs, ntfs_description(400, 500, "2G"))
    big = work / "ntfs-2m-clusters.img"
    make_ntfs(mkvolume, big, "filesystem ntfs\nsize 1G\ncluster 2M\n"
              + "".join(f"file \"photo {i}.jpg\" 300K\n" for i in range(200))
              + "remount\n" + "".join(f"delete \"photo {i}.jpg\"\n" for i in range(0, 200, 2)))
    fat = work / "fat32-50k.img"
    make_fat32(fat)
    for image in (ntfs, big, fat):
        sh(f"cat '{image}' > /dev/null")  # every command reads from the page cache

    print(f"{time.strftime('%Y-%m-%d')}, {os.cpu_count()} processors, {os.uname().release}; "
          f"medians of {args.rounds} alternating rounds after one warm-up")

    offset, size = mft_extent(ntfs)
    read_mft = Command("dd of the MFT's bytes (page cache)",
                       ["dd", f"if={ntfs}", "of=/dev/null", "bs=1M", "iflag=skip_bytes,count_bytes",
                        f"skip={offset}", f"count={size}"], reference=True)
    engine = Path(args.build) / "bench/ntfs_bench"
    if engine.exists():
        rounds = subprocess.run([engine, "engine", ntfs], capture_output=True, text=True, check=True).stdout
        print(f"\nNTFS 2 GiB: the engine's scan alone, best of five fresh processes: "
              f"{min(float(x) for x in rounds.split()):.3f} s")
    compare(f"NTFS 2 GiB, 200,000 files, 100,000 deleted: scan (MFT {size / 2**20:.0f} MiB)",
            Command("nuvrel-cli scan --format csv", [cli, "scan", ntfs, "--format", "csv"]),
            [Command("ntfsundelete --scan", ["ntfsundelete", "--scan", "--force", ntfs]),
             Command("fls -r -d", ["fls", "-r", "-d", ntfs]),
             read_mft], args.rounds)
    compare("NTFS 2 GiB: undelete of every found file",
            Command("nuvrel-cli undelete", [cli, "undelete", ntfs, "--to", out], fresh(out)),
            [Command("ntfsundelete -u -m '*'", ["ntfsundelete", "-u", "-f", "-m", "*", "-d", out, ntfs], fresh(out)),
             Command("tsk_recover", ["tsk_recover", ntfs, out], fresh(out))], min(args.rounds, 3))
    compare("NTFS 1 GiB with 2 MiB clusters, 100 of 200 files deleted: scan",
            Command("nuvrel-cli scan --format csv", [cli, "scan", big, "--format", "csv"]),
            [Command("ntfsundelete --scan", ["ntfsundelete", "--scan", "--force", big])], args.rounds)
    compare("NTFS 1 GiB with 2 MiB clusters: undelete of every found file (30 MiB)",
            Command("nuvrel-cli undelete", [cli, "undelete", big, "--to", out], fresh(out)),
            [Command("ntfsundelete -u -m '*'", ["ntfsundelete", "-u", "-f", "-m", "*", "-d", out, big], fresh(out))],
            args.rounds)
    compare("FAT32 512 MiB, 50,000 files, 25,000 deleted: scan",
            Command("nuvrel-cli scan --format csv", [cli, "scan", fat, "--format", "csv"]),
            [Command("fls -r -d", ["fls", "-r", "-d", fat])], args.rounds)
    compare("FAT32: undelete of every found file",
            Command("nuvrel-cli undelete", [cli, "undelete", fat, "--to", out], fresh(out)),
            [Command("tsk_recover", ["tsk_recover", fat, out], fresh(out))], min(args.rounds, 3))

    if args.million:
        million = work / "ntfs-1m.img"
        lines = ["filesystem ntfs", "size 3G", "cluster 4096"]
        for d in range(1000):
            lines.append(f'mkdir "F{d}"')
            lines += [f'text "F{d}/file {f}.txt" x' for f in range(1000)]
        lines.append("remount")
        lines += [f'delete "F{d}/file {f}.txt"' for d in range(1000) for f in range(1000)]
        make_ntfs(mkvolume, million, "\n".join(lines) + "\n")
        sh(f"cat '{million}' > /dev/null")
        compare("NTFS 3 GiB, 1,000,000 deleted files: scan (peak memory)",
                Command("nuvrel-cli scan --format csv", [cli, "scan", million, "--format", "csv"]),
                [Command("ntfsundelete --scan", ["ntfsundelete", "--scan", "--force", million])], 3)
    shutil.rmtree(out, ignore_errors=True)


if __name__ == "__main__":
    main()
