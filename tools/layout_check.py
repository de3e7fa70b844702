#!/usr/bin/env python3
"""Checks README.md's Layout section against the tree.

- Every folder that holds files git tracks has its line there ("- `dir/`:"),
  and every folder named there exists. The per-target folders of fuzz inputs
  are data, named through their parent.
- The lines of the library's folders (core/ and python/) come in layer order:
  a source file includes only from its own folder, from its folder's parent
  or sub-folders (one layer), and from folders named above it, so the Layout
  reads from the foundation up.

Prints what is wrong and exits 1; exits 0 when the Layout and the tree agree.
Run from anywhere: python3 tools/layout_check.py
"""

import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA_PARENTS = ("fuzz/seeds", "fuzz/regressions")
LAYERED = ("core/", "python/")
INCLUDE_ROOTS = ("core", "extension_api")
SOURCE_ENDINGS = (".cpp", ".hpp", ".c", ".h")


def tracked_files():
    out = subprocess.run(["git", "ls-files"], cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return [f for f in out.splitlines() if os.path.exists(os.path.join(ROOT, f))]


def tree_folders(files):
    folders = set()
    for f in files:
        d = os.path.dirname(f)
        for parent in DATA_PARENTS:
            if d.startswith(parent + "/"):
                d = parent
        if d:
            folders.add(d)
    return folders


def layout_folders():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Layout\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        return None
    return re.findall(r"^- `([^`]+)/`:", section.group(1), re.M)


def resolve(including, name, files):
    for base in (os.path.dirname(including),) + INCLUDE_ROOTS:
        path = os.path.normpath(os.path.join(base, name))
        if path in files:
            return path
    return None


def layering_faults(files, order):
    rank = {d: i for i, d in enumerate(order)}
    file_set = set(files)
    faults = []
    for f in files:
        folder = os.path.dirname(f)
        if not f.endswith(SOURCE_ENDINGS) or not folder.startswith(LAYERED) or folder not in rank:
            continue
        with open(os.path.join(ROOT, f), encoding="utf-8", errors="replace") as src:
            for number, line in enumerate(src, 1):
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                target = m and resolve(f, m.group(1), file_set)
                if not target:
                    continue
                used = os.path.dirname(target)
                if used == folder or used.startswith(folder + "/") or folder.startswith(used + "/"):
                    continue
                if used.startswith(LAYERED) and rank.get(used, len(order)) > rank[folder]:
                    faults.append(f"{f}:{number}: includes {m.group(1)} from {used}/, named below {folder}/")
    return faults


def main():
    files = tracked_files()
    listed = layout_folders()
    if listed is None:
        print("README.md has no Layout section")
        return 1
    faults = []
    tree = tree_folders(files)
    faults += [f"{d}/ is in the tree but has no line in README's Layout" for d in sorted(tree - set(listed))]
    faults += [
        f"{d}/ has a line in README's Layout but is not in the tree"
        for d in listed
        if not os.path.isdir(os.path.join(ROOT, d))
    ]
    faults += [f"{d}/ has two lines in README's Layout" for d in sorted({d for d in listed if listed.count(d) > 1})]
    faults += layering_faults(files, listed)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
