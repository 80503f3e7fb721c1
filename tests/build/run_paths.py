#!/usr/bin/env python3
"""Every ELF file under the folders given has a run path (DT_RUNPATH or DT_RPATH) of absolute
folders and folders below $ORIGIN only. The dynamic loader takes an empty entry (as in
"/build/runtime::::") or a relative one as a folder relative to the current one: a program
would look for its libraries there first and load one that someone planted there.

Usage: run_paths.py FOLDER...
Fails when a folder holds no ELF file with a run path at all (the check would check nothing)."""
import os
import re
import subprocess
import sys


def elf_files(folder):
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            try:
                with open(path, "rb") as file:
                    if file.read(4) == b"\x7fELF":
                        yield path
            except OSError:
                continue  # a test's file that went meanwhile


def run_paths(path):
    """The run paths of the ELF file at `path`, as readelf names them (none of a file that
    another test is still writing, which readelf cannot read)."""
    dynamic = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True).stdout
    return re.findall(r"\((RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", dynamic)


def unsafe_entries(run_path):
    """The entries of `run_path` that the loader reads relative to the current folder."""
    return [entry for entry in run_path.split(":")
            if not entry.startswith(("/", "$ORIGIN", "${ORIGIN}"))]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    faults = []
    for folder in sys.argv[1:]:
        checked = 0
        for path in elf_files(folder):
            for kind, run_path in run_paths(path):
                checked += 1
                unsafe = unsafe_entries(run_path)
                if unsafe:
                    named = (["an empty entry"] if "" in unsafe else []) + [
                        '"%s"' % entry for entry in dict.fromkeys(unsafe) if entry]
                    faults.append("%s: %s [%s] has %s relative to the current folder" % (
                        path, kind, run_path, ", ".join(named)))
        if checked == 0:
            faults.append("%s: no ELF file with a run path in it" % folder)
        print("%s: %d run paths checked" % (folder, checked))
    for fault in faults:
        print(fault, file=sys.stderr)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
