#!/usr/bin/env python3
"""End-to-end tests of the built mteval: the examples, hostile inputs, options and threads.

Usage: mteval_e2e.py MTEVAL EXAMPLES_DIR
"""
import os
import re
import resource
import stat
import subprocess
import sys
import tempfile
import threading
import unittest

import e2e_support
from e2e_support import FileTestCase, json_lines, run

EXAMPLES = None

SWIFT = "urn:xmlns:SWIFTMTs"
SEQUENCE_ACK = {
    "kind": "SequenceAcknowledgement",
    "ranges": [[0, 1]],
    "xml": '<wsrm:SequenceAcknowledgement xmlns:wsrm="http://docs.oasis-open.org/ws-rx/wsrm/200702">'
           '<wsrm:AcknowledgementRange Lower="0" Upper="1"/></wsrm:SequenceAcknowledgement>',
}
CLAIMED_KEYS = ["file", "namespace", "claimed", "messageType", "isAck", "isNack", "isReply",
                "delayReply", "overrideFeedback", "isBatch", "updateRelatedMessages",
                "aggregationCode", "businessAggregationCode", "sequenceResponse", "otherAnswers"]
# An error names the input, the line and the column: "name:line:column: reason".
XML_ERROR = re.compile(r"^(?P<name>.+):(?P<line>\d+):(?P<column>\d+): \S")


def example(name):
    return os.path.join(EXAMPLES, name)


def code(token, id, fields=None, conditions=None):
    return {"token": token, "id": id, "fields": fields or {}, "conditions": conditions or {}}


class ExampleTest(unittest.TestCase):
    def answer(self, name, *options):
        """The JSON line of one example, less its otherAnswers (test_other_answers_...)."""
        status, stdout, stderr = run("--json", *options, example(name))
        self.assertEqual((status, stderr), (0, ""))
        lines = json_lines(stdout)
        self.assertEqual(len(lines), 1)
        lines[0].pop("otherAnswers", None)
        return lines[0]

    def test_other_answers_read_alike_in_json_and_in_the_report(self):
        yes_no = {True: "yes", False: "no"}
        names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith((".xml", ".fin")))
        for name in names:
            with self.subTest(name=name):
                status, stdout, _ = run("--json", example(name))
                self.assertEqual(status, 0)
                other = [line.get("otherAnswers") for line in json_lines(stdout)]
                status, stdout, _ = run(example(name))
                report = [line for line in stdout.decode().splitlines()]
                shown = [report[i] + "\n" + report[i + 1] for i, line in enumerate(report)
                         if line.startswith("  other answers ")]
                expected = []
                for answers in filter(None, other):
                    params = ", ".join(f'{n} = "{v}"' for n, v in answers["addParams"])
                    expected.append(
                        f"  other answers      iso {yes_no[answers['isIso']]}, original incoming "
                        f"{yes_no[answers['isOriginalIncomingMessage']]}, DD "
                        f"{yes_no[answers['isDD']]}, ID {yes_no[answers['isID']]}, reactivation "
                        f"{yes_no[answers['checkReactivation']]}\n"
                        f"                     issuer \"{answers['issuer']}\", feedback id "
                        f"\"{answers['overrideFeedbackId']}\", provider "
                        f"{answers['overrideFeedbackProvider']}, add params {params or 'none'}")
                self.assertEqual(shown, expected)

    def test_every_example_has_a_readable_report_and_a_json_line(self):
        names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".xml"))
        self.assertEqual(len(names), 8)
        paths = [example(n) for n in names]
        status, stdout, stderr = run(*paths)
        self.assertEqual((status, stderr), (0, ""))
        report = stdout.decode("utf-8")
        blocks = report.split("\n\n")
        self.assertEqual([b.splitlines()[0] for b in blocks], paths)
        for block in blocks:
            for line in block.splitlines()[1:]:
                # Labels indented in a column of their own, every value starting at column 21.
                self.assertRegex(line, r"^  .{17}  \S")

        status, stdout, _ = run("--json", *paths)
        self.assertEqual(status, 0)
        lines = json_lines(stdout)
        self.assertEqual([line["file"] for line in lines], paths)
        for line in lines:
            if line["claimed"]:
                self.assertEqual(list(line), CLAIMED_KEYS)
            else:
                self.assertEqual(list(line), ["file", "namespace", "claimed"])

    def test_fin_acknowledgement_matched_by_its_input_reference(self):
        self.assertEqual(self.answer("mt012-fin-ack.xml"), {
            "file": example("mt012-fin-ack.xml"), "namespace": SWIFT, "claimed": True,
            "messageType": "012", "isAck": True, "isNack": False, "isReply": True,
            "delayReply": True, "overrideFeedback": "ACK", "isBatch": False,
            "updateRelatedMessages": False,
            "aggregationCode": code("MIR", "ORVABEBBAXXX4107000298", {"TFDCODE": "ACK"},
                                    {"TFDCODE IS NULL": ""}),
            "businessAggregationCode": code("TRN", ""),
            "sequenceResponse": SEQUENCE_ACK})

    def test_network_nack_matched_by_reference_and_issuer(self):
        self.assertEqual(self.answer("mt103-network-nack.xml", "--swift-method", "trn",
                                     "--feedback-id", "AMQ-7731"), {
            "file": example("mt103-network-nack.xml"), "namespace": SWIFT, "claimed": True,
            "messageType": "103", "isAck": False, "isNack": True, "isReply": True,
            "delayReply": False, "overrideFeedback": "", "isBatch": False,
            "updateRelatedMessages": False,
            "aggregationCode": code("TRN", "ORV2612210043",
                                    {"MIR": "F21ORVABEBBAXXX4107000299", "SWIFTCODE": "T27"},
                                    {"ISSUER": "ORVABEBB", "SWIFTCODE IS NULL": ""}),
            "businessAggregationCode": code("TRN", "ORV2612210043"),
            "sequenceResponse": SEQUENCE_ACK})

    def test_batch_reply_with_zero_amount_refuses_the_batch(self):
        self.assertEqual(self.answer("rpn-batch-reply-zero.xml"), {
            "file": example("rpn-batch-reply-zero.xml"), "namespace": SWIFT, "claimed": True,
            "messageType": "RPN", "isAck": False, "isNack": False, "isReply": False,
            "delayReply": False, "overrideFeedback": "MSG", "isBatch": False,
            "updateRelatedMessages": True,
            "aggregationCode": code("MQID", "", {"SAACODE": ""}),
            "businessAggregationCode": code("TRN", "CLR261221577", {"TFDCODE": "REFUSE"},
                                            {"BATCHID": "ORVBATCH26122103"}),
            "sequenceResponse": None})

    def test_document_of_another_namespace_is_not_claimed(self):
        self.assertEqual(self.answer("other-namespace.xml"), {
            "file": example("other-namespace.xml"),
            "namespace": "urn:iso:std:iso:20022:tech:xsd:pacs.008.001.08", "claimed": False})

    def test_options_reach_the_host(self):
        # (example, options, expected aggregationCode or businessAggregationCode)
        cases = [
            ("mt019-fin-abort.xml", ["--tfd-method", "correlid", "--feedback-id", "Q-19"],
             "aggregationCode", code("FTPID", "Q-19", {"TFDCODE": "11"})),
            ("mt012-fin-ack.xml", ["--tfd-method", "mqid", "--feedback-id", "Q-12"],
             "aggregationCode", code("MQID", "Q-12", {"TFDCODE": "ACK"})),
            ("mt103-network-ack.xml", ["--swift-method=correlid", "--feedback-id=Q-3"],
             "aggregationCode",
             code("FTPID", "Q-3", {"MIR": "F21ORVABEBBAXXX4107000298", "SWIFTCODE": "0"})),
            ("mt103-network-ack.xml", ["--feedback-token", "FTPID", "--feedback-id", "Q-4"],
             "aggregationCode", code("", "")),
            ("mt103-delivered.xml",
             ["--saa-method", "trn", "--feedback-id", "Q-7", "--feedback-field", "MQCODE=9",
              "--feedback-field", "MQCODE=2"],
             "aggregationCode", code("TRN", "ZP2612214417", {"MQID": "Q-7", "SAACODE": "2"})),
            ("mt103-delivered.xml", ["--feedback-field", "MQCODE=0", "--feedback-id", "Q-8"],
             "aggregationCode", code("MQID", "Q-8")),
            ("rpn-batch-reply-amount.xml", [], "businessAggregationCode",
             code("TRN", "CLR261221581", {"SWIFTCODE": "REFUSE"},
                  {"BATCHID": "ORVBATCH26122104"})),
        ]
        for name, options, key, expected in cases:
            with self.subTest(example=name, options=options):
                self.assertEqual(self.answer(name, *options)[key], expected)

    def test_standard_input(self):
        with open(example("mt019-fin-abort.xml"), "rb") as message:
            status, stdout, _ = run("--json", "-", stdin=message.read())
        self.assertEqual(status, 0)
        line = json_lines(stdout)[0]
        self.assertEqual((line["file"], line["messageType"], line["overrideFeedback"]),
                         ("-", "019", "11"))


class ExactValueTest(FileTestCase):
    """Values that decide an answer only when they are exactly what the message format says."""

    def answer_for(self, name, old, new, *options):
        with open(example(name), encoding="utf-8") as original:
            text = original.read()
        self.assertIn(old, text)
        path = self.write("changed.xml", text.replace(old, new).encode())
        status, stdout, stderr = run("--json", *options, path)
        self.assertEqual((status, stderr), (0, ""))
        [line] = json_lines(stdout)
        return line

    def test_tag_451_is_read_only_for_the_input_identifier_i(self):
        # A sent message ("I") is matched by its network acknowledgement (tag 451); any other
        # identifier, a lower-case "i" too, by the acknowledgement of the interface.
        cases = [("I", {"MIR": "F21ORVABEBBAXXX4107000298", "SWIFTCODE": "0"}),
                 ("i", {"SAACODE": ""}), ("I ", {"SAACODE": ""}), ("", {"SAACODE": ""})]
        for identifier, fields in cases:
            with self.subTest(identifier=identifier):
                line = self.answer_for("mt103-network-ack.xml", 'IOIdentifier="I"',
                                       'IOIdentifier="%s"' % identifier, "--feedback-id", "Q-1")
                self.assertEqual(line["aggregationCode"], code("MQID", "Q-1", fields))

    def test_tag_20c_gives_the_trn_only_from_a_value_that_begins_with_seme(self):
        cases = [(":SEME//SEC1", "SEC1"), (":PREV//OLD:SEME//SEC1", ""), (" :SEME//SEC1", ""),
                 (":seme//SEC1", "")]
        for value, trn in cases:
            with self.subTest(value=value):
                tags = '<smt:tag20C tagValue="%s"/><smt:tag20C tagValue=":RELA//R3"/>' % value
                line = self.answer_for("mt103-delivered.xml",
                                       '<smt:tag20 tagValue="ZP2612214417"/>', tags)
                self.assertEqual(line["businessAggregationCode"]["id"], trn)


class HostileInputTest(FileTestCase):
    def assert_refused(self, path, reason=None):
        for mode in ([], ["--json"]):
            status, stdout, stderr = run(*mode, path, timeout=30)
            self.assertEqual(status, 1, f"{path} {mode}: {stderr}")
            if mode:
                [line] = json_lines(stdout)
                self.assertEqual(list(line), ["file", "error"])
                self.assertEqual(stderr, "")
                error = line["error"]
            else:
                # The reason, on one line of its own: nothing else (no crash report either).
                self.assertEqual(stdout, b"")
                self.assertRegex(stderr, r"^mteval: [^\n]+\n$")
                error = stderr[len("mteval: "):-1]
            if reason is not None:
                self.assertIn(reason, error)
        return error

    def assert_xml_error(self, path, reason=None):
        error = self.assert_refused(path, reason)
        match = XML_ERROR.match(error)
        self.assertIsNotNone(match, error)
        self.assertEqual(match.group("name"), path)
        self.assertGreaterEqual(int(match.group("line")), 1)
        self.assertGreaterEqual(int(match.group("column")), 1)
        return error

    def test_malformed_empty_and_binary_files(self):
        self.assertIn(":3:", self.assert_xml_error(
            self.write("malformed.xml", b"<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'>\n"
                                        b"  <sg:BasicHeader>\n  </sg:ApplicationHeader>\n")))
        self.assert_refused(self.write("empty.xml", b""), "neither XML nor FIN: the input is empty")
        self.assert_refused(self.write("binary.xml", bytes(range(256)) * 4),
                            'neither XML nor FIN: at offset 0 it holds "\\x00\\x01\\x02')
        self.assert_xml_error(self.write("truncated.xml", b"<a xmlns='urn:xmlns:SWIFTMTs'><b x='"))

    def test_utf16_and_utf32_without_a_byte_order_mark_are_named_so(self):
        document = "<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'/>"
        for encoding in ("utf-16-le", "utf-16-be", "utf-32-le", "utf-32-be"):
            with self.subTest(encoding=encoding):
                form = encoding[:6].upper()
                path = self.write("unmarked.xml", document.encode(encoding))
                self.assertTrue(self.assert_xml_error(path).endswith(
                    ":1:1: the bytes look like %s without a byte order mark: a document in "
                    "%s must begin with one, or with an XML declaration" % (form, form)))
                marked = self.write("marked.xml", ("\ufeff" + document).encode(encoding))
                status, _, stderr = run("--json", marked)
                self.assertEqual((status, stderr), (0, ""))

    def test_doctype_naming_a_file_is_refused_and_the_file_not_read(self):
        secret = self.write("secret.txt", b"TOP-SECRET-CONTENT")
        fifo = self.path("secret.fifo")
        os.mkfifo(fifo)
        # Holding both ends: if mteval opened the pipe and read, the bytes written here are gone.
        pipe = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
        self.addCleanup(os.close, pipe)
        os.write(pipe, b"FIFO-CONTENT")
        for target in (secret, fifo):
            for doctype in (f'<!DOCTYPE m [<!ENTITY x SYSTEM "file://{target}">]>',
                            f'<!DOCTYPE m SYSTEM "{target}">'):
                with self.subTest(doctype=doctype):
                    document = self.write("entity.xml", (
                        f'<?xml version="1.0"?>\n{doctype}\n'
                        f'<m xmlns="{SWIFT}"><t v="&x;"/></m>').encode())
                    error = self.assert_xml_error(document, "DOCTYPE is not allowed")
                    self.assertNotIn("CONTENT", error)
        self.assertEqual(os.read(pipe, 100), b"FIFO-CONTENT")

    def test_a_named_pipe_is_opened_once_and_read_whole(self):
        # A writer that opens the pipe once: were it opened again, what it sent would be lost
        # with the first reader, and the second would wait for a writer for ever.
        with open(example("bulk.fin"), "rb") as bulk:
            fin = bulk.read()
        expected = {}
        for option in ("--json", "--to-xml"):
            status, stdout, stderr = run(option, example("bulk.fin"))
            self.assertEqual((status, stderr), (0, ""))
            expected[option] = stdout.replace(example("bulk.fin").encode(), b"PIPE")
        for option in ("--json", "--to-xml"):
            with self.subTest(option=option):
                fifo = self.path(f"messages{option}.fifo")
                os.mkfifo(fifo)
                writer = threading.Thread(target=self.feed, args=(fifo, fin), daemon=True)
                writer.start()
                status, stdout, stderr = run(option, fifo, timeout=30)
                writer.join(30)
                self.assertEqual((status, stderr), (0, ""))
                self.assertEqual(stdout.replace(fifo.encode(), b"PIPE"), expected[option])

    def test_inputs_waiting_their_turn_hold_no_descriptor(self):
        # More inputs larger than a thread reads at once than the process may hold open: each is
        # opened when its turn comes, not held from the start.
        with open(example("bulk.fin"), "rb") as bulk:
            fin = (bulk.read() + b"\n") * 8
        self.assertGreater(len(fin), 8 * 1024)
        inputs = [self.write(f"bulk{i}.fin", fin) for i in range(600)]
        completed = subprocess.run(
            [e2e_support.PROGRAM, "--json", "--jobs", "8", *inputs], capture_output=True,
            timeout=120, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (128, 128)))
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        lines = json_lines(completed.stdout)
        self.assertEqual(len(lines), 600 * 32)
        self.assertEqual(lines[-1]["file"], inputs[-1] + "#32")

    @staticmethod
    def feed(fifo, data):
        try:
            with open(fifo, "wb") as pipe:
                pipe.write(data)
        except BrokenPipeError:
            pass

    def test_entity_expansion_bomb_is_refused(self):
        entities = ['<!ENTITY e0 "ha">'] + [
            f'<!ENTITY e{i} "{("&e%d;" % (i - 1)) * 10}">' for i in range(1, 10)]
        document = self.write("bomb.xml", (
            f'<!DOCTYPE m [{"".join(entities)}]><m xmlns="{SWIFT}">&e9;</m>').encode())
        self.assert_xml_error(document, "DOCTYPE is not allowed")

    def test_unreadable_inputs(self):
        self.assert_refused(self.path("missing.xml"), "cannot open")
        self.assert_refused(self.directory.name, "is a directory")

    def test_other_files_are_still_processed_in_order(self):
        bad = self.write("bad.xml", b"<a>")
        good = example("mt012-fin-ack.xml")
        status, stdout, stderr = run("--json", good, bad, good)
        self.assertEqual(status, 1)
        lines = json_lines(stdout)
        self.assertEqual([line["file"] for line in lines], [good, bad, good])
        self.assertEqual(lines[0], lines[2])
        self.assertIn("error", lines[1])
        status, stdout, stderr = run(good, bad, good)
        self.assertEqual(status, 1)
        self.assertEqual(stdout.decode().count("message type       \"012\""), 2)
        self.assertEqual(stderr.count("mteval: "), 1)

    def test_json_stays_valid_utf8_and_gives_every_name_back(self):
        with open(example("mt012-fin-ack.xml"), "rb") as message:
            content = message.read()
        name = os.path.join(os.fsencode(self.directory.name), b"bad-\xff\xfe-name.xml")
        with open(name, "wb") as out:
            out.write(content)
        missing = os.path.join(os.fsencode(self.directory.name), b"missing-\xc3.xml")
        completed = subprocess.run([os.fsencode(e2e_support.PROGRAM), b"--json", name, missing],
                                   capture_output=True, timeout=30)
        self.assertEqual(completed.returncode, 1)
        # Valid UTF-8 and JSON, and each name's bytes come back exactly (\udcNN for a byte).
        ok, error = json_lines(completed.stdout)
        self.assertEqual(os.fsencode(ok["file"]), name)
        self.assertEqual(ok["messageType"], "012")
        self.assertEqual(os.fsencode(error["file"]), missing)
        self.assertTrue(os.fsencode(error["error"]).startswith(missing + b": "))


class OptionsTest(unittest.TestCase):
    def test_bad_options_exit_2_with_the_error_and_where_help_is(self):
        good = example("mt012-fin-ack.xml")
        cases = [["--bogus", good], ["-x", good], [], ["--json"], ["--plugin"],
                 ["--tfd-method", "trn", good], ["--swift-method", "mir", good],
                 ["--saa-method", "MQID", good], ["--jobs", "0", good], ["--jobs", "x", good],
                 ["--jobs", "-1", good], ["--jobs=99999", good], ["--json=yes", good],
                 ["--feedback-field", "MQCODE", good], ["--feedback-field", "=0", good],
                 ["-", good, "-"], ["--jobs", "4", "--to-xml", "-", "-"],
                 ["--json", "--to-xml", good], ["-hx", good]]
        for arguments in cases:
            with self.subTest(arguments=arguments):
                status, stdout, stderr = run(*arguments)
                self.assertEqual(status, 2)
                self.assertEqual(stdout, b"")
                # GNU style: the error on one line, then where the usage is, and no more.
                self.assertRegex(stderr, r"^mteval: [^\n]+\nTry 'mteval --help'\.\n$")

    def test_setup_failures_exit_2(self):
        good = example("mt012-fin-ack.xml")
        status, _, stderr = run("--plugin", "/nonexistent/libplugin.so", good)
        self.assertEqual(status, 2)
        self.assertIn("cannot load plugin /nonexistent/libplugin.so", stderr)
        status, _, stderr = run("--log", "/nonexistent/dir/log", good)
        self.assertEqual(status, 2)
        self.assertIn("cannot open log file", stderr)

    def test_help_and_version(self):
        for command in ([], ["replay"], ["status"], ["serve"]):
            for option in ("--help", "-h"):
                with self.subTest(command=command, option=option):
                    status, stdout, stderr = run(*command, option)
                    self.assertEqual((status, stderr), (0, ""))
                    self.assertTrue(stdout.decode().startswith(
                        "usage: mteval " + "".join(c + " " for c in command)))
        help_text = run("--help")[1].decode()
        self.assertIn("--feedback-field NAME=VALUE", help_text)
        self.assertIn("mteval status --store DB [--json] [--history MQID]", help_text)
        for arguments in (["--version"], ["-V"], ["replay", "--version"], ["replay", "-V"]):
            with self.subTest(arguments=arguments):
                status, stdout, stderr = run(*arguments)
                self.assertEqual((status, stderr), (0, ""))
                self.assertRegex(stdout.decode(),
                                 r"^mteval \d+\.\d+\.\d+\nplugin ZadedAre 0\.1 \([^)]+\)\n$")

    def test_a_version_without_its_plugin_is_an_error(self):
        for arguments in (["--version"], ["replay", "--version"]):
            with self.subTest(arguments=arguments):
                status, stdout, stderr = run(*arguments, "--plugin", "/nonexistent")
                self.assertEqual(status, 2)
                self.assertRegex(stdout.decode(), r"^mteval \d+\.\d+\.\d+\n$")
                self.assertTrue(stderr.startswith("mteval: cannot load plugin /nonexistent"),
                                stderr)

    def test_log_lines_go_where_asked_and_nowhere_by_default(self):
        good = example("mt012-fin-ack.xml")
        status, _, stderr = run(good)
        self.assertEqual((status, stderr), (0, ""))
        status, _, stderr = run("--log", "-", good)
        self.assertEqual(status, 0)
        self.assertIn("] - ", stderr)
        self.assertIn(" : Message MIR is [ORVABEBBAXXX4107000298]\n", stderr)


class JobsTest(unittest.TestCase):
    def test_threads_give_the_same_output_in_input_order(self):
        with tempfile.TemporaryDirectory() as directory:
            broken = os.path.join(directory, "broken.xml")
            with open(broken, "wb") as out:
                out.write(b"<sg:SwiftMessage xmlns:sg='urn:xmlns:SWIFTMTs'>")
            names = sorted(n for n in os.listdir(EXAMPLES) if n.endswith(".xml"))
            files = [example(n) for n in names] * 6 + [broken]
            log = os.path.join(directory, "log")
            outputs = {}
            for jobs in ("1", "4"):
                for mode in ([], ["--json"]):
                    outputs[jobs, tuple(mode)] = run("--jobs", jobs, *mode, *files)
                status, _, _ = run("--jobs", jobs, "--log", log, *files)
                with open(log) as lines:
                    outputs[jobs, "log"] = sorted(lines)
            for mode in ((), ("--json",), "log"):
                self.assertEqual(outputs["1", mode], outputs["4", mode])
            self.assertEqual(outputs["1", ()][0], 1)
            # Lines of concurrent evaluators arrive whole.
            for line in outputs["4", "log"]:
                self.assertRegex(line, r"^(DEBUG|TRACE) \[[^\]]+\] - \d+ : [^\n]*\n$")


if __name__ == "__main__":
    e2e_support.PROGRAM, EXAMPLES = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
