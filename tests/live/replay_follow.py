#!/usr/bin/env python3
"""End-to-end tests of `mteval replay --follow`: lines applied once complete and committed
while the replay goes on, a rotated or truncated journal, a journal that appears late, a
restart on the same journal, an over-long line, and the end on SIGINT or SIGTERM.

Usage: replay_follow.py MTEVAL EXAMPLES_DIR
"""
import json
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import live_support  # noqa: E402
from live_support import DayTestCase, day_lines, run, wait_for  # noqa: E402


def mqids(status):
    return [entry["mqid"] for entry in status if "mqid" in entry]


class FollowTest(DayTestCase):
    def test_a_line_is_applied_once_complete_and_committed_while_the_replay_goes_on(self):
        lines = day_lines()
        self.append("")
        follower = self.follow()
        self.append(lines[0][:20])
        follower.no_event_for(1.0)
        self.assertEqual(mqids(self.status()), [])
        written = time.monotonic()
        self.append(lines[0][20:])
        self.assertEqual(follower.events(1)[0]["outcome"], "registered")
        # Another process sees the event while the replay still runs: it did not wait for a
        # batch to fill.
        wait_for(lambda: mqids(self.status()) == ["AMQ-0001"], what="the commit")
        print("committed %.2f s after its line break" % (time.monotonic() - written))
        self.append("".join(lines[1:5]) + "\n  \n")
        self.assertEqual([e["event"] for e in follower.events(4)], [2, 3, 4, 5])
        self.assertEqual(follower.stop(), 0)
        self.assertEqual(mqids(self.status()), ["AMQ-0001", "AMQ-0002", "AMQ-0003"])

    def test_the_journal_is_followed_across_rotation_and_truncation(self):
        lines = day_lines()
        self.append("".join(lines[0:2]))
        follower = self.follow()
        self.assertEqual(len(follower.events(2)), 2)
        # Rotated: renamed, then the writer adds to the old file before it makes a new one.
        # The old file is read to its end first, and its cut last line is reported.
        rotated = self.journal + ".1"
        os.rename(self.journal, rotated)
        self.append(lines[2] + lines[3][:10], rotated)
        time.sleep(0.5)
        self.append("".join(lines[4:7]))
        events = follower.events(4)
        self.assertEqual([(e["event"], e["file"]) for e in events], [
            (3, "messages/ack-pay1.fin"), (1, "messages/nack-pay2.fin"),
            (2, "messages/012-pay1.fin"), (3, "messages/ack-pay3.fin")])
        # Line 2 of the rotated file, the registration of AMQ-0003, was cut: not applied.
        self.assertEqual(events[3]["outcome"], "pending")
        # Truncated in place (copytruncate): read again from its start; what the store holds
        # is a duplicate.
        with open(self.journal, "w") as journal:
            journal.write(lines[3])
        self.assertEqual([(e["event"], e["outcome"]) for e in follower.events(1)],
                         [(1, "registered")])
        self.assertEqual(follower.stop(signal.SIGINT), 0)
        notices = "".join(follower.stderr)
        self.assertIn("line 4 of the rotated file has no line break; it is not applied",
                      notices)
        self.assertIn("rotated; following the new file", notices)
        self.assertIn("truncated; reading it again from its start", notices)

    def test_a_journal_that_appears_late_and_a_restart_on_the_same_journal(self):
        lines = day_lines()
        follower = self.follow()
        wait_for(lambda: follower.stderr, what="the notice")
        self.assertIn("day.jsonl: cannot open: No such file or directory; waiting for it",
                      follower.stderr[0])
        self.append("".join(lines[0:8]))
        self.assertEqual(len(follower.events(8)), 8)
        self.assertEqual(follower.stop(), 0)
        # Started again: what the store holds is skipped as duplicates, the rest applied.
        self.append("".join(lines[8:]))
        follower = self.follow()
        events = follower.events(13)
        self.assertEqual({e["outcome"] for e in events[:8]}, {"duplicate"})
        self.assertEqual([e["outcome"] for e in events[8:]],
                         ["pending", "duplicate", "matched", "matched", "pending"])
        self.assertEqual(follower.stop(), 0)
        self.assertEqual(run("status", "--store", self.store)[1],
                         run("status", "--store", self.replayed_whole())[1])

    def replayed_whole(self):
        store = os.path.join(self.directory, "whole.db")
        whole = os.path.join(self.directory, "whole.jsonl")
        with open(whole, "w") as journal:
            journal.write("".join(day_lines()))
        self.assertEqual(run("replay", "--store", store, whole)[0], 0)
        return store

    def test_a_bulk_file_that_grows_during_the_day(self):
        bulk = os.path.join(self.directory, "messages", "sent.fin")
        with open(bulk, "rb") as messages:
            whole = messages.read()
        third = [i for i in range(len(whole)) if whole.startswith(b"{1:", i)][2]
        with open(bulk, "wb") as messages:
            messages.write(whole[:third])
        lines = day_lines()
        self.append("".join(lines[:2]))
        follower = self.follow()
        self.assertEqual(len(follower.events(2)), 2)
        # Its third message is written, then named: it is read, not refused as absent.
        with open(bulk, "ab") as messages:
            messages.write(whole[third:])
        self.append(lines[3])
        event = follower.events(1)[0]
        self.assertEqual((event["outcome"], event["original"]), ("registered", "AMQ-0003"))
        self.assertEqual(follower.stop(), 0)

    def test_an_over_long_line_is_its_own_error_and_the_replay_goes_on(self):
        lines = day_lines()
        follower = self.follow()
        self.append(lines[0])
        self.assertEqual(follower.events(1)[0]["outcome"], "registered")
        self.append('{"sent": "' + "x" * (3 << 20) + '"}\n' + lines[1])
        events = follower.events(2)
        self.assertEqual((events[0]["event"], events[0]["outcome"], events[0]["error"]),
                         (2, "error", "the line is longer than 1048576 bytes"))
        self.assertEqual(events[1]["original"], "AMQ-0002")
        # An event failed: the replay says so when it ends.
        self.assertEqual(follower.stop(), 1)

    def test_a_journal_that_is_no_regular_file_is_refused_at_once(self):
        # Opening a FIFO would wait for a writer, deaf to SIGTERM; neither it nor a folder has
        # a size that tells truncation. Each is refused, there at the start or given the
        # journal's name by a rotation, and what was read before is committed.
        lines = day_lines()
        refusal = ("mteval: %s: not a regular file: --follow reads a file that grows (replay a "
                   "pipe without --follow)\n" % self.journal)
        rotated = self.journal + ".1"
        for make, remove in ((os.mkfifo, os.remove), (os.mkdir, os.rmdir)):
            with self.subTest(make.__name__):
                make(self.journal)
                self.assertEqual(run("replay", "--follow", "--store", self.store, self.journal,
                                     timeout=30), (1, "", refusal))
                remove(self.journal)
                self.append(lines[0])
                follower = self.follow()
                self.assertEqual(len(follower.events(1)), 1)
                os.rename(self.journal, rotated)
                make(self.journal)
                # It ends of itself: SIGCONT, unlike SIGTERM, would not end it.
                self.assertEqual(follower.stop(signal.SIGCONT), 1)
                self.assertEqual(follower.stderr[-1], refusal)
                self.assertEqual(mqids(self.status()), ["AMQ-0001"])
                remove(self.journal)
                os.remove(rotated)

    def test_a_message_that_is_no_regular_file_is_its_events_error(self):
        # Opening a FIFO would wait for a writer, deaf to SIGTERM; a device has no place to
        # read a message again from.
        fifo = os.path.join(self.directory, "messages", "pipe.fin")
        os.mkfifo(fifo)
        lines = day_lines()
        self.append(json.dumps({"sent": "messages/pipe.fin", "mqid": "AMQ-PIPE"}) + "\n" +
                    json.dumps({"sent": "/dev/zero", "mqid": "AMQ-ZERO"}) + "\n" + lines[0])
        follower = self.follow()
        events = follower.events(3)
        self.assertEqual([(e["outcome"], e.get("error")) for e in events], [
            ("error", "%s: not a regular file: a replay reads its messages from files" % path)
            for path in (os.path.join(self.directory, "messages/pipe.fin"), "/dev/zero")] +
            [("registered", None)])
        self.assertEqual(follower.stop(), 1)

    def test_follow_reads_one_journal_file(self):
        for journals, reason in ((["a", "b"], "--follow reads one JOURNAL"),
                                 (["-"], "--follow reads a journal file, not standard input")):
            with self.subTest(journals):
                code, _, stderr = run("replay", "--follow", "--store", self.store, *journals)
                self.assertEqual(code, 2)
                self.assertIn(reason, stderr)


if __name__ == "__main__":
    live_support.MTEVAL = sys.argv[1]
    live_support.EXAMPLES = sys.argv[2]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
