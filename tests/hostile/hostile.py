#!/usr/bin/env python3
"""Hostile messages through the host runtime's parser and through mteval.

Writes each hostile input into a work directory (none is kept in the repository), runs every
given program on it under a time limit, measures the peak resident memory of each run, and
checks the outcome: a clear error or a correct answer; never a crash, a sanitizer report, a
hang, more memory than the limit, or a read of a file or a connection that the input names.
Prints a table of the outcomes and exits non-zero on any failure.

Usage: hostile.py --parse-and-evaluate PROGRAM [--mteval PROGRAM] [--work DIR]
                  [--memory-limit-mib N (0: no limit)] [--timeout SECONDS] [CASE...]
"""
import argparse
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

SWIFT = "urn:xmlns:SWIFTMTs"
MIB = 1 << 20
SECRET = b"SECRET-CONTENT-OF-THE-NAMED-FILE"
FIFO_CONTENT = b"FIFO-CONTENT"


def message(trn=b"REF1", extra_tags=b"", io=b"O"):
    """A complete MT 103 in the documented shape, as bytes."""
    header = (b'<sg:ApplicationHeaderInput IOIdentifier="I" ReceiverAddress="BANKDEFFXXXX" '
              b'MessagePriority="N"/>' if io == b"I" else
              b'<sg:ApplicationHeaderOutput IOIdentifier="O" InputTime="1200" '
              b'MessageInputReference="261220BANKBEBBAXXX2222123456" OutputDate="261220" '
              b'OutputTime="1201" MessagePriority="N"/>')
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<sg:SwiftMessage xmlns:sg="urn:xmlns:SWIFTMTs" xmlns:smt="urn:xmlns:SWIFTMTs">\n'
            b'<sg:BasicHeader ApplicationId="F" ServiceId="01" LogicalTerminalAddress='
            b'"BANKBEBBAXXX" SessionNumber="2222" SequenceNumber="123456"/>\n'
            b'<sg:ApplicationHeader MessageType="103">' + header + b'</sg:ApplicationHeader>\n'
            b'<smt:MessageText><smt:tag20 tagValue="' + trn + b'"/>'
            b'<smt:tag32A tagValue="261220EUR1234,56"/>' + extra_tags +
            b'</smt:MessageText>\n</sg:SwiftMessage>\n')


class Work:
    """The work directory and what the entity cases watch: a named file, a named pipe whose
    content is gone if anyone reads it, and a listening socket that counts connections."""

    def __init__(self, directory):
        self.directory = directory
        shutil.rmtree(directory, ignore_errors=True)
        os.makedirs(directory)
        self.secret = self.path("secret.txt")
        with open(self.secret, "wb") as out:
            out.write(SECRET)
        self.fifo = self.path("secret.fifo")
        os.mkfifo(self.fifo)
        self.pipe = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        os.write(self.pipe, FIFO_CONTENT)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.listener.setblocking(False)
        self.port = self.listener.getsockname()[1]

    def path(self, name):
        return os.path.join(self.directory, name)

    def write(self, name, content):
        with open(self.path(name), "wb") as out:
            out.write(content)
        return self.path(name)

    def files_untouched(self):
        """Returns what was read of the named pipe or connected to, or None."""
        try:
            connection, _ = self.listener.accept()
            connection.close()
            return "a connection to the port the input names"
        except BlockingIOError:
            pass
        try:
            left = os.read(self.pipe, 100)
        except BlockingIOError:
            left = b""
        if left != FIFO_CONTENT:
            return "the named pipe was read"
        os.write(self.pipe, left)
        return None


# The generators: each writes its input into the work directory and returns the path.
def malformed(work):
    return work.write("malformed.xml", message().replace(b"</smt:MessageText>",
                                                         b"</smt:MessageTxt>"))


def truncated(work):
    whole = message()
    return work.write("truncated.xml", whole[:len(whole) // 2])


def empty(work):
    return work.write("empty.xml", b"")


def binary(work):
    return work.write("binary.bin", random.Random(6).randbytes(64 * 1024))


def invalid_utf8(work):
    # A stray byte, a truncated sequence, an overlong "/" and an encoded surrogate.
    return work.write("invalid-utf8.xml", message(trn=b"REF\xff\xc3(\xc0\xaf\xed\xa0\x80"))


def external_entity_file(work):
    entities = "".join(f'<!ENTITY f{i} SYSTEM "file://{target}">'
                       for i, target in enumerate((work.secret, work.fifo)))
    doctype = f'<!DOCTYPE sg:SwiftMessage [{entities}]>'.encode()
    return work.write("external-entity-file.xml", message(trn=b"&f0;&f1;").replace(
        b"?>\n", b"?>\n" + doctype + b"\n", 1))


def external_entity_network(work):
    url = f"http://127.0.0.1:{work.port}/entity".encode()
    doctype = (b'<!DOCTYPE sg:SwiftMessage SYSTEM "' + url + b'.dtd" [<!ENTITY n SYSTEM "' +
               url + b'">]>')
    return work.write("external-entity-network.xml", message(trn=b"&n;").replace(
        b"?>\n", b"?>\n" + doctype + b"\n", 1))


def entity_expansion(work):
    # Ten levels of ten references: 10^10 copies of "lol" if expanded.
    entities = b'<!ENTITY e0 "lol">' + b"".join(
        b'<!ENTITY e%d "%s">' % (i, b"&e%d;" % (i - 1) * 10) for i in range(1, 11))
    doctype = b"<!DOCTYPE sg:SwiftMessage [" + entities + b"]>"
    return work.write("entity-expansion.xml", message(trn=b"&e10;").replace(
        b"?>\n", b"?>\n" + doctype + b"\n", 1))


def reencoded(generate, codec):
    """The input of `generate` in `codec` after its byte order mark, its declaration saying so:
    the parser reads it as it reads UTF-8, and refuses it for the same reason."""
    def generator(work):
        path = generate(work)
        with open(path, "rb") as source:
            text = source.read().decode("utf-8").replace('encoding="UTF-8"',
                                                         'encoding="%s"' % codec.upper(), 1)
        name = os.path.basename(path).replace(".xml", "-%s.xml" % codec)
        return work.write(name, text.encode(codec))
    return generator


def nested(work):
    depth = 1_000_000
    return work.write("nested-1000000.xml", message(extra_tags=b"<a>" * depth + b"</a>" * depth))


def big_attribute(work):
    # Written piece by piece: the checker itself stays small.
    before, after = message(trn=b"@").split(b"@")
    path = work.path("attribute-100mb.xml")
    with open(path, "wb") as out:
        out.write(before)
        for _ in range(100):
            out.write(b"R" * (1000 * 1000))
        out.write(after)
    return path


def siblings(work):
    tags = b"".join(b'<smt:tag72 tagValue="/INS/%d"/>' % i for i in range(100_000))
    return work.write("siblings-100000.xml", message(extra_tags=tags))


# The largest documents the parser accepts, next to the limits: what they cost bounds what any
# accepted document costs.
def largest_attribute(work):
    return work.write("largest-attribute.xml", message(trn=b"R" * (8 * MIB - 1024)))


def deepest_nesting(work):
    # Root and message text are levels 1 and 2: 254 more reach the limit of 256 levels, through
    # which the DOM, its XPath view, the XPath walks and the serialisation all recurse.
    return work.write("deepest-nesting.xml", message(extra_tags=b"<a>" * 254 + b"</a>" * 254))


def most_elements(work):
    return work.write("most-elements.xml", message(extra_tags=b"<a/>" * 499_000))


def too_many_elements(work):
    return work.write("too-many-elements.xml", message(extra_tags=b"<a/>" * 500_001))


# Names and namespaces that the document pools, each new one after a search through those
# before it: without a bound, the time grows with the square of their number.
def own_prefixes(work):
    tags = b"".join(b'<p%d:e xmlns:p%d="urn:n"/>' % (i, i) for i in range(249_990))
    return work.write("own-prefixes-249990.xml", message(extra_tags=tags))


def default_namespaces(work):
    tags = b"".join(b'<e xmlns="urn:n%d"/>' % i for i in range(200_000))
    return work.write("default-uris-200000.xml", message(extra_tags=tags))


def distinct_names(work):
    tags = b"".join(b"<smt:tag%d/>" % i for i in range(200_000))
    return work.write("distinct-names-200000.xml", message(extra_tags=tags))


def repeated_declaration(work):
    # One declaration made again on every element costs nothing more.
    tags = b'<smt:tag72 xmlns:smt="urn:xmlns:SWIFTMTs" tagValue="/INS/"/>' * 100_000
    return work.write("same-declaration-100000.xml", message(extra_tags=tags))


# Every kind of node costs memory, and so does every attribute that a tag holds before the
# element is built: each input fills the size limit with the cheapest node of its kind.
def filled_with(piece, count):
    def generate(work):
        return work.write("filled.xml", message(extra_tags=piece * count))
    return generate


def many_attributes(work):
    attributes = b"".join(b' a%d=""' % i for i in range(630_000))
    return work.write("attributes-630000.xml", message(extra_tags=b"<a" + attributes + b"/>"))


def refused(reason=None):
    """The input is refused with a clear error (naming `reason` when given)."""
    def check(program, status, stdout, stderr, path):
        if program == "parse_and_evaluate":
            if status != 1 or not stdout.startswith(b"refused: " + path.encode()):
                return f"expected a refusal, got status {status}: {stdout[:200]!r}"
            error = stdout.decode("utf-8", "replace")
        else:
            lines = [json.loads(text) for text in stdout.decode("utf-8").splitlines()]
            if status != 1 or stderr or len(lines) != 1 or list(lines[0]) != ["file", "error"]:
                return f"expected one error, got status {status}: {stdout[:200]!r} {stderr!r}"
            error = lines[0]["error"]
        if reason is not None and reason not in error:
            return f"expected the reason {reason!r}: {error[:200]!r}"
        if SECRET.decode() in error or FIFO_CONTENT.decode() in error:
            return "the error shows what the named file holds"
        return None
    return check


def answered(trn_length):
    """The input is evaluated and its TRN (field 5, the business aggregation id) read whole."""
    def check(program, status, stdout, stderr, path):
        if status != 0:
            return f"expected an answer, got status {status}: {(stdout + stderr.encode())[:200]!r}"
        if program == "parse_and_evaluate":
            expected = f"message type 103, TRN of {trn_length} bytes"
            if expected.encode() not in stdout:
                return f"expected {expected!r}: {stdout[:200]!r}"
            return None
        [line] = [json.loads(text) for text in stdout.decode("utf-8").splitlines()]
        if line.get("messageType") != "103":
            return f"message type {line.get('messageType')!r}"
        if len(line["businessAggregationCode"]["id"]) != trn_length:
            return f"TRN of {len(line['businessAggregationCode']['id'])} bytes"
        return None
    return check


DOCTYPE_REFUSED = "DOCTYPE is not allowed"
CASES = [
    ("malformed", malformed, refused()),
    ("truncated", truncated, refused()),
    ("empty", empty, refused()),
    ("binary", binary, refused()),
    ("invalid-utf8", invalid_utf8, refused()),
    ("external-entity-file", external_entity_file, refused(DOCTYPE_REFUSED)),
    ("external-entity-network", external_entity_network, refused(DOCTYPE_REFUSED)),
    ("entity-expansion", entity_expansion, refused(DOCTYPE_REFUSED)),
    ("external-entity-file-utf-16", reencoded(external_entity_file, "utf-16"),
     refused(DOCTYPE_REFUSED)),
    ("entity-expansion-utf-32", reencoded(entity_expansion, "utf-32"), refused(DOCTYPE_REFUSED)),
    ("nested-1000000", nested, refused("elements nested deeper than 256 levels")),
    ("attribute-100mb", big_attribute, refused("larger than 8388608 bytes")),
    ("siblings-100000", siblings, answered(4)),
    ("deepest-nesting", deepest_nesting, answered(4)),
    ("largest-attribute", largest_attribute, answered(8 * MIB - 1024)),
    ("most-elements", most_elements, answered(4)),
    ("too-many-elements", too_many_elements,
     refused("more than 500000 nodes")),
    ("own-prefixes-249990", own_prefixes, refused("more than 256 distinct namespace declarations")),
    ("default-uris-200000", default_namespaces,
     refused("more than 256 distinct namespace declarations")),
    ("distinct-names-200000", distinct_names,
     refused("more than 4096 distinct element and attribute names")),
    ("same-declaration-100000", repeated_declaration, answered(4)),
    ("attributes-630000", many_attributes,
     refused("an element with more than 256 attributes")),
    ("pis-1600000", filled_with(b"<?a?>", 1_600_000), refused("more than 500000")),
    ("comments-1190000", filled_with(b"<!---->", 1_190_000), refused("more than 500000")),
    ("cdata-690000", filled_with(b"<![CDATA[]]>", 690_000), refused("more than 500000")),
    ("texts-1600000", filled_with(b"x<a/>", 1_600_000), refused("more than 500000")),
    ("references-1600000", filled_with(b"&#65;", 1_600_000), answered(4)),
    ("same-attribute-1670000", filled_with(b'<a' + b' a=""' * 1_670_000 + b'/>', 1),
     refused("an element with more than 256 attributes")),
]

SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:")


def run(command, work, name, timeout):
    """Runs `command` under /usr/bin/time; returns (status or None on a hang, stdout, stderr,
    peak RSS in MiB, seconds). Output goes through files, so that a large answer costs the
    checker nothing."""
    out_path, err_path, rss_path = (work.path(name + suffix) for suffix in (".out", ".err", ".rss"))
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        started = time.monotonic()
        process = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", rss_path, *command],
                                   stdout=out, stderr=err, start_new_session=True)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
            status = None
        seconds = time.monotonic() - started
    with open(out_path, "rb") as out, open(err_path, "rb") as err:
        stdout, stderr = out.read(), err.read().decode("utf-8", "replace")
    rss = 0.0
    if status is not None:
        with open(rss_path) as report:
            # GNU time reports a signal on a line of its own before the figure.
            lines = report.read().split()
            rss = int(lines[-1]) / 1024
            if "signal" in lines:
                status = -int(lines[lines.index("signal") + 1])
    for path in (out_path, err_path, rss_path):
        if os.path.exists(path):
            os.remove(path)
    return status, stdout, stderr, rss, seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--parse-and-evaluate", required=True)
    parser.add_argument("--mteval")
    parser.add_argument("--work", default="hostile-work")
    parser.add_argument("--memory-limit-mib", type=float, default=1024)
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("cases", nargs="*")
    options = parser.parse_args()

    programs = [("parse_and_evaluate", [options.parse_and_evaluate])]
    if options.mteval:
        programs.append(("mteval", [options.mteval, "--json"]))
    work = Work(options.work)
    failures = []
    print(f"{'input':<24} {'program':<19} {'peak RSS':>10} {'time':>7}  outcome")
    for name, generate, check in CASES:
        if options.cases and name not in options.cases:
            continue
        path = generate(work)
        for program, command in programs:
            status, stdout, stderr, rss, seconds = run(command + [path], work, name,
                                                       options.timeout)
            if status is None:
                problem = f"no answer within {options.timeout:.0f} s"
            elif status < 0:
                problem = f"killed by signal {-status}"
            elif SANITIZER_REPORT.search(stderr):
                problem = "sanitizer report: " + SANITIZER_REPORT.search(stderr).group(0)
            elif options.memory_limit_mib and rss > options.memory_limit_mib:
                problem = f"peak RSS over {options.memory_limit_mib:.0f} MiB"
            else:
                problem = check(program, status, stdout, stderr, path) or work.files_untouched()
            if program == "parse_and_evaluate":
                outcome = stdout.decode("utf-8", "replace").strip()
            else:
                error = re.search(rb'"error": ?"((?:[^"\\]|\\.)*)"', stdout)
                outcome = (stderr.strip() or
                           (f"exit {status}: " + error.group(1).decode("utf-8", "replace")
                            if error else f"exit {status}, {len(stdout)} bytes of JSON"))
            outcome = re.sub(re.escape(work.directory) + "/", "", outcome)
            if len(outcome) > 110:
                outcome = outcome[:107] + "..."
            print(f"{name:<24} {program:<19} {rss:>6.0f} MiB {seconds:>6.2f}s  "
                  f"{'FAILED: ' + problem + ' | ' if problem else ''}{outcome}", flush=True)
            if problem:
                failures.append(f"{name} through {program}: {problem}")
        os.remove(path)
    for failure in failures:
        print("error: " + failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
