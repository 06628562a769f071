#!/usr/bin/env python3
"""Makes a camera-like exFAT card image with the real tools: mkfs.exfat, then
writes and deletes through exfat-fuse on a loop device (exfat-fuse wants a
block device, not a file).

  make_exfat_card.py IMAGE

Prints one line per deleted file with content, "SHA256<TAB>PATH", the truth
the test holds what it recovers against."""
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

CLUSTER = 4096
LONG_NAME = "Ünïcødé 夏の写真 фотография Ελλάδα " + "長い名前" * 8 + ".jpg"


def pattern(path, size):
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{path}:{counter}".encode()).digest()
        counter += 1
    return bytes(out[:size])


def layout():
    """(path, size, deleted) in the order written."""
    files = []
    for i in range(1, 301):
        size = 3000 + (i * 7919) % 60000
        files.append((f"DCIM/100CAMER/IMG_{i:04d}.JPG", size, i % 7 == 0))
    for i in range(1, 41):
        files.append((f"DCIM/101CAMER/IMG_{i:04d}.JPG", 20000 + i * 311, True))
        files.append((f"DCIM/101CAMER/EDITS/IMG_{i:04d}_E.JPG", 9000 + i * 101, True))
    files += [
        ("DCIM/100CAMER/" + LONG_NAME, 12345, True),
        ("MISC/empty.bin", 0, True),
        ("MISC/one.bin", 1, True),
        ("MISC/cluster.bin", CLUSTER, True),
        ("MISC/cluster-plus-one.bin", CLUSTER + 1, True),
        ("MISC/movie.mp4", 5 * 1024 * 1024 + 77, True),
        ("MISC/notes.txt", 500, False),
    ]
    return files


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout.strip()


def main():
    image = sys.argv[1]
    with open(image, "wb") as f:
        f.truncate(64 * 1024 * 1024)
    run("mkfs.exfat", "-c", str(CLUSTER), "-L", "CAMERA", image)
    mount = tempfile.mkdtemp(prefix="nuvrel-exfat-")
    loop = run("losetup", "--find", "--show", image)
    try:
        run("mount.exfat-fuse", loop, mount)
        try:
            for path, size, _ in layout():
                os.makedirs(os.path.join(mount, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(mount, path), "wb") as f:
                    f.write(pattern(path, size))
            for path, _, deleted in layout():
                if deleted and not path.startswith("DCIM/101CAMER/"):
                    os.remove(os.path.join(mount, path))
            shutil.rmtree(os.path.join(mount, "DCIM/101CAMER"))
        finally:
            run("umount", mount)
    finally:
        run("losetup", "-d", loop)
        os.rmdir(mount)
    for path, size, deleted in layout():
        if deleted and size > 0:
            print(f"{hashlib.sha256(pattern(path, size)).hexdigest()}\t{path}")


if __name__ == "__main__":
    main()
