#!/usr/bin/env python3
"""The live page in Debian's headless Chromium, driven over the DevTools protocol: loaded while
`mteval replay --follow` fills the store, its counts and lists must follow what `mteval status`
says; a hostile mqid must show as text and never run; and the page is saved as a screenshot.
A browser that cannot start fails the test.

Usage: browser_page.py MTEVAL EXAMPLES_DIR SCREENSHOT.png
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_support  # noqa: E402
from live_support import DayTestCase, Server, day_lines, wait_for  # noqa: E402

SCREENSHOT = None
CHROMIUM = "/usr/bin/chromium"
HOSTILE = '<img src=x onerror="window.hostile=1"><script>window.hostile=2</script>'
STATES = ("sent", "acknowledged", "rejected", "delivered", "aborted")


class Browser:
    """Headless Chromium with a profile of its own, spoken to through --remote-debugging-pipe
    (the protocol's messages, each ended by a NUL, on its file descriptors 3 and 4)."""

    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="orvane-chromium-")
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()

        def give_pipes():
            ours = os.dup(commands_read), os.dup(answers_write)
            os.dup2(ours[0], 3)
            os.dup2(ours[1], 4)

        arguments = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--user-data-dir=" + self.profile,
                     "--remote-debugging-pipe", "--window-size=1280,1000"]
        # Chromium's sandbox refuses to run as root; any other user keeps it.
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")
        self.log = open(os.path.join(self.profile, "..", os.path.basename(self.profile) +
                                     ".log"), "wb")
        self.process = subprocess.Popen(arguments + ["about:blank"], preexec_fn=give_pipes,
                                        pass_fds=(3, 4), stdout=self.log, stderr=self.log)
        os.close(commands_read)
        os.close(answers_write)
        self._next = 0
        self._waiting = {}
        self._lock = threading.Lock()
        self.events = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        for domain in ("Page", "Runtime", "Log"):
            self.call(domain + ".enable", session=self.session)

    def _read(self):
        buffered = b""
        while True:
            chunk = os.read(self._answers, 65536)
            if not chunk:
                break
            buffered += chunk
            while b"\0" in buffered:
                message, buffered = buffered.split(b"\0", 1)
                message = json.loads(message)
                with self._lock:
                    if "id" in message and message["id"] in self._waiting:
                        self._waiting[message["id"]].append(message)
                    elif "method" in message:
                        self.events.append(message)
        with self._lock:
            for answers in self._waiting.values():
                answers.append({"error": {"message": "the browser ended"}})

    def call(self, method, session=None, timeout=30, **params):
        with self._lock:
            self._next += 1
            number = self._next
            answers = self._waiting[number] = []
        message = {"id": number, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._commands, json.dumps(message).encode("utf-8") + b"\0")
        deadline = time.monotonic() + timeout
        while not answers:
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise AssertionError("the browser did not answer %s (exit %s); see %s" %
                                     (method, self.process.poll(), self.log.name))
            time.sleep(0.01)
        with self._lock:
            del self._waiting[number]
        if "error" in answers[0]:
            raise AssertionError("%s: %s" % (method, answers[0]["error"]))
        return answers[0]["result"]

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", session=self.session, expression=expression,
                           returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise AssertionError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except AssertionError:
            pass
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._commands)
        self._reader.join(timeout=10)
        os.close(self._answers)
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


# The page as the operator sees it, read from the rendered DOM.
READ_PAGE = """(() => {
  const rows = (id) => [...document.querySelectorAll('#' + id + ' tbody tr')]
      .map((row) => [...row.cells].map((cell) => cell.textContent));
  const counts = {};
  document.querySelectorAll('[data-count]').forEach((n) => counts[n.dataset.count] = n.textContent);
  return {counts, pending: rows('pending-list'), failed: rows('failed-list'),
          overdue: rows('overdue-list'), overdueAfter: document.getElementById('overdue').value,
          found: rows('search-list'), history: rows('history-list'),
          search: document.getElementById('search').value,
          bars: document.querySelectorAll('#chart svg rect').length,
          refreshed: document.getElementById('refreshed').textContent,
          injected: document.querySelectorAll('main img, main script, main [onerror]').length,
          ran: window.hostile === undefined ? null : window.hostile};
})()"""


def shown(page):
    """What of `page` the day's events decide."""
    return {"counts": page["counts"], "bars": page["bars"],
            "pending": [(row[0], row[2]) for row in page["pending"]],
            "failed": [row[:3] for row in page["failed"]],
            "overdue": (page["overdueAfter"], page["overdue"][0][:2] if page["overdue"] else None),
            "history": page["history"], "found": sorted(row[0] for row in page["found"])}


class PageTest(DayTestCase):
    maxDiff = None  # a page that differs shows all of it

    def expected_counts(self):
        status = self.status()
        counts = {state: 0 for state in STATES + ("pending", "ambiguous")}
        for entry in status:
            counts[entry["state"] if "mqid" in entry else entry["outcome"]] += 1
        return {name: str(count) for name, count in counts.items()}

    def test_the_page_follows_the_store_and_shows_hostile_values_as_text(self):
        lines = day_lines()
        hostile = json.dumps({"sent": "messages/sent.fin#2", "mqid": HOSTILE}) + "\n"
        steps = ["".join(lines[2:5]), "".join(lines[5:8]) + hostile, "".join(lines[8:])]
        self.append("".join(lines[:2]))
        follower = self.follow()
        self.assertEqual(len(follower.events(2)), 2)
        server = Server(self.store)
        self.addCleanup(server.stop)
        browser = Browser()
        self.addCleanup(browser.close)
        print("browser:", browser.call("Browser.getVersion")["product"])
        # The search and a duration of one minute in the address: the day's times are past.
        browser.call("Page.navigate", session=browser.session,
                     url=server.url + "#q=PAY-0002&overdue=1m")
        wait_for(lambda: browser.evaluate("document.readyState === 'complete' && "
                                          "location.origin + '/' === %s" % json.dumps(server.url)),
                 what="the page to load")

        def page_shows(counts):
            page = browser.evaluate(READ_PAGE)
            return page if page["counts"] == counts else None

        page = wait_for(lambda: page_shows(self.expected_counts()), what="the first counts")
        for step in steps:
            self.append(step)
            follower.events(step.count("\n"))
            counts = self.expected_counts()
            page = wait_for(lambda: page_shows(counts), what="the counts %s" % counts)
        # Each part of the page reads its own snapshot: a list may show the store from before
        # the last step for a refresh after the counts show it, so the wait is for the whole
        # day's page, its deadline the only bound.
        day = {"counts": {"sent": "2", "acknowledged": "0", "rejected": "1", "delivered": "2",
                          "aborted": "1", "pending": "1", "ambiguous": "0"},
               "bars": 7, "pending": [("messages/ack-pay99.fin", "MQID=AMQ-0099")],
               "failed": [["AMQ-0002", "PAY-0002", "rejected"],
                          ["AMQ-0003", "PAY-0003", "aborted"]],
               "overdue": ("1m", ["AMQ-0005", "PAY-0005"]), "history": [],
               "found": sorted(["AMQ-0002", HOSTILE])}
        latest = {}

        def shows_the_day():
            latest["page"] = browser.evaluate(READ_PAGE)
            return latest["page"] if shown(latest["page"]) == day else None

        try:
            page = wait_for(shows_the_day, what="the day's page")
        except AssertionError as failure:
            # What the page last showed, against the day's.
            if "page" in latest:
                self.assertEqual(shown(latest["page"]), day, failure)
            raise
        self.assertTrue(page["failed"][0][3].startswith("T27 "), page["failed"])
        # The search survived every refresh; the hostile mqid is text, and nothing of it ran.
        self.assertEqual(page["search"], "PAY-0002")
        self.assertEqual((page["injected"], page["ran"]), (0, None))
        self.assertTrue(page["refreshed"].startswith("updated "), page["refreshed"])
        # An original's history, asked for on the page.
        browser.evaluate("""[...document.querySelectorAll('#search-list tbody tr')]
            .find((row) => row.cells[0].textContent === 'AMQ-0002')
            .querySelector('button').click()""")
        page = wait_for(lambda: (lambda p: p if p["history"] else None)(
            browser.evaluate(READ_PAGE)), what="the history")
        self.assertEqual([row[1:4] for row in page["history"]],
                         [["messages/sent.fin#2", "registered", "2026-12-21T08:01:00Z"],
                          ["messages/nack-pay2.fin", "matched", "2026-12-21T08:06:00Z"]])
        self.assertTrue(page["history"][1][0].endswith("day.jsonl:5"), page["history"])
        shot = browser.call("Page.captureScreenshot", session=browser.session, format="png",
                            captureBeyondViewport=True)
        with open(SCREENSHOT, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
        failures = [event for event in browser.events
                    if event["method"] == "Runtime.exceptionThrown" or
                    (event["method"] == "Log.entryAdded" and
                     event["params"]["entry"]["level"] == "error")]
        self.assertEqual(failures, [])
        self.assertEqual(follower.stop(), 0)
        self.assertEqual(server.stop()[0], 0)


if __name__ == "__main__":
    live_support.MTEVAL = sys.argv[1]
    live_support.EXAMPLES = sys.argv[2]
    SCREENSHOT = sys.argv[3]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
