"""What the tests of the live view share: the example day in a directory of a test's own, an
`mteval replay --follow` whose JSON events are read as they come, and waiting for a condition.
A test script sets MTEVAL and EXAMPLES before its tests run."""
import json
import os
import queue
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

MTEVAL = None
EXAMPLES = None


def day_lines():
    """The example day's journal lines, with their line breaks."""
    with open(os.path.join(EXAMPLES, "traffic", "day.jsonl")) as journal:
        return journal.readlines()


def wait_for(condition, timeout=60, what="the condition"):
    """Calls `condition` until it returns a true value, which it returns; fails after
    `timeout` seconds: generous, for a loaded machine and the sanitizer build."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for %s" % what)
        time.sleep(0.05)


def run(*arguments, timeout=120):
    completed = subprocess.run([MTEVAL, *arguments], capture_output=True, timeout=timeout)
    return (completed.returncode, completed.stdout.decode("utf-8"),
            completed.stderr.decode("utf-8", "replace"))


class Follower:
    """`mteval replay --follow --json` on a journal; its events and notices are collected as
    they come."""

    def __init__(self, store, journal, *options):
        self.process = subprocess.Popen(
            [MTEVAL, "replay", "--follow", "--json", "--store", store, *options, journal],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self._events = queue.Queue()
        self.stderr = []
        self._readers = [threading.Thread(target=self._read_events, daemon=True),
                         threading.Thread(target=self._read_notices, daemon=True)]
        for reader in self._readers:
            reader.start()

    def _read_events(self):
        for line in self.process.stdout:
            self._events.put(json.loads(line))

    def _read_notices(self):
        for line in self.process.stderr:
            self.stderr.append(line.decode("utf-8", "replace"))

    def events(self, count, timeout=20):
        """The next `count` events; fails when they do not come within `timeout` seconds."""
        taken = []
        deadline = time.monotonic() + timeout
        while len(taken) < count:
            try:
                taken.append(self._events.get(timeout=max(0.01, deadline - time.monotonic())))
            except queue.Empty:
                raise AssertionError("%d of %d events came; stderr: %s" %
                                     (len(taken), count, "".join(self.stderr)))
        return taken

    def no_event_for(self, seconds):
        try:
            event = self._events.get(timeout=seconds)
        except queue.Empty:
            return True
        raise AssertionError("unexpected event %r" % event)

    def stop(self, sig=signal.SIGTERM, timeout=30):
        """Sends `sig` and returns the exit status, once every output was read."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        status = self.process.wait(timeout=timeout)
        self._close()
        return status

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self._close()

    def _close(self):
        for reader in self._readers:
            reader.join(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class DayTestCase(unittest.TestCase):
    """A test in a directory of its own, holding the example day's messages."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orvane-live-")
        self.addCleanup(shutil.rmtree, self.directory, ignore_errors=True)
        shutil.copytree(os.path.join(EXAMPLES, "traffic", "messages"),
                        os.path.join(self.directory, "messages"))
        self.store = os.path.join(self.directory, "day.db")
        self.journal = os.path.join(self.directory, "day.jsonl")

    def append(self, text, path=None):
        with open(path or self.journal, "a") as journal:
            journal.write(text)

    def follow(self, *options):
        follower = Follower(self.store, self.journal, *options)
        self.addCleanup(follower.kill)
        return follower

    def status(self, *options):
        code, stdout, stderr = run("status", "--store", self.store, "--json", *options)
        self.assertEqual((code, stderr), (0, ""))
        return [json.loads(line) for line in stdout.splitlines()]


class Server:
    """`mteval serve` on a free loopback port, stopped by stop()."""

    def __init__(self, store, *options):
        self.process = subprocess.Popen(
            [MTEVAL, "serve", "--store", store, *(options or ("--listen", "127.0.0.1:0"))],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        line = self.process.stdout.readline().decode("utf-8")
        if not line.startswith("serving http://"):
            self.process.kill()
            raise AssertionError("serve did not start: %r %r" %
                                 (line, self.process.stderr.read().decode("utf-8", "replace")))
        self.url = line.split()[1]
        self.port = int(self.url.rstrip("/").rsplit(":", 1)[1])

    def stop(self):
        """Sends SIGTERM; returns (exit status, stderr). Stopping again returns the same."""
        if self.process.stdout.closed:
            return self._stopped
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        status = self.process.wait(timeout=30)
        self._stopped = status, self.process.stderr.read().decode("utf-8", "replace")
        self.process.stdout.close()
        self.process.stderr.close()
        return self._stopped
