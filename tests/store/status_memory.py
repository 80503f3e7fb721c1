#!/usr/bin/env python3
"""The memory of `mteval status` on a store of 100,000 originals stays far under 64 MiB: it
streams, keeping only the line it writes. The store is filled through the store's API.

Usage: status_memory.py MTEVAL STORE_FILL
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

MTEVAL = None
STORE_FILL = None
ORIGINALS = 100000
BOUND_KIB = 64 * 1024


def peak_rss_kib(command):
    """Runs `command` with its output to /dev/null; returns its exit status and peak RSS."""
    with open(os.devnull, "wb") as sink:
        process = subprocess.Popen(command, stdout=sink, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        stderr = process.stderr.read()
        process.stderr.close()
    return process.returncode, stderr, usage.ru_maxrss


class StatusMemoryTest(unittest.TestCase):
    def test_status_streams_a_large_store(self):
        directory = tempfile.mkdtemp(prefix="orvane-status-memory-")
        try:
            store = os.path.join(directory, "large.db")
            subprocess.run([STORE_FILL, store, str(ORIGINALS)], check=True, timeout=600)
            for options in ([], ["--json"], ["--state", "acknowledged,rejected"]):
                with self.subTest(options=options):
                    code, stderr, rss = peak_rss_kib(
                        [MTEVAL, "status", "--store", store, *options])
                    self.assertEqual((code, stderr), (0, b""))
                    self.assertLess(rss, BOUND_KIB, "peak RSS %d KiB" % rss)
                    print("\npeak RSS of status %s at %d originals: %d KiB" %
                          (" ".join(options), ORIGINALS, rss), file=sys.stderr)
        finally:
            shutil.rmtree(directory, ignore_errors=True)


def main():
    global MTEVAL, STORE_FILL
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    MTEVAL, STORE_FILL = (os.path.abspath(path) for path in sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
