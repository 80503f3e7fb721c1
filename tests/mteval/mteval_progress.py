#!/usr/bin/env python3
"""mteval's progress line, under a pseudo-terminal: shown on a terminal, redrawn in place a few
times a second, erased at the end, and absent when standard error is no terminal or with
--quiet; the answers are the same bytes either way.

Usage: mteval_progress.py MTEVAL EXAMPLES_DIR
"""
import fcntl
import os
import pty
import re
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

from e2e_support import read_terminal, screen

MTEVAL = None
EXAMPLES = None
COLUMNS = 80
CALIBRATION = 1000  # messages
MOST_MESSAGES = 256000
RUN_SECONDS = 1.2
REDRAW = re.compile(r"mteval: ([\d,]+) messages?, ([\d,]+)/s(?:, (.*))?")


def run_on_terminal(arguments, stdout_on_terminal=False):
    """Runs mteval with standard error on a new pseudo-terminal of COLUMNS columns (standard
    output too when asked). Returns (exit status, what the terminal received, standard output,
    seconds)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
    with tempfile.TemporaryFile() as out:
        started = time.monotonic()
        process = subprocess.Popen([MTEVAL, *arguments], stdin=subprocess.DEVNULL,
                                   stdout=slave if stdout_on_terminal else out, stderr=slave)
        os.close(slave)
        received = read_terminal(master)
        status = process.wait(timeout=300)
        seconds = time.monotonic() - started
        out.seek(0)
        return status, received.decode(), out.read().decode(), seconds


class ProgressTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory()
        with open(os.path.join(EXAMPLES, "mt103-network-ack.fin")) as example:
            message = example.read().strip()
        cls.bulk = os.path.join(cls.work.name, "bulk.fin")

        def write_bulk(count):
            with open(cls.bulk, "w") as bulk:
                bulk.write("\n$\n".join([message] * count))

        # About RUN_SECONDS of evaluation in this build on this machine, whatever the sanitizers
        # or the load cost. The count doubles until a run is long enough that the process's
        # fixed start no longer dominates it, then scales to the goal.
        count = CALIBRATION
        while True:
            write_bulk(count)
            started = time.monotonic()
            subprocess.run([MTEVAL, "--json", cls.bulk], capture_output=True, timeout=300,
                           check=True)
            seconds = time.monotonic() - started
            if seconds >= RUN_SECONDS / 2 or count >= MOST_MESSAGES:
                break
            count *= 2
        cls.count = max(count, min(int(count * RUN_SECONDS / seconds), MOST_MESSAGES))
        write_bulk(cls.count)
        plain = subprocess.run([MTEVAL, "--json", cls.bulk], capture_output=True, text=True,
                               timeout=300)
        assert plain.returncode == 0, plain.stderr
        # Standard error is a pipe here, no terminal: no progress.
        assert plain.stderr == "", plain.stderr
        cls.answers = plain.stdout

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_shown_in_place_then_erased(self):
        status, received, stdout, seconds = run_on_terminal(["--json", self.bulk])
        self.assertEqual(status, 0)
        self.assertEqual(stdout, self.answers, "the progress changes nothing of the answers")
        self.assertNotIn("\n", received, "the progress never ends a line")
        draws = [part for part in received.split("\r") if part.strip()]
        self.assertGreaterEqual(len(draws), 1, f"no progress in {seconds:.2f} s: {received!r}")
        self.assertLessEqual(len(draws), seconds / 0.25 + 1, "redrawn more than 4 times a second")
        counts = []
        for draw in draws:
            self.assertLess(len(draw), COLUMNS, "the line fills the terminal's width")
            found = REDRAW.fullmatch(draw.rstrip())
            self.assertIsNotNone(found, draw)
            counts.append(int(found.group(1).replace(",", "")))
            self.assertRegex(found.group(3) or "",
                             r"bulk\.fin [\d.]+ [KMG]?i?B of [\d.]+ [KMG]?i?B \(\d+%\)$")
        self.assertEqual(counts, sorted(counts), "the count of messages never goes back")
        self.assertLessEqual(counts[-1], self.count)
        self.assertEqual(screen(received), [], "the line is erased at the end")

    def test_answers_and_errors_on_the_same_terminal_are_left_whole(self):
        broken = os.path.join(self.work.name, "broken.xml")
        with open(broken, "w") as file:
            file.write("<unclosed>")
        arguments = [self.bulk, broken, self.bulk]
        status, received, _, _ = run_on_terminal(arguments, stdout_on_terminal=True)
        self.assertEqual(status, 1)
        plain = subprocess.run([MTEVAL, *arguments], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, timeout=300)
        self.assertIn("broken.xml", plain.stdout)
        self.assertEqual(screen(received), [line.rstrip() for line in
                                            plain.stdout.rstrip("\n").split("\n")])

    def test_nothing_with_quiet_or_with_the_log_on_the_terminal(self):
        status, received, stdout, _ = run_on_terminal(["--quiet", "--json", self.bulk])
        self.assertEqual((status, received, stdout), (0, "", self.answers))
        status, received, stdout, _ = run_on_terminal(["--log", "-", "--json", self.bulk])
        self.assertEqual((status, stdout), (0, self.answers))
        self.assertNotIn("messages,", received, "the log lines take the progress's place")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    MTEVAL, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
