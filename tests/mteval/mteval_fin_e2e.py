#!/usr/bin/env python3
"""End-to-end tests of mteval on FIN input: the FIN examples, --to-xml, bad FIN and FILE#N.

Usage: mteval_fin_e2e.py MTEVAL EXAMPLES_DIR
"""
import os
import re
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

import e2e_support
from e2e_support import FileTestCase, json_lines, run
EXAMPLES = None

SWIFT = "urn:xmlns:SWIFTMTs"
NS = {"sg": SWIFT}
# A FIN error names the input and the byte offset: "name: offset N: reason".
FIN_ERROR = re.compile(r"^(?P<name>.+): offset (?P<offset>\d+): \S")
GOOD = ("{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:GOOD1\r\n"
        ":32A:261221EUR10,00\r\n-}")


def example(name):
    return os.path.join(EXAMPLES, name)


def documents(stdout):
    """Splits --to-xml output into parsed documents, one per root element."""
    text = stdout.decode("utf-8")
    starts = [m.start() for m in re.finditer(r"<sg:SwiftMessage ", text)] + [len(text)]
    return [ElementTree.fromstring(text[a:b]) for a, b in zip(starts, starts[1:])]


class FinExampleTest(unittest.TestCase):
    def test_every_fin_example_is_evaluated_one_result_per_message(self):
        names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".fin"))
        self.assertEqual(len(names), 7)
        status, stdout, stderr = run("--json", *[example(n) for n in names])
        self.assertEqual((status, stderr), (0, ""))
        answers = [(line["file"], line["messageType"], line["isAck"], line["isNack"],
                    line["overrideFeedback"]) for line in json_lines(stdout)]
        bulk, bank = example("bulk.fin"), example("mt940-bank-export.fin")
        self.assertEqual(answers, [
            (bulk + "#1", "202", True, False, ""),
            (bulk + "#2", "012", True, False, "ACK"),
            (bulk + "#3", "910", False, False, "MSG"),
            (bulk + "#4", "199", False, True, ""),
            (example("mt012-fin-ack.fin"), "012", True, False, "ACK"),
            (example("mt019-fin-abort.fin"), "019", False, True, "07"),
            (example("mt103-delivered.fin"), "103", False, False, "MSG"),
            (example("mt103-network-ack.fin"), "103", True, False, ""),
            (example("mt103-network-nack.fin"), "103", False, True, ""),
            (bank + "#1", "940", False, False, "MSG"),
            (bank + "#2", "940", False, False, "MSG"),
            (bank + "#3", "910", False, False, ""),
        ])
        status, stdout, stderr = run(*[example(n) for n in names])
        self.assertEqual((status, stderr), (0, ""))
        self.assertEqual(stdout.decode().count("message type"), 12)

    def test_network_nack_correlates_by_its_fin_values(self):
        status, stdout, _ = run("--json", "--swift-method", "trn", "--feedback-id", "Q-1",
                                example("mt103-network-nack.fin"))
        self.assertEqual(status, 0)
        [line] = json_lines(stdout)
        self.assertEqual(line["aggregationCode"], {
            "token": "TRN", "id": "PAYREF0005",
            "fields": {"MIR": "F21BANKBEBBAXXX2222123461", "SWIFTCODE": "T52003"},
            "conditions": {"ISSUER": "BANKBEBB", "SWIFTCODE IS NULL": ""}})

    def test_standard_input_and_blank_lines_before_the_first_block(self):
        with open(example("mt019-fin-abort.fin"), "rb") as message:
            content = b"\r\n  \n" + message.read()
        status, stdout, _ = run("--json", "-", stdin=content)
        self.assertEqual(status, 0)
        [line] = json_lines(stdout)
        self.assertEqual((line["file"], line["messageType"], line["overrideFeedback"]),
                         ("-", "019", "07"))


class ToXmlTest(unittest.TestCase):
    def test_prints_the_converted_document_with_values_exact(self):
        status, stdout, stderr = run("--to-xml", example("mt103-network-ack.fin"))
        self.assertEqual((status, stderr), (0, ""))
        [root] = documents(stdout)
        self.assertEqual(root.tag, "{%s}SwiftMessage" % SWIFT)
        header = root.find("sg:AckNack/sg:AckNackBasicHeader", NS)
        self.assertEqual(header.get("AckNackBasicHeaderText"), "F21BANKBEBBAXXX2222123456")
        self.assertEqual(root.find("sg:AckNack/sg:AckNackMessageText/sg:tag451", NS)
                         .get("tagValue"), "0")
        self.assertEqual(root.find("sg:ApplicationHeader", NS).get("MessageType"), "103")
        self.assertEqual(root.find("sg:MessageText/sg:tag50K", NS).get("tagValue"),
                         "/BE71096123456769\nACME TRADING NV\nRUE DU COMMERCE 12\n1000 BRUXELLES")
        self.assertEqual(root.find("sg:Trailer/sg:tagCHK", NS).get("tagValue"), "3A1F09B2C4D7")

    def test_a_bulk_file_prints_one_document_per_message(self):
        status, stdout, _ = run("--to-xml", example("bulk.fin"))
        self.assertEqual(status, 0)
        roots = documents(stdout)
        self.assertEqual([r.find("sg:ApplicationHeader", NS).get("MessageType") for r in roots],
                         ["202", "012", "910", "199"])
        # The bulk file has CRLF line breaks; they stay in the values.
        self.assertEqual(roots[0].find("sg:MessageText/sg:tag72", NS).get("tagValue"),
                         "/BNF/TREASURY SETTLEMENT\r\n//DECEMBER ROLL-OVER")

    def test_headers_as_banks_export_them_show_their_fields_and_their_text(self):
        status, stdout, stderr = run("--to-xml", example("mt940-bank-export.fin"))
        self.assertEqual((status, stderr), (0, ""))
        headers = [(r.find("sg:BasicHeader", NS).attrib,
                    r.find("sg:ApplicationHeader/*", NS).attrib) for r in documents(stdout)]
        cut_output = {"IOIdentifier": "O", "InputTime": "", "MessageInputReference": "",
                      "OutputDate": "", "OutputTime": "", "MessagePriority": "N"}
        self.assertEqual(headers[0], (
            {"ApplicationId": "F", "ServiceId": "01", "LogicalTerminalAddress": "BANKNL2AXXXX",
             "SessionNumber": "", "SequenceNumber": "", "BasicHeaderText": "F01BANKNL2AXXXX00001"},
            dict(cut_output, ApplicationHeaderText="O940BANKNL21XXXXN")))
        self.assertEqual(headers[1][1],
                         dict(cut_output, ApplicationHeaderText="O940" + "0" * 38 + "N"))
        self.assertEqual(headers[2][1], {"IOIdentifier": "I", "ReceiverAddress": "",
                                         "MessagePriority": "N",
                                         "ApplicationHeaderText": "I910BANKNL2AX   N"})
        self.assertNotIn("BasicHeaderText", headers[1][0])

    def test_xml_input_is_printed_as_it_stands_and_no_plugin_is_needed(self):
        path = example("mt012-fin-ack.xml")
        with open(path, "rb") as message:
            content = message.read()
        status, stdout, stderr = run("--to-xml", "--plugin", "/nonexistent/plugin.so", path)
        self.assertEqual((status, stdout, stderr), (0, content, ""))

    def test_its_output_evaluates_as_the_fin_file_does(self):
        with tempfile.TemporaryDirectory() as directory:
            for name in ("mt012-fin-ack.fin", "mt103-network-nack.fin", "mt103-delivered.fin"):
                with self.subTest(example=name):
                    status, xml, _ = run("--to-xml", example(name))
                    self.assertEqual(status, 0)
                    converted = os.path.join(directory, name + ".xml")
                    with open(converted, "wb") as out:
                        out.write(xml)
                    _, from_fin, _ = run("--json", "--swift-method", "trn", example(name))
                    _, from_xml, _ = run("--json", "--swift-method", "trn", converted)
                    [a], [b] = json_lines(from_fin), json_lines(from_xml)
                    del a["file"], b["file"]
                    self.assertEqual(a, b)


class BadFinTest(FileTestCase):
    def test_a_bad_message_costs_only_itself(self):
        # (content after GOOD, offset of the fault, words of the reason); GOOD follows again.
        cases = [
            ("\r\n$\r\n{1:F01BANKBEBBAXXX2222123457}{4:\r\n:20:X\r\n-}\r\n$\r\n",
             len(GOOD) + 5, "has no block 2"),
            ("{1:F01BANKBEBBAXXX2222123457}{2:I103BANKDEFFXXXXN}{4:\r\n:20:X\r\n",
             len(GOOD) + 50, 'without its "-}" end'),
            ("{1:F01BANKBEBBAXXX2222123457}{2:I103BANKDEFFXXXXN}{9:X}",
             len(GOOD) + 50, "unknown block '9'"),
            ("{1:F01BANKBEBBAXXX2222123457{2:I103BANKDEFFXXXXN}",
             len(GOOD), "block 1 is not closed before the '{' at offset %d" % (len(GOOD) + 28)),
            ("{1:F01BANKBEBBAXXX2222123456}{2:I103BANKDEFFXXXXN}{4:\r\n:20:\xff\r\n-}",
             len(GOOD) + 59, "not start a valid UTF-8 character"),
            ("\r\nnot a message\r\n", len(GOOD) + 2, "unexpected 'n' between messages"),
        ]
        good_xml = example("mt012-fin-ack.xml")
        for content, offset, reason in cases:
            with self.subTest(content=content):
                path = self.write("bad.fin", GOOD + content + GOOD)
                status, stdout, stderr = run("--json", good_xml, path, good_xml)
                self.assertEqual((status, stderr), (1, ""))
                lines = json_lines(stdout)
                self.assertEqual([line["file"] for line in lines],
                                 [good_xml, path + "#1", path + "#2", path + "#3", good_xml])
                self.assertEqual([line.get("messageType") for line in lines[1:4]],
                                 ["103", None, "103"])
                self.assertEqual(list(lines[2]), ["file", "error"])
                match = FIN_ERROR.match(lines[2]["error"])
                self.assertIsNotNone(match, lines[2]["error"])
                self.assertEqual((match.group("name"), int(match.group("offset"))),
                                 (path + "#2", offset))
                self.assertIn(reason, lines[2]["error"])

                status, stdout, stderr = run(path)
                self.assertEqual(status, 1)
                self.assertEqual(stdout.decode().count('message type       "103"'), 2)
                self.assertEqual(stderr, "mteval: " + lines[2]["error"] + "\n")

                status, stdout, stderr = run("--to-xml", path)
                self.assertEqual(status, 1)
                self.assertEqual(len(documents(stdout)), 2)
                self.assertEqual(stderr, "mteval: " + lines[2]["error"] + "\n")

    def test_a_single_bad_message_is_named_like_its_file(self):
        path = self.write("bad.fin", GOOD[:-2])
        status, stdout, _ = run("--json", path)
        self.assertEqual(status, 1)
        [line] = json_lines(stdout)
        self.assertEqual(line["file"], path)
        self.assertTrue(line["error"].startswith(path + ": offset 50: "), line["error"])

    def test_damaged_first_bytes_cost_only_themselves(self):
        # A file whose first significant byte is not "<" is FIN when a "{1:" starts within its
        # first 64 KiB: what stands before it is one refused entry.
        cases = [("{1F01BANKBEBBAXXX2222123456}", "must begin with block 1"),
                 ("{", "must begin with block 1"), ("{1", "must begin with block 1"),
                 ("1:F21BANKBEBBAXXX2222123456}", "unexpected '1' between messages"),
                 ("}1:F01BANKBEBBAXXX2222123456}", "'}' closes no block"),
                 ("x", "unexpected 'x' between messages"),
                 ("$x\r\n", "unexpected 'x' between messages"),
                 ("x" * (65536 - 3), "unexpected 'x' between messages")]
        for damage, reason in cases:
            with self.subTest(damage=damage[:40]):
                path = self.write("damaged.fin", damage + GOOD)
                status, stdout, stderr = run("--json", path)
                self.assertEqual((status, stderr), (1, ""))
                first, second = json_lines(stdout)
                self.assertEqual(first["file"], path + "#1")
                self.assertIn(reason, first["error"])
                self.assertEqual((second["file"], second["messageType"]), (path + "#2", "103"))

    def test_utf16_and_utf32_are_read_in_both_byte_orders(self):
        with open(example("mt103-delivered.xml"), encoding="utf-8") as message:
            text = message.read()
        _, expected, _ = run("--json", example("mt103-delivered.xml"))
        [expected] = json_lines(expected)
        body = text.split("?>", 1)[1].lstrip()
        for encoding in ("utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be"):
            declared = '<?xml version="1.0" encoding="%s"?>' % encoding[:6].upper()
            bom = "\ufeff".encode(encoding)
            for form, content in (("byte order mark", bom + body.encode(encoding)),
                                  ("declaration", (declared + body).encode(encoding))):
                with self.subTest(encoding=encoding, form=form):
                    path = self.write("encoded.xml", content)
                    status, stdout, stderr = run("--json", path)
                    self.assertEqual((status, stderr), (0, ""))
                    [line] = json_lines(stdout)
                    line["file"] = expected["file"]
                    self.assertEqual(line, expected)

    def test_a_file_neither_xml_nor_fin_says_so_also_with_to_xml(self):
        for content in ("x" * 65536 + GOOD, "x\x00" + GOOD, "\xef\xbb\xbf\x00", " \r\n$\r\n",
                        "{2:I103"):
            with self.subTest(content=content):
                path = self.write("neither.txt", content)
                status, stdout, _ = run("--json", path)
                self.assertEqual(status, 1)
                [line] = json_lines(stdout)
                self.assertEqual(list(line), ["file", "error"])
                self.assertTrue(line["error"].startswith(path + ": neither XML nor FIN: "),
                                line["error"])
                for mode in ([], ["--to-xml"]):
                    status, stdout, stderr = run(*mode, path)
                    self.assertEqual((status, stdout), (1, b""))
                    self.assertEqual(stderr, "mteval: " + line["error"] + "\n")

    def test_blanks_past_what_is_read_to_tell_the_format_are_not_called_the_whole_file(self):
        # Only so much is read to tell the format: of a message after more blank lines than
        # that, the error says how far it looked, not that the file holds nothing else.
        blanks = 9 << 20
        for content, reason in (
                ("\n" * 100, "it holds nothing but blanks and separators"),
                ("\n" * blanks + GOOD, r"its first (\d+) bytes hold nothing but blanks and "
                                       r"separators")):
            with self.subTest(size=len(content)):
                path = self.write("blank.fin", content)
                status, stdout, _ = run("--json", path)
                self.assertEqual(status, 1)
                [line] = json_lines(stdout)
                match = re.fullmatch(re.escape(path) + ": neither XML nor FIN: " + reason,
                                     line["error"])
                self.assertIsNotNone(match, line["error"])
                if match.groups():
                    self.assertGreater(int(match.group(1)), 8 << 20)
                    self.assertLess(int(match.group(1)), blanks)


class OneMessageOfAFileTest(FileTestCase):
    """FILE#N on the command line is the N-th message of FILE, as a run over FILE names it."""

    def bulk(self, name="bulk.fin"):
        with open(example("bulk.fin"), "rb") as source:
            return self.write(name, source.read())

    def test_the_nth_message_is_evaluated_and_converted_as_in_the_whole_file(self):
        path = self.bulk()
        _, whole, _ = run("--json", path)
        _, whole_xml, _ = run("--to-xml", path)
        for number in (1, 3, 4):
            with self.subTest(number=number):
                name = "%s#%d" % (path, number)
                status, stdout, stderr = run("--json", name)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(stdout.splitlines(), [whole.splitlines()[number - 1]])
                status, stdout, stderr = run("--to-xml", name)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(stdout, b"<sg:SwiftMessage " +
                                 whole_xml.split(b"<sg:SwiftMessage ")[number])
        # Beside the whole file, and written to a file of the name a run over the whole gives.
        status, stdout, _ = run("--json", path + "#2", path)
        self.assertEqual(status, 0)
        self.assertEqual(stdout.splitlines(), whole.splitlines()[1:2] + whole.splitlines())
        folder = self.path("out")
        status, _, stderr = run("--to-xml", "--out", folder, path + "#2")
        self.assertEqual((status, stderr, os.listdir(folder)), (0, "", ["bulk.fin#2.xml"]))

    def test_a_number_past_the_end_or_zero_is_refused_saying_why(self):
        path = self.bulk()
        single = example("mt012-fin-ack.xml")
        cases = [(path + "#5", "the file holds 4 messages"),
                 (path + "#123456789", "the file holds 4 messages"),
                 (single + "#2", "the file holds 1 message"),
                 (path + "#0", "messages are numbered from 1")]
        for name, reason in cases:
            with self.subTest(name=name):
                status, stdout, _ = run("--json", name)
                self.assertEqual(status, 1)
                self.assertEqual(json_lines(stdout), [{"file": name, "error": name + ": " + reason}])
                for mode in ([], ["--to-xml"]):
                    status, stdout, stderr = run(*mode, name)
                    self.assertEqual((status, stdout, stderr),
                                     (1, b"", "mteval: %s: %s\n" % (name, reason)))

    def test_a_bad_message_chosen_alone_names_its_place_in_the_file(self):
        path = self.write("bad.fin", GOOD + "\r\n$\r\n" + GOOD[:-2] + "\r\n$\r\n" + GOOD)
        status, stdout, _ = run("--json", path + "#2")
        self.assertEqual(status, 1)
        [line] = json_lines(stdout)
        self.assertTrue(line["error"].startswith(
            "%s#2: offset %d: text block (block 4) without" % (path, len(GOOD) + 5 + 50)),
            line["error"])

    def test_a_file_of_that_very_name_wins_and_other_names_stay_paths(self):
        path = self.bulk()
        literal = self.write("bulk.fin#2", GOOD)
        status, stdout, _ = run("--json", literal)
        self.assertEqual(status, 0)
        [line] = json_lines(stdout)
        self.assertEqual((line["file"], line["businessAggregationCode"]["id"]), (literal, "GOOD1"))
        for name in (path + "#02", path + "#", path + "#x", self.path("missing.fin#1")):
            with self.subTest(name=name):
                status, stdout, _ = run("--json", name)
                self.assertEqual(status, 1)
                self.assertEqual(json_lines(stdout), [
                    {"file": name, "error": name + ": cannot open: No such file or directory"}])

class FinSplittingTest(FileTestCase):
    """Where one message ends and the next begins, as mteval's output shows it."""

    def values(self, fin, tag):
        status, stdout, _ = run("--to-xml", self.write("values.fin", fin))
        return status, [r.find("sg:MessageText/sg:tag" + tag, NS).get("tagValue")
                        for r in documents(stdout)]

    def test_a_dollar_inside_a_line_is_data(self):
        # Only a line holding "$" alone separates messages.
        for value in ("REF$", "A$ $", "$A"):
            with self.subTest(value=value):
                fin = GOOD.replace("GOOD1", value) + "\r\n$\r\n" + GOOD
                self.assertEqual(self.values(fin, "20"), (0, [value, "GOOD1"]))

    def test_an_end_inside_a_line_is_data(self):
        # Only a line that begins with "-}" ends the text block: one inside a line leaves the
        # message whole, which the reader refuses for its brace, and the next one in its place.
        for value in ("A-}B", " -}"):
            with self.subTest(value=value):
                path = self.write("end.fin", GOOD.replace("GOOD1", value) + GOOD)
                status, stdout, _ = run("--json", path)
                self.assertEqual(status, 1)
                first, second = json_lines(stdout)
                self.assertEqual(first["error"], "%s#1: offset %d: text block (block 4) without "
                                 'its "-}" end: unexpected \'}\' (the block ends with a line '
                                 'holding "-}")' % (path, GOOD.index("GOOD1") + value.index("}")))
                self.assertEqual((second["file"], second["messageType"]), (path + "#2", "103"))

    def test_a_message_of_exactly_the_limit_is_taken_and_one_byte_more_is_not(self):
        # "&" is written "&amp;" in the document, which is then larger than the limit.
        limit = 8 * 1024 * 1024
        head, tail = GOOD.split("GOOD1")
        for size, first in ((limit, None), (limit + 1, "message larger than 8388608 bytes")):
            with self.subTest(size=size):
                message = head + "&" * (size - len(GOOD) + len("GOOD1")) + tail
                self.assertEqual(len(message), size)
                path = self.write("limit.fin", message + "$" + GOOD)
                status, stdout, stderr = run("--json", path)
                self.assertEqual(stderr, "")
                lines = json_lines(stdout)
                self.assertEqual([line["file"] for line in lines], [path + "#1", path + "#2"])
                self.assertEqual(lines[0].get("error", "").split(": ")[-1:],
                                 [first] if first else [""])
                self.assertEqual(lines[1]["messageType"], "103")
                self.assertEqual(status, 1 if first else 0)

    def test_only_the_inputs_first_byte_order_mark_is_skipped(self):
        bom = "\xef\xbb\xbf"
        path = self.write("bom.fin", bom + GOOD + "\r\n$\r\n" + bom + GOOD)
        status, stdout, _ = run("--json", path)
        self.assertEqual(status, 1)
        lines = json_lines(stdout)
        self.assertEqual([(line["file"], line.get("messageType")) for line in lines],
                         [(path + "#1", "103"), (path + "#2", None), (path + "#3", "103")])
        self.assertTrue(lines[1]["error"].startswith(
            "%s#2: offset %d: " % (path, len(bom + GOOD) + 5)), lines[1]["error"])

    def test_stray_bytes_end_at_the_next_dollar(self):
        # Each run of stray bytes is one refused entry, so the messages after them keep the
        # numbers and offsets of their place.
        path = self.write("stray.fin", GOOD + "$x$yy\r\n$" + GOOD)
        status, stdout, _ = run("--json", path)
        self.assertEqual(status, 1)
        lines = json_lines(stdout)
        self.assertEqual([line["file"] for line in lines], [path + "#%d" % i for i in (1, 2, 3, 4)])
        self.assertEqual([line["error"] for line in lines[1:3]], [
            "%s#2: offset %d: unexpected 'x' between messages" % (path, len(GOOD) + 1),
            "%s#3: offset %d: unexpected 'y' between messages" % (path, len(GOOD) + 3)])
        self.assertEqual(lines[3]["messageType"], "103")


if __name__ == "__main__":
    e2e_support.PROGRAM, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
