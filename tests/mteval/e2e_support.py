"""What the end-to-end tests of mteval share: running it, reading its JSON lines, and the files
a test writes. A test script sets PROGRAM before its tests run."""
import json
import os
import subprocess
import tempfile
import unittest

PROGRAM = None


def run(*arguments, stdin=None, timeout=60):
    """Runs mteval; returns (exit status, stdout bytes, stderr text)."""
    completed = subprocess.run([PROGRAM, *arguments], input=stdin, capture_output=True,
                               timeout=timeout)
    return completed.returncode, completed.stdout, completed.stderr.decode("utf-8", "replace")


def read_terminal(master):
    """Reads what a pseudo-terminal receives until every writer closed it; closes `master`."""
    received = bytearray()
    while True:
        try:
            chunk = os.read(master, 65536)
        except OSError:  # EIO: every writer closed the terminal
            break
        if not chunk:
            break
        received += chunk
    os.close(master)
    return bytes(received)


def screen(received):
    """Returns the lines that a terminal shows after `received`, trailing blanks removed."""
    lines, row, column = [[]], 0, 0
    for char in received:
        if char == "\r":
            column = 0
        elif char == "\n":
            row += 1
            if row == len(lines):
                lines.append([])
        else:
            line = lines[row]
            line.extend(" " * (column + 1 - len(line)))
            line[column] = char
            column += 1
    text = ["".join(line).rstrip() for line in lines]
    while text and not text[-1]:
        text.pop()
    return text


def json_lines(stdout):
    # Strict decoding: every line must be valid UTF-8 and valid JSON.
    return [json.loads(line) for line in stdout.decode("utf-8").splitlines()]


class FileTestCase(unittest.TestCase):
    """A test with a temporary directory of its own for the files it writes."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def path(self, name):
        return os.path.join(self.directory.name, name)

    def write(self, name, content):
        """Writes `content` (bytes, or text whose characters are bytes) to the file `name`."""
        with open(self.path(name), "wb") as out:
            out.write(content.encode("latin-1") if isinstance(content, str) else content)
        return self.path(name)
