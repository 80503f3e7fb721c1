#!/usr/bin/env python3
"""How mteval's output reaches the places it goes to: every write checked (a sink that fails is
named and the run exits 1), a reader that closes the pipe early, and results written a batch at
a time.

Usage: mteval_output_e2e.py MTEVAL EXAMPLES_DIR
"""
import os
import select
import subprocess
import sys
import time
import unittest

import e2e_support
from e2e_support import FileTestCase, run

EXAMPLES = None


def example(name):
    return os.path.abspath(os.path.join(EXAMPLES, name))


def run_into(stdout, *arguments):
    """Runs mteval with its standard output on the open file `stdout`."""
    completed = subprocess.run([e2e_support.PROGRAM, *arguments], stdout=stdout,
                               stderr=subprocess.PIPE, timeout=120)
    return completed.returncode, completed.stderr.decode("utf-8", "replace")


class FullSinkTest(FileTestCase):
    def test_a_sink_that_fails_is_named_and_the_run_exits_1(self):
        store = self.path("store.db")
        journal = self.write("journal.jsonl",
                             f'{{"sent": "{example("mt103-network-ack.xml")}", "mqid": "M1"}}\n')
        status, _, stderr = run("replay", "--store", store, journal)
        self.assertEqual((status, stderr), (0, ""))
        message = example("mt103-network-ack.xml")
        stdout_full = "mteval: standard output: No space left on device\n"
        cases = [
            ("--json", message),
            (message,),
            ("--jobs", "4", "--json", example("bulk.fin"), message),
            ("--to-xml", example("bulk.fin")),
            ("--help",),
            ("--version",),
            ("replay", "--store", self.path("other.db"), journal),
            ("replay", "--json", "--store", self.path("other.db"), journal),
            ("status", "--store", store),
            ("status", "--json", "--store", store),
        ]
        with open("/dev/full", "wb") as full:
            for arguments in cases:
                with self.subTest(arguments=arguments):
                    self.assertEqual(run_into(full, *arguments), (1, stdout_full))
        with open(os.devnull, "wb") as null:
            for jobs in ("1", "4"):
                with self.subTest(log="/dev/full", jobs=jobs):
                    self.assertEqual(
                        run_into(null, "--log", "/dev/full", "--jobs", jobs, message),
                        (1, "mteval: log file /dev/full: No space left on device\n"))

    def test_a_reader_that_closes_the_pipe_early_ends_the_run_by_sigpipe_alone(self):
        many = self.write("many.fin", open(example("mt103-network-ack.fin"), "rb").read() * 2000)
        reader = subprocess.Popen(["head", "-c", "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL)
        status, stderr = run_into(reader.stdin, "--json", many)
        reader.stdin.close()
        reader.wait()
        self.assertEqual((status, stderr), (-13, ""))


class BatchOutputTest(unittest.TestCase):
    def test_results_are_written_whole_batch_by_batch_while_input_still_comes(self):
        # Input that stays open: what was evaluated must be out in whole lines, not held back
        # in a buffer, nor cut at a buffer's size.
        fin = open(example("mt103-network-ack.fin"), "rb").read()
        process = subprocess.Popen([e2e_support.PROGRAM, "--json", "-"], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE)
        try:
            process.stdin.write(fin * 300)
            process.stdin.flush()
            out = b""
            deadline = time.monotonic() + 60
            # Read until the output has been quiet for a while.
            while time.monotonic() < deadline:
                ready, _, _ = select.select([process.stdout], [], [], 1.0)
                if not ready:
                    if out:
                        break
                    continue
                out += os.read(process.stdout.fileno(), 1 << 20)
            lines = out.count(b"\n")
            self.assertGreaterEqual(lines, 32)
            self.assertTrue(out.endswith(b"\n"), f"{len(out)} bytes: cut after {lines} lines")
        finally:
            process.stdin.close()
            process.stdout.read()
            process.wait()
        self.assertEqual(process.returncode, 0)


if __name__ == "__main__":
    e2e_support.PROGRAM, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
