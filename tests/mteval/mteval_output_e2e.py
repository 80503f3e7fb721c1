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
        # A replay also says what it applied without reporting it.
        replay_full = stdout_full[:-1] + ("; applied: every event up to %s:1, reported or not; "
                                          "not applied: every event after it\n" % journal)
        cases = [
            (("--json", message), stdout_full),
            ((message,), stdout_full),
            (("--jobs", "4", "--json", example("bulk.fin"), message), stdout_full),
            (("--to-xml", example("bulk.fin")), stdout_full),
            (("--help",), stdout_full),
            (("--version",), stdout_full),
            (("replay", "--store", self.path("other.db"), journal), replay_full),
            (("replay", "--json", "--store", self.path("other.db"), journal), replay_full),
            (("status", "--store", store), stdout_full),
            (("status", "--json", "--store", store), stdout_full),
        ]
        with open("/dev/full", "wb") as full:
            for arguments, expected in cases:
                with self.subTest(arguments=arguments):
                    self.assertEqual(run_into(full, *arguments), (1, expected))
        with open(os.devnull, "wb") as null:
            for jobs in ("1", "4"):
                with self.subTest(log="/dev/full", jobs=jobs):
                    self.assertEqual(
                        run_into(null, "--log", "/dev/full", "--jobs", jobs, message),
                        (1, "mteval: log file /dev/full: No space left on device\n"))

    def test_a_closed_standard_output_is_an_error_and_no_file_takes_its_place(self):
        log = self.path("log")
        completed = subprocess.run(
            [e2e_support.PROGRAM, "--json", "--log", log, example("mt012-fin-ack.xml")],
            stderr=subprocess.PIPE, preexec_fn=lambda: os.close(1), timeout=60)
        self.assertEqual((completed.returncode, completed.stderr),
                         (1, b"mteval: standard output: Bad file descriptor\n"))
        with open(log, "rb") as written:
            self.assertNotIn(b'{"file"', written.read())

    def test_a_reader_that_closes_the_pipe_early_ends_the_run_by_sigpipe_alone(self):
        with open(example("mt103-network-ack.fin"), "rb") as message:
            many = self.write("many.fin", message.read() * 2000)
        reader = subprocess.Popen(["head", "-c", "1"], stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL)
        status, stderr = run_into(reader.stdin, "--json", many)
        reader.stdin.close()
        reader.wait()
        self.assertEqual((status, stderr), (-13, ""))


class NamesTest(FileTestCase):
    # A newline, an escape sequence, a C1 control (CSI) and a byte that is not UTF-8.
    HOSTILE = b"a\nb\x1b[31m\xc2\x9bc\xff"
    ESCAPED = "a\\nb\\x1B[31m\\xC2\\x9Bc\\xFF"

    def hostile(self, suffix):
        return os.path.join(os.fsencode(self.directory.name), self.HOSTILE + suffix)

    def run_bytes(self, *arguments):
        completed = subprocess.run([os.fsencode(e2e_support.PROGRAM), *arguments],
                                   capture_output=True, timeout=60)
        return completed.returncode, completed.stdout, completed.stderr

    def assert_safe(self, output):
        for byte in (b"\x1b", b"\x9b", b"\xff"):
            self.assertNotIn(byte, output)

    def test_a_name_reaches_a_terminal_escaped_wherever_it_is_shown(self):
        name = self.hostile(b".xml")
        with open(name, "wb") as out, open(example("mt012-fin-ack.xml"), "rb") as message:
            out.write(message.read())
        status, stdout, stderr = self.run_bytes(name, name + b".missing")
        self.assertEqual(status, 1)
        self.assert_safe(stdout + stderr)
        directory = self.directory.name
        self.assertEqual(stdout.decode().split("\n")[0], f"{directory}/{self.ESCAPED}.xml")
        self.assertEqual(stderr.decode(), f"mteval: {directory}/{self.ESCAPED}.xml.missing: "
                                          "cannot open: No such file or directory\n")

    def test_a_value_reaches_a_terminal_escaped_in_the_readable_report(self):
        # A message's values are as much outside input as a name: FIN carries C1 controls (CSI,
        # NEL) as UTF-8, and XML 1.1 an escape character as a character reference.
        with open(example("mt103-delivered.fin"), "rb") as message:
            fin = self.write("c1.fin", message.read().replace(
                b":20:PAYREF0001", b":20:\xc2\x9b2J\xc2\x85\\\"REF", 1))
        with open(example("mt103-delivered.xml"), "rb") as message:
            xml = self.write("esc.xml", message.read().replace(
                b'version="1.0"', b'version="1.1"', 1).replace(
                b'tag20 tagValue="', b'tag20 tagValue="&#x1b;[2J&#x9b;', 1))
        status, stdout, stderr = self.run_bytes(fin, xml)
        self.assertEqual((status, stderr), (0, b""))
        self.assert_safe(stdout)
        self.assertNotIn(b"\xc2\x85", stdout)
        business = [line.split(b"  ")[-1] for line in stdout.splitlines()
                    if line.startswith(b"  business code")]
        self.assertEqual(business, [b'TRN "\\xC2\\x9B2J\\xC2\\x85\\\\\\"REF"',
                                    b'TRN "\\x1B[2J\\xC2\\x9BZP2612214417"'])

    def test_bidirectional_controls_in_a_value_or_a_name_are_escaped(self):
        # An override (U+202E) or an isolate (U+2066) would make the terminal show the rest of
        # the line in another order; an ordinary right-to-left letter (U+05D0) passes.
        with open(example("mt103-delivered.fin"), "rb") as message:
            fin = self.write("bidi\xe2\x80\xae.fin".encode("latin-1").decode("utf-8"),
                             message.read().replace(
                b":20:PAYREF0001", b":20:A\xe2\x80\xaeB\xe2\x81\xa6C\xd7\x90D", 1))
        status, stdout, stderr = self.run_bytes(fin)
        self.assertEqual((status, stderr), (0, b""))
        for control in (b"\xe2\x80\xae", b"\xe2\x81\xa6"):
            self.assertNotIn(control, stdout)
        self.assertIn(b"bidi\\xE2\\x80\\xAE.fin", stdout.splitlines()[0])
        business = [line.split(b"  ")[-1] for line in stdout.splitlines()
                    if line.startswith(b"  business code")]
        self.assertEqual(business, [b'TRN "A\\xE2\\x80\\xAEB\\xE2\\x81\\xA6C\xd7\x90D"'])

    def test_a_journal_name_cannot_forge_a_replay_line(self):
        forged = b"x\n2 f: matched M1"
        journal = self.path("journal.jsonl")
        with open(journal, "wb") as out:
            out.write(b'{"sent": "' + forged.replace(b"\n", b"\\n") + b'", "mqid": "M1"}\n')
            out.write(b'{"sent": "' + self.HOSTILE.replace(b"\n", b"\\n").replace(
                b"\x1b", b"\\u001b").replace(b"\xc2\x9b", b"\\u009b") + b'", "mqid": "M2"}\n')
        status, stdout, stderr = self.run_bytes("replay", "--store", self.path("store.db"),
                                                journal)
        self.assertEqual(status, 1)
        self.assert_safe(stdout + stderr)
        # Each error event on standard error too, named by its journal and line.
        self.assertEqual([line.split(b": ")[1] for line in stderr.splitlines()],
                         [journal.encode() + b":1", journal.encode() + b":2"])
        lines = stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertEqual([line.split(" ")[0].rstrip(":") for line in lines], ["1", "2"])


class BatchOutputTest(unittest.TestCase):
    def test_results_are_written_whole_batch_by_batch_while_input_still_comes(self):
        # Input that stays open: what was evaluated must be out in whole lines, not held back
        # in a buffer, nor cut at a buffer's size.
        with open(example("mt103-network-ack.fin"), "rb") as message:
            fin = message.read()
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
