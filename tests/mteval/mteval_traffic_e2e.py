#!/usr/bin/env python3
"""End-to-end tests of mteval on files as real traffic brings them: bulk files with bad
messages, the framings and layouts that systems write, reading failures, --jobs.

Usage: mteval_traffic_e2e.py MTEVAL [--sanitized] [TEST...]
With --sanitized (a sanitizer build) resident memory is not checked: the sanitizers' own
bookkeeping makes it no measure of ours.
"""
import os
import pty
import re
import resource
import subprocess
import sys
import threading
import tty
import unittest

import e2e_support
from e2e_support import FileTestCase, json_lines, run

SANITIZED = False

HEADERS = "{1:F01BANKBEBBAXXX2222%06d}{2:I103BANKDEFFXXXXN}"
ACK = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}}"
NACK = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:1}{405:T13}}"
ACK_108 = "{1:F21BANKBEBBAXXX2222123456}{4:{177:2612201200}{451:0}{108:MUR1}}"
FIN_ERROR = re.compile(r"^(?P<name>.+): offset (?P<offset>\d+): \S")


def message(reference, sequence=1):
    return (HEADERS % sequence + "{3:{108:MUR%06d}}{4:\r\n:20:%s\r\n:32A:261221EUR10,00\r\n"
            ":50K:ACME\r\n-}{5:{CHK:3A1F09B2C4D7}}" % (sequence, reference))


def peak_rss_kib(arguments, stdout=subprocess.DEVNULL, stdin=None):
    """Runs mteval with its output discarded; returns (exit status, its own peak RSS in KiB)."""
    with subprocess.Popen([e2e_support.PROGRAM, *arguments], stdout=stdout, stderr=subprocess.PIPE,
                          stdin=stdin) as process:
        stderr = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, usage.ru_maxrss, stderr.decode("utf-8", "replace")


class BulkFileTest(FileTestCase):
    def test_a_thirteen_message_file_with_one_broken_message(self):
        parts = [message("REF%02d" % i, i) for i in range(1, 14)]
        parts[6] = parts[6].replace("{2:I103BANKDEFFXXXXN}", "{2:I103BANKDEFF\r\nXXXXN}")
        content = "\x01" + "\x03\x01".join(parts) + "\x03"
        path = self.write("rje.fin", content)
        status, stdout, stderr = run("--json", path)
        self.assertEqual((status, stderr), (1, ""))
        lines = json_lines(stdout)
        self.assertEqual([line["file"] for line in lines],
                         ["%s#%d" % (path, i) for i in range(1, 14)])
        self.assertEqual([line["businessAggregationCode"]["id"] for line in lines
                          if "error" not in line],
                         ["REF%02d" % i for i in range(1, 14) if i != 7])
        match = FIN_ERROR.match(lines[6]["error"])
        self.assertIsNotNone(match, lines[6]["error"])
        self.assertEqual(int(match.group("offset")),
                         content.index("{2:I103BANKDEFF\r") + 15)
        self.assertIn("unexpected byte 0x0D in block 2", lines[6]["error"])


class VariantsTest(FileTestCase):
    def test_each_variant_gives_its_messages(self):
        a, b = message("A", 1), message("B", 2)
        # (variant, content, per message: TRN, or ACK / NACK for an ACK/NACK alone)
        cases = [
            ("byte order mark", "\xef\xbb\xbf" + a + b, ["A", "B"]),
            ("SOH and ETX, Ctrl-Z", "\x01" + a + "\x03\x01" + b + "\x03\x1a", ["A", "B"]),
            ("leading $ and blank lines", "$\r\n\r\n" + a + "\r\n\r\n$\r\n\r\n" + b + "\r\n",
             ["A", "B"]),
            ("tags on lines of their own",
             a.replace("{3:{108:MUR000001}}", "\r\n{3:\r\n  {108:MUR000001}\r\n}\r\n")
              .replace("{5:{CHK:3A1F09B2C4D7}}", "\r\n{5:\r\n  {CHK:3A1F09B2C4D7}\r\n}") + b,
             ["A", "B"]),
            ("an ACK alone at the end", a + ACK, ["A", "ACK"]),
            ("an ACK alone before $", ACK + "\r\n$\r\n" + a, ["ACK", "A"]),
            ("a NACK alone before another ACK", NACK + ACK_108 + a, ["NACK", "A"]),
            ("an ACK with tag 108 alone", ACK_108, ["ACK"]),
            ("a securities message", HEADERS % 3 + "{4:\r\n:16R:GENL\r\n:20C::SEME//SEC123\r\n"
             ":23G:NEWM\r\n:16S:GENL\r\n-}", ["SEC123"]),
        ]
        for variant, content, expected in cases:
            with self.subTest(variant=variant):
                path = self.write("variant.fin", content)
                status, stdout, stderr = run("--json", path)
                self.assertEqual((status, stderr), (0, ""))
                lines = json_lines(stdout)
                names = [path] if len(expected) == 1 else [
                    "%s#%d" % (path, i) for i in range(1, len(expected) + 1)]
                self.assertEqual([line["file"] for line in lines], names)
                for line, kind in zip(lines, expected):
                    if kind in ("ACK", "NACK"):
                        self.assertEqual(
                            (line["messageType"], line["isAck"], line["isNack"], line["isReply"]),
                            ("", kind == "ACK", kind == "NACK", True))
                    else:
                        self.assertEqual(line["businessAggregationCode"]["id"], kind)


class JobsTest(FileTestCase):
    def test_messages_of_one_file_spread_over_jobs_give_the_same_output(self):
        parts = []
        for i in range(1, 1201):
            if i % 97 == 0:
                parts.append(HEADERS % i + "{4:\r\n:20:BROKEN\r\n")  # no end: costs itself
            elif i % 89 == 0:
                parts.append(ACK)
            else:
                parts.append(message("R%d" % i, i))
        bulk = self.write("bulk.fin", "\r\n$\r\n".join(parts))
        other = self.write("other.fin", message("OTHER"))
        files = [bulk, other, bulk]
        outputs = {}
        for jobs in ("1", "8"):
            for mode in ([], ["--json"], ["--to-xml"]):
                outputs[jobs, tuple(mode)] = run("--jobs", jobs, *mode, *files)
        for mode in ((), ("--json",), ("--to-xml",)):
            self.assertEqual(outputs["1", mode][0], 1)
            self.assertEqual(outputs["1", mode], outputs["8", mode], mode)
        lines = json_lines(outputs["1", ("--json",)][1])
        self.assertEqual(len(lines), 2 * 1200 + 1)
        self.assertEqual(sum("error" in line for line in lines), 2 * (1200 // 97))


class ReadingTest(FileTestCase):
    def test_a_read_error_part_way_is_an_error_of_that_input(self):
        # A terminal whose other side closed reads as EIO after the bytes written to it.
        content = ("\r\n$\r\n".join(message("R%d" % i, i) for i in range(1, 5))).encode()
        controller, terminal = pty.openpty()
        tty.setraw(terminal)
        os.write(terminal, content[:797])
        os.close(terminal)
        try:
            process = subprocess.run([e2e_support.PROGRAM, "--json", "-"], stdin=controller,
                                     capture_output=True, timeout=60)
        finally:
            os.close(controller)
        self.assertEqual(process.returncode, 1)
        lines = json_lines(process.stdout)
        self.assertEqual(lines[-1], {"file": "-", "error": "-: cannot read: Input/output error"})
        # Only the messages read whole before the failure are evaluated.
        whole = content[:797].count(b"-}{5:{CHK:3A1F09B2C4D7}}\r\n$")
        self.assertEqual([line["file"] for line in lines[:-1]],
                         ["-#%d" % i for i in range(1, whole + 1)])

    def test_endless_and_huge_inputs_are_refused_after_about_the_limit(self):
        huge_xml = self.write("huge.xml", b"<a>")
        os.truncate(huge_xml, 2 << 30)  # 2 GiB, sparse
        cases = [("/dev/zero", "neither XML nor FIN"), ("/dev/urandom", "neither XML nor FIN"),
                 (huge_xml, "larger than 8388608 bytes")]
        for path, reason in cases:
            with self.subTest(path=path):
                status, stdout, _ = run("--json", path, timeout=20)
                self.assertEqual(status, 1)
                [line] = json_lines(stdout)
                self.assertIn(reason, line["error"])
        with open("/dev/zero", "rb") as zeros:
            process = subprocess.run([e2e_support.PROGRAM, "--json", "-"], stdin=zeros, capture_output=True,
                                     timeout=20)
        self.assertEqual(process.returncode, 1)
        self.assertIn("neither XML nor FIN", json_lines(process.stdout)[0]["error"])
        # An endless stream after "{1:" ends after a bounded read, with that message's error.
        endless = subprocess.run(["bash", "-c", "(printf '{1:'; cat /dev/zero) | \"$0\" --json -",
                                  e2e_support.PROGRAM], capture_output=True, timeout=20)
        self.assertEqual(endless.returncode, 1)
        self.assertEqual(json_lines(endless.stdout), [{
            "file": "-", "error": "-: offset 0: message larger than 8388608 bytes, with no end "
            "within 8388608 more: the rest of the input is not read"}])

    def write_around(self, name, before, filler, mib, after):
        """Writes `before`, `mib` MiB of the byte `filler`, then `after` to the file `name`, piece
        by piece: the forked test process must not hold it (ru_maxrss of the child counts what
        it had before exec). Runs mteval on it, checks that it fails within 64 MiB of RSS, and
        returns the file's path."""
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as out:
            out.write(before.encode())
            for _ in range(mib):
                out.write(filler * (1 << 20))
            out.write(after.encode())
        status, rss, stderr = peak_rss_kib(["--json", path])
        self.assertEqual(status, 1, stderr)
        if not SANITIZED:
            self.assertLess(rss, 64 * 1024, "peak RSS %d KiB" % rss)
        return path

    def test_a_fin_message_past_the_limit_is_refused_while_read(self):
        # Past the limit, but ending within another 8 MiB: the message after it is found.
        path = self.write_around("big-field.fin", message("A", 1) + HEADERS % 2 + "{4:\r\n:79:",
                                 b"A", 12, "\r\n-}" + message("C", 3))
        status, stdout, _ = run("--json", path)
        lines = json_lines(stdout)
        self.assertEqual([line["file"] for line in lines], [path + "#1", path + "#2", path + "#3"])
        self.assertEqual(lines[1]["error"], "%s#2: offset %d: message larger than 8388608 bytes"
                         % (path, len(message("A", 1))))
        self.assertEqual(lines[2]["businessAggregationCode"]["id"], "C")

    def test_blanks_looked_at_ahead_count_toward_the_limit(self):
        # The splitter looks past blanks after a line's "$" and at the start of block 4 to find
        # where the message ends: 40 MiB of them are read for that message, not held.
        for opening in ("{4:\r\n:20:A\r\n$", "{4:"):
            with self.subTest(opening=opening):
                path = self.write_around("blanks.fin", HEADERS % 1 + opening, b" ", 40,
                                         "\r\n-}\r\n$\r\n" + message("B", 2))
                status, stdout, _ = run("--json", path)
                [line] = json_lines(stdout)
                self.assertEqual(line["error"], "%s: offset 0: message larger than 8388608 "
                                 "bytes, with no end within 8388608 more: the rest of the input "
                                 "is not read" % path)


class MemoryTest(FileTestCase):
    def test_a_million_messages_in_flat_memory(self):
        if SANITIZED:
            self.skipTest("resident memory is no measure under the sanitizers")
        path = os.path.join(self.directory.name, "million.fin")
        with open(path, "wb") as out:
            block = "".join(message("R%d" % i, i % 1000000) + "\r\n$\r\n"
                            for i in range(1000)).encode()
            for _ in range(1000):
                out.write(block)
        process = subprocess.Popen([e2e_support.PROGRAM, "--json", "--jobs", "1", path],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        counted = {"lines": 0, "errors": 0}

        def count():
            while chunk := process.stdout.read(1 << 20):
                counted["lines"] += chunk.count(b"\n")
                counted["errors"] += chunk.count(b'"error"')
        reader = threading.Thread(target=count)
        reader.start()
        stderr = process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        reader.join()
        process.stdout.close()
        process.stderr.close()
        self.assertEqual((os.waitstatus_to_exitcode(status), stderr), (0, b""))
        self.assertEqual(counted, {"lines": 1000000, "errors": 0})
        self.assertLess(usage.ru_maxrss, 64 * 1024, "peak RSS %d KiB" % usage.ru_maxrss)
        print("\npeak RSS of 1,000,000 messages at --jobs 1: %d KiB" % usage.ru_maxrss,
              file=sys.stderr)

    def test_a_message_that_runs_out_of_memory_costs_only_itself(self):
        # An address space too small for a large document, and enough for a small one: the
        # large one's parse runs out of memory, which is its error, and the next documents on
        # the same thread are parsed as if it never was.
        if SANITIZED:
            self.skipTest("the sanitizers reserve more address space than the limit")
        nodes = "".join('<smt:tag20 tagValue="%d"/>' % i for i in range(240000))
        large = self.write("large.xml", '<sg:SwiftMessage xmlns:sg="urn:xmlns:SWIFTMTs" '
                           'xmlns:smt="urn:xmlns:SWIFTMTs">%s</sg:SwiftMessage>' % nodes)
        # A FIN message of as many fields, whose document is built from them.
        fields = "".join(":20:ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\n" for _ in range(240000))
        large_fin = self.write("large.fin", HEADERS % 1 + "{4:\r\n" + fields + "-}")
        small = self.write("small.fin", message("SMALL"))
        for limit in (200 << 20, 280 << 20):
            with self.subTest(limit=limit):
                completed = subprocess.run(
                    [e2e_support.PROGRAM, "--json", "--jobs", "1", large, small, large, small,
                     large_fin, small],
                    capture_output=True, timeout=120,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertEqual(completed.returncode, 1, completed.stderr)
                lines = json_lines(completed.stdout)
                self.assertEqual([line.get("error") for line in lines],
                                 [large + ": out of memory", None, large + ": out of memory", None,
                                  large_fin + ": out of memory", None])
                self.assertEqual([line["businessAggregationCode"]["id"] for line in lines[1::2]],
                                 ["SMALL"] * 3)

    def test_names_new_in_every_message_do_not_pile_up(self):
        # Each message's block 3 holds 200 tag names that no other message has: 400,000 names
        # in all, which the documents' names, kept from one message to the next, must not hold.
        if SANITIZED:
            self.skipTest("resident memory is no measure under the sanitizers")
        path = self.path("names.fin")
        with open(path, "wb") as out:
            for i in range(2000):
                tags = "".join("{N%dX%d:}" % (i, j) for j in range(200))
                out.write((message("R%d" % i, i).replace("{3:", "{3:" + tags, 1) +
                           "\r\n$\r\n").encode())
        status, peak, stderr = peak_rss_kib(["--json", "--jobs", "1", path])
        self.assertEqual((status, stderr), (0, ""))
        self.assertLess(peak, 64 * 1024, "peak RSS %d KiB" % peak)


if __name__ == "__main__":
    e2e_support.PROGRAM = sys.argv[1]
    rest = sys.argv[2:]
    SANITIZED = "--sanitized" in rest
    unittest.main(argv=[sys.argv[0], "-v", *[a for a in rest if a != "--sanitized"]])
