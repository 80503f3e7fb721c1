#!/usr/bin/env python3
"""mteval --to-xml --out DIR: one file per message, whose contents together are the stream that
--to-xml prints without --out; collisions and usage errors.

Usage: mteval_to_xml_out.py MTEVAL EXAMPLES_DIR
"""
import os
import pty
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from e2e_support import read_terminal, screen

MTEVAL = None
EXAMPLES = None


def mteval(*arguments):
    return subprocess.run([MTEVAL, *arguments], capture_output=True, timeout=120)


class ToXmlOutTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.out = os.path.join(self.work.name, "out", "day")
        self.inputs = [os.path.join(EXAMPLES, name)
                       for name in ("bulk.fin", "mt012-fin-ack.fin", "mt012-fin-ack.xml")]

    def tearDown(self):
        self.work.cleanup()

    def test_one_file_per_message_together_the_stream(self):
        stream = mteval("--to-xml", *self.inputs)
        self.assertEqual(stream.returncode, 0, stream.stderr)
        written = mteval("--to-xml", "--out", self.out, "--jobs", "3", *self.inputs)
        self.assertEqual((written.returncode, written.stdout, written.stderr), (0, b"", b""))
        files = os.listdir(self.out)
        bulk = sum(name.startswith("bulk.fin#") for name in files)
        self.assertGreater(bulk, 1)
        names = [f"bulk.fin#{n}.xml" for n in range(1, bulk + 1)] + [
            "mt012-fin-ack.fin.xml", "mt012-fin-ack.xml"]
        self.assertEqual(sorted(files), sorted(names))
        together = b""
        for name in names:
            with open(os.path.join(self.out, name), "rb") as file:
                document = file.read()
            self.assertTrue(document.lstrip().startswith(b"<"), name)
            together += document
        self.assertEqual(together, stream.stdout)
        with open(os.path.join(EXAMPLES, "mt012-fin-ack.xml"), "rb") as original, \
                open(os.path.join(self.out, "mt012-fin-ack.xml"), "rb") as copy:
            self.assertEqual(original.read(), copy.read(), "XML is written as it stands")

    def test_a_name_twice_keeps_the_first_and_goes_on(self):
        other = os.path.join(self.work.name, "other")
        os.mkdir(other)
        with open(os.path.join(other, "mt012-fin-ack.fin"), "w") as file:
            file.write("<b/>")
        result = mteval("--to-xml", "--out", self.out, os.path.join(other, "mt012-fin-ack.fin"),
                        self.inputs[1], self.inputs[0])
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"mt012-fin-ack.fin.xml: written already for", result.stderr)
        with open(os.path.join(self.out, "mt012-fin-ack.fin.xml"), "rb") as kept:
            self.assertEqual(kept.read(), b"<b/>")
        self.assertIn("bulk.fin#1.xml", os.listdir(self.out), "the inputs after it are written")

    def test_usage_errors(self):
        for arguments in (["--out", self.out, self.inputs[0]], ["--to-xml", "--out=", "x"]):
            with self.subTest(arguments=arguments):
                result = mteval(*arguments)
                self.assertEqual(result.returncode, 2)
                self.assertIn(b"--out needs", result.stderr)
        blocker = os.path.join(self.work.name, "a-file")
        open(blocker, "w").close()
        result = mteval("--to-xml", "--out", blocker, self.inputs[0])
        self.assertEqual(result.returncode, 2)
        self.assertIn(b"cannot make the folder", result.stderr)


class InterruptTest(unittest.TestCase):
    def test_an_interrupted_run_leaves_no_part_file_nor_its_progress_line(self):
        with open(os.path.join(EXAMPLES, "mt103-delivered.fin"), "rb") as message:
            fin = message.read()
        with tempfile.TemporaryDirectory() as work:
            many = os.path.join(work, "many.fin")
            # Far more than a run writes before its signal, however fast the machine: every
            # run is stopped with a file in flight.
            with open(many, "wb") as out:
                out.write(fin * 200000)
            randomness = random.Random(21)
            interrupted = 0
            for run in range(8):
                stop = (signal.SIGINT, signal.SIGTERM)[run % 2]
                out = os.path.join(work, f"out{run}")
                # Standard error on a terminal, so that the progress line is drawn.
                master, slave = pty.openpty()
                process = subprocess.Popen([MTEVAL, "--to-xml", "--out", out, many],
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=slave)
                os.close(slave)
                time.sleep(randomness.uniform(0.3, 0.7))
                process.send_signal(stop)
                received = read_terminal(master)
                status = process.wait(timeout=60)
                if status == 0:
                    continue  # done before the signal came
                interrupted += 1
                with self.subTest(run=run, signal=stop.name):
                    self.assertEqual(status, -stop)
                    written = os.listdir(out) if os.path.isdir(out) else []
                    self.assertEqual([name for name in written if name.endswith(".part")], [])
                    self.assertEqual(screen(received.decode("utf-8", "replace")), [],
                                     received[-200:])
            self.assertGreater(interrupted, 4)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    MTEVAL, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
