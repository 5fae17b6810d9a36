#!/usr/bin/env python3
"""compare-scan-csv.py FOLDER CSV: compares a CSV saved by Quorvex (one line
per folder: path,size,file count) with the file system.

Every entry below a folder that is not a folder counts as one file with its
size, except a symbolic link, which counts with size 0; a link to a folder is
a file entry too. Other file systems are not entered (like find -xdev), their
mount points count as empty folders. Prints the folder and its five biggest
subfolders side by side and exits with 1 when any folder differs.

Paths are compared as bytes: the CSV holds each name's bytes as the file
system gave them, UTF-8 or not, and both sides are decoded as Python decodes
file names (UTF-8, other bytes kept as surrogates)."""
import csv
import os
import stat
import sys


def disk_totals(root):
    dev = os.lstat(root).st_dev
    totals = {}
    for dirpath, dirnames, filenames in os.walk(root):
        totals.setdefault(dirpath, [0, 0])
        descend = []
        for name in dirnames:
            path = os.path.join(dirpath, name)
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                filenames.append(name)
            elif st.st_dev == dev:
                descend.append(name)
            else:
                totals.setdefault(path, [0, 0])
        dirnames[:] = descend
        for name in filenames:
            try:
                st = os.lstat(os.path.join(dirpath, name))
            except FileNotFoundError:
                continue
            size = 0 if stat.S_ISLNK(st.st_mode) else st.st_size
            path = dirpath
            while True:
                entry = totals.setdefault(path, [0, 0])
                entry[0] += size
                entry[1] += 1
                if path == root:
                    break
                path = os.path.dirname(path)
    return {path: tuple(t) for path, t in totals.items()}


def main():
    # A name that is not UTF-8 is printed with its bytes escaped.
    sys.stdout.reconfigure(errors="backslashreplace")
    root = os.path.normpath(sys.argv[1])
    with open(sys.argv[2], newline="", encoding="utf-8", errors="surrogateescape") as f:
        lines = [row for row in csv.reader(f)]
    saved = {row[0]: (int(row[1]), int(row[2])) for row in lines}
    disk = disk_totals(root)
    print(f"folders on disk: {len(disk)}, CSV lines: {len(lines)}")
    children = sorted((p for p in disk if os.path.dirname(p) == root), key=lambda p: -disk[p][0])
    print(f"{'folder':40} {'bytes (disk)':>16} {'bytes (CSV)':>16} {'files (disk)':>12} {'files (CSV)':>12}")
    for path in [root] + children[:5]:
        s = saved.get(path, (None, None))
        print(f"{path:40} {disk[path][0]:>16} {str(s[0]):>16} {disk[path][1]:>12} {str(s[1]):>12}")
    bad = [p for p in disk if saved.get(p) != disk[p]]
    extra = [p for p in saved if p not in disk]
    print(f"folders that differ: {len(bad)}, CSV lines for no folder on disk: {len(extra)}")
    for p in bad[:10]:
        print("  differs:", p, "disk", disk[p], "CSV", saved.get(p))
    return 1 if bad or extra or len(lines) != len(disk) else 0


if __name__ == "__main__":
    sys.exit(main())
