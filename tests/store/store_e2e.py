#!/usr/bin/env python3
"""End-to-end tests of mteval replay and status on both stores: the example day, bad lines,
any arrival order, a run killed and replayed, and several processes sharing one PostgreSQL
store. One PostgreSQL server serves the whole run.

Usage: store_e2e.py MTEVAL EXAMPLES_DIR [TEST...]
"""
import contextlib
import json
import os
import random
import re
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postgres_server import PostgresServer  # noqa: E402
import traffic  # noqa: E402

MTEVAL = None
TRAFFIC = None
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
EXAMPLES = None
SERVER = None

DAY_REPLAY = """\
1 messages/sent.fin#1: registered AMQ-0001
2 messages/sent.fin#2: registered AMQ-0002
3 messages/ack-pay1.fin: matched AMQ-0001 MIR=F21BANKBEBBAXXX2222123456 SWIFTCODE=0
4 messages/sent.fin#3: registered AMQ-0003
5 messages/nack-pay2.fin: matched AMQ-0002 MIR=F21BANKBEBBAXXX2222123457 SWIFTCODE=T27
6 messages/012-pay1.fin: matched AMQ-0001 TFDCODE=ACK
7 messages/ack-pay3.fin: matched AMQ-0003 MIR=F21BANKBEBBAXXX2222123458 SWIFTCODE=0
8 messages/sent.fin#4: registered AMQ-0004
9 messages/012-pay4.fin: pending
10 messages/ack-pay1.fin: duplicate AMQ-0001
11 messages/019-pay3.fin: matched AMQ-0003 TFDCODE=07
12 messages/ack-pay4.fin: matched AMQ-0004 MIR=F21BANKBEBBAXXX2222123459 SWIFTCODE=0 resolves line 9
13 messages/ack-pay99.fin: pending
14 messages/sent.fin#5: registered AMQ-0005
15 messages/012-pay1.fin: duplicate AMQ-0001
"""

DAY_STATUS = """\
AMQ-0001 delivered correlid=AMQ-0001 trn=PAY-0001 issuer=BANKBEBB mir=BANKBEBBAXXX2222123456 \
MIR=F21BANKBEBBAXXX2222123456 SWIFTCODE=0 TFDCODE=ACK sent_at=2026-12-21T08:00:00Z \
acknowledged_at=2026-12-21T08:02:00Z delivered_at=2026-12-21T08:10:00Z
AMQ-0002 rejected correlid=AMQ-0002 trn=PAY-0002 issuer=BANKBEBB mir=BANKBEBBAXXX2222123457 \
MIR=F21BANKBEBBAXXX2222123457 SWIFTCODE=T27 error=T27 error-text="a BIC of the wrong format" \
sent_at=2026-12-21T08:01:00Z rejected_at=2026-12-21T08:06:00Z
AMQ-0003 aborted correlid=AMQ-0003 trn=PAY-0003 issuer=BANKBEBB mir=BANKBEBBAXXX2222123458 \
MIR=F21BANKBEBBAXXX2222123458 SWIFTCODE=0 TFDCODE=07 abort-reason=07 sent_at=2026-12-21T08:05:00Z \
acknowledged_at=2026-12-21T08:11:00Z aborted_at=2026-12-21T08:30:00Z
AMQ-0004 delivered correlid=AMQ-0004 trn=PAY-0004 issuer=BANKBEBB mir=BANKBEBBAXXX2222123459 \
MIR=F21BANKBEBBAXXX2222123459 SWIFTCODE=0 TFDCODE=ACK sent_at=2026-12-21T08:15:00Z \
acknowledged_at=2026-12-21T08:31:00Z delivered_at=2026-12-21T08:20:00Z
AMQ-0005 sent correlid=AMQ-0005 trn=PAY-0005 issuer=BANKBEBB sent_at=2026-12-21T08:40:00Z
pending messages/ack-pay99.fin waits for MQID=AMQ-0099
"""


def run(*arguments, timeout=120):
    completed = subprocess.run([MTEVAL, *arguments], capture_output=True, timeout=timeout)
    return (completed.returncode, completed.stdout.decode("utf-8"),
            completed.stderr.decode("utf-8", "replace"))


def json_lines(text):
    return [json.loads(line) for line in text.splitlines()]


class Stores:
    """A fresh store of each kind, under a temporary directory of the test."""

    def __init__(self, directory):
        self._directory = directory
        self._count = 0

    def sqlite(self):
        self._count += 1
        return os.path.join(self._directory, "store-%d.db" % self._count)

    def postgresql(self):
        return SERVER.fresh_database()

    def each(self):
        return [("sqlite", self.sqlite()), ("postgresql", self.postgresql())]


class StoreTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="orvane-store-e2e-")
        self.stores = Stores(self.directory)

    def tearDown(self):
        shutil.rmtree(self.directory, ignore_errors=True)

    def status_json(self, store):
        status, stdout, stderr = run("status", "--store", store, "--json")
        self.assertEqual((status, stderr), (0, ""))
        return json_lines(stdout)

    def described(self, kind, store):
        """Every table's columns in their order (name, type, NOT NULL, default, key), every
        index with its definition and every constraint: what a new store and a migrated one
        must have alike."""
        if kind == "sqlite":
            with contextlib.closing(sqlite3.connect("file:%s?mode=ro" % store,
                                                    uri=True)) as connection:
                return [connection.execute(sql).fetchall() for sql in (
                    "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk"
                    " FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table'"
                    " ORDER BY m.name, p.cid",
                    "SELECT m.name, m.tbl_name, m.sql, i.seqno, i.name FROM sqlite_master m,"
                    " pragma_index_info(m.name) i WHERE m.type = 'index' ORDER BY m.name, i.seqno",
                    "SELECT m.name, k.* FROM sqlite_master m, pragma_foreign_key_list(m.name) k"
                    " WHERE m.type = 'table' ORDER BY 1, 2")]
        return [SERVER.rows_sql(store, sql) for sql in (
            "SELECT c.relname, a.attname, format_type(a.atttypid, a.atttypmod), a.attnotnull,"
            " pg_get_expr(d.adbin, d.adrelid), a.attidentity FROM pg_attribute a"
            " JOIN pg_class c ON c.oid = a.attrelid"
            " LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum"
            " WHERE c.relnamespace = CAST(current_schema() AS REGNAMESPACE) AND c.relkind = 'r'"
            " AND a.attnum > 0 AND NOT a.attisdropped ORDER BY c.relname, a.attnum",
            "SELECT indexname, indexdef FROM pg_indexes WHERE schemaname = current_schema()"
            " ORDER BY 1",
            "SELECT CAST(CAST(conrelid AS REGCLASS) AS TEXT), conname, pg_get_constraintdef(oid)"
            " FROM pg_constraint WHERE connamespace = CAST(current_schema() AS REGNAMESPACE)"
            " ORDER BY 1, 2")]

    def fixture_stores(self, version):
        """A copy of each store fixture of schema `version` (tests/store/fixtures)."""
        sqlite = os.path.join(self.directory, "version%d.db" % version)
        shutil.copy(os.path.join(FIXTURES, "version%d.db" % version), sqlite)
        postgresql = SERVER.fresh_database()
        with open(os.path.join(FIXTURES, "version%d-postgresql.sql" % version), "rb") as dump:
            SERVER.run_sql(postgresql, dump.read())
        return [("sqlite", sqlite), ("postgresql", postgresql)]

    def journal(self, name, events):
        path = os.path.join(self.directory, name)
        traffic.write_journal(path, events)
        return path


class ExampleDayTest(StoreTestCase):
    def test_the_example_day_replays_and_shows_its_status_on_both_stores(self):
        journal = os.path.join(TRAFFIC, "day.jsonl")
        for kind, store in self.stores.each():
            with self.subTest(kind):
                self.assertEqual(run("replay", "--store", store, journal), (0, DAY_REPLAY, ""))
                self.assertEqual(run("status", "--store", store), (0, DAY_STATUS, ""))
                status = self.status_json(store)
                self.assertEqual(status[0], {
                    "kind": "original", "mqid": "AMQ-0001", "correlid": "AMQ-0001",
                    "trn": "PAY-0001", "issuer": "BANKBEBB", "mir": "BANKBEBBAXXX2222123456",
                    "fields": {"MIR": "F21BANKBEBBAXXX2222123456", "SWIFTCODE": "0",
                               "TFDCODE": "ACK"},
                    "state": "delivered", "sent_at": "2026-12-21T08:00:00Z",
                    "acknowledged_at": "2026-12-21T08:02:00Z",
                    "delivered_at": "2026-12-21T08:10:00Z"})
                self.assertEqual([line.get("state") for line in status[:5]],
                                 ["delivered", "rejected", "aborted", "delivered", "sent"])
                self.assertEqual(status[1]["error"], {"code": "T27",
                                                      "text": "a BIC of the wrong format"})
                self.assertEqual(status[2]["abort_reason"], {"code": "07", "text": None})
                self.assertEqual(status[5], {
                    "kind": "reply", "file": "messages/ack-pay99.fin", "outcome": "pending",
                    "event": 13, "journal": journal, "received_at": "2026-12-21T08:35:00Z",
                    "waits_for": {"token": "MQID", "id": "AMQ-0099", "conditions": {}}})
                # The same journal again changes nothing: every event is a duplicate.
                code, stdout, _ = run("replay", "--store", store, "--json", journal)
                self.assertEqual(code, 0)
                events = json_lines(stdout)
                self.assertEqual({e["outcome"] for e in events}, {"duplicate"})
                self.assertEqual(events[0], {"event": 1, "journal": journal,
                                             "file": "messages/sent.fin#1",
                                             "outcome": "duplicate", "original": "AMQ-0001",
                                             "fields": {}, "conflicts": [], "resolved": []})
                self.assertEqual(run("status", "--store", store), (0, DAY_STATUS, ""))

    def test_the_operators_morning_of_the_example(self):
        store = self.stores.sqlite()
        self.assertEqual(run("replay", "--store", store,
                             os.path.join(TRAFFIC, "day.jsonl"))[0], 0)
        now = ["--now", "2026-12-21T09:30:00Z"]
        self.assertEqual(run("status", "--store", store, "--summary"), (0, (
            "sent=1 acknowledged=0 rejected=1 delivered=2 aborted=1 pending=1 ambiguous=0 "
            "conflicts=0\n"), ""))
        self.assertEqual(run("status", "--store", store, "--overdue", "30m", *now), (0, (
            "AMQ-0005 sent correlid=AMQ-0005 trn=PAY-0005 issuer=BANKBEBB "
            "sent_at=2026-12-21T08:40:00Z\n"), ""))
        # At 09:00 PAY-0005 has waited 20 minutes only.
        self.assertEqual(run("status", "--store", store, "--overdue", "30m", "--now",
                             "2026-12-21T09:00:00Z"), (0, "", ""))
        self.assertEqual(run("status", "--store", store, "--undelivered", "1h", *now),
                         (0, "", ""))
        self.assertEqual(run("status", "--store", store, "--unresolved"), (0, (
            "pending messages/ack-pay99.fin waits for MQID=AMQ-0099\n"), ""))
        code, stdout, _ = run("status", "--store", store, "--state", "rejected,aborted")
        self.assertEqual([line.split()[:2] for line in stdout.splitlines()],
                         [["AMQ-0002", "rejected"], ["AMQ-0003", "aborted"]])
        # With a selection of originals, --unresolved lists the replies after them.
        code, stdout, _ = run("status", "--store", store, "--state", "sent", "--unresolved")
        self.assertEqual([line.split()[:2] for line in stdout.splitlines()],
                         [["AMQ-0005", "sent"], ["pending", "messages/ack-pay99.fin"]])
        # Undelivered and overdue together: either.
        code, stdout, _ = run("status", "--store", store, "--overdue", "30m", "--undelivered",
                              "1m", *now)
        self.assertEqual([line.split()[:2] for line in stdout.splitlines()],
                         [["AMQ-0005", "sent"]])
        for arguments in (["--state", "lost"], ["--overdue", "30"], ["--now", "09:30"],
                          ["--summary", "--unresolved"], ["--history", "X", "--state", "sent"],
                          ["--now", "2026-12-21T09:30:00Z"], ["--history", "X", "--summary"],
                          ["--summary", "--overdue", "30m"], ["--history", "X", "--unresolved"],
                          ["--overdue", "999999999d"]):
            code, stdout, stderr = run("status", "--store", store, *arguments)
            self.assertEqual((code, stdout), (2, ""), arguments)
            self.assertTrue(stderr.startswith("mteval: "), stderr)
            self.assertIn("mteval status --help", stderr)

    def test_json_events_and_the_history_of_an_original(self):
        store = self.stores.sqlite()
        journal = os.path.join(TRAFFIC, "day.jsonl")
        code, stdout, _ = run("replay", "--store", store, "--json", journal)
        self.assertEqual(code, 0)
        events = json_lines(stdout)
        self.assertEqual(events[2], {"event": 3, "journal": journal,
                                     "file": "messages/ack-pay1.fin",
                                     "outcome": "matched", "original": "AMQ-0001",
                                     "fields": {"MIR": "F21BANKBEBBAXXX2222123456",
                                                "SWIFTCODE": "0"},
                                     "conflicts": [], "resolved": []})
        self.assertEqual(events[8], {"event": 9, "journal": journal,
                                     "file": "messages/012-pay4.fin", "outcome": "pending",
                                     "original": None, "fields": {}, "conflicts": [],
                                     "resolved": []})
        self.assertEqual(events[11]["resolved"], [{"event": 9, "journal": journal,
                                                   "file": "messages/012-pay4.fin",
                                                   "original": "AMQ-0004"}])
        self.assertEqual(run("status", "--store", store, "--history", "AMQ-0004"), (0, (
            "{0}:8 2026-12-21T08:15:00Z messages/sent.fin#4 registered\n"
            "{0}:12 2026-12-21T08:31:00Z messages/ack-pay4.fin matched "
            "MIR=F21BANKBEBBAXXX2222123459 SWIFTCODE=0\n"
            "{0}:12 2026-12-21T08:31:00Z messages/012-pay4.fin matched TFDCODE=ACK "
            "reply of {0}:9\n").format(journal), ""))
        code, _, stderr = run("status", "--store", store, "--history", "AMQ-0099")
        self.assertEqual((code, stderr), (1, 'mteval: no original "AMQ-0099" in the store\n'))


# What the fixture of schema version 1 shows once migrated: its originals and replies as
# version 1 left them, without times (version 1 kept none), the conflicts it recorded.
MIGRATED_STATUS = """\
AMQ-0001 delivered correlid=AMQ-0001 trn=PAY-0001 issuer=BANKBEBB mir=BANKBEBBAXXX2222123456 \
MIR=F21BANKBEBBAXXX2222123456 SWIFTCODE=0 TFDCODE=ACK
AMQ-0002 rejected correlid=AMQ-0002 trn=PAY-0002 issuer=BANKBEBB mir=BANKBEBBAXXX2222123457 \
MIR=F21BANKBEBBAXXX2222123457 SWIFTCODE=T27 error=T27 error-text="a BIC of the wrong format"
AMQ-0003 aborted correlid=AMQ-0003 trn=PAY-0003 issuer=BANKBEBB mir=BANKBEBBAXXX2222123458 \
MIR=F21BANKBEBBAXXX2222123458 SWIFTCODE=0 TFDCODE=07 abort-reason=07
AMQ-0004 delivered correlid=AMQ-0004 trn=PAY-0004 issuer=BANKBEBB mir=BANKBEBBAXXX2222123459 \
MIR=F21BANKBEBBAXXX2222123459 SWIFTCODE=0 TFDCODE=ACK
AMQ-0005 sent correlid=CORR-0005 trn=PAY-0001 issuer=BANKBEBB
AMQ-0006 sent correlid=AMQ-0006 trn=PAY-0001 issuer=BANKBEBB
pending messages/ack-pay99.fin waits for MQID=AMQ-0099
ambiguous messages/ack-pay1.fin matches AMQ-0005 AMQ-0006
conflict AMQ-0001 MIR: kept F21BANKBEBBAXXX2222123456, refused F21BANKBEBBAXXX2222123457 \
(messages/nack-pay2.fin, -)
conflict AMQ-0001 SWIFTCODE: kept 0, refused T27 (messages/nack-pay2.fin, -)
"""


class MigrationTest(StoreTestCase):
    """Stores of schema version 1, made by the code of that version (tests/store/fixtures)."""

    def test_a_command_that_writes_migrates_a_version1_store_and_status_reads_it(self):
        empty = self.journal("empty.jsonl", [])
        for kind, store in self.fixture_stores(1):
            with self.subTest(kind):
                # Reading never changes a store: status says what to do.
                code, stdout, stderr = run("status", "--store", store)
                self.assertEqual((code, stdout), (2, ""))
                self.assertRegex(stderr, "^mteval: store: the (SQLite|PostgreSQL) store .+: the "
                                 "store's schema is version 1; a command that writes \\(mteval "
                                 "replay\\) migrates it to version 3\n$")
                self.assertEqual(run("replay", "--store", store, empty), (0, "", ""))
                self.assertEqual(run("status", "--store", store), (0, MIGRATED_STATUS, ""))
                self.assertEqual(run("status", "--store", store, "--summary"), (0, (
                    "sent=2 acknowledged=0 rejected=1 delivered=2 aborted=1 pending=1 "
                    "ambiguous=1 conflicts=2\n"), ""))
                # A selection lists its originals alone, neither replies nor conflicts.
                self.assertEqual(run("status", "--store", store, "--state", "sent"),
                                 (0, "".join(line + "\n" for line in MIGRATED_STATUS.splitlines()
                                             if " sent " in line), ""))
                self.assertEqual(run("status", "--store", store, "--history", "AMQ-0001"), (0, (
                    "- - messages/ack-pay1.fin matched MIR=F21BANKBEBBAXXX2222123456 "
                    "SWIFTCODE=0\n"
                    "- - messages/012-pay1.fin matched TFDCODE=ACK\n"
                    "- - messages/nack-pay2.fin matched conflict MIR: kept "
                    "F21BANKBEBBAXXX2222123456, refused F21BANKBEBBAXXX2222123457 conflict "
                    "SWIFTCODE: kept 0, refused T27\n"), ""))
                # The migrated store goes on as any other: the pending reply's original
                # arrives and takes it.
                journal = os.path.join(self.directory, "later.jsonl")
                shutil.copytree(os.path.join(TRAFFIC, "messages"),
                                os.path.join(self.directory, "messages"), dirs_exist_ok=True)
                with open(journal, "w") as out:
                    out.write('{"sent": "messages/sent.fin#4", "mqid": "AMQ-0099", '
                              '"at": "2026-12-22T08:00:00Z"}\n')
                self.assertEqual(run("replay", "--store", store, journal), (0, (
                    "1 messages/sent.fin#4: registered AMQ-0099 "
                    "resolves messages/ack-pay99.fin\n"), ""))
                code, stdout, _ = run("status", "--store", store, "--summary")
                self.assertEqual(stdout, "sent=2 acknowledged=1 rejected=1 delivered=2 "
                                 "aborted=1 pending=0 ambiguous=1 conflicts=2\n")
                # The schema of a new store, column for column.
                new = dict(self.stores.each())[kind]
                self.assertEqual(run("replay", "--store", new, empty), (0, "", ""))
                self.assertEqual(self.described(kind, store), self.described(kind, new))


# What the code of schema version 2 showed of its fixture (tests/store/fixtures): each status
# command and what it printed.
VERSION2_STATUS = [
    (["--summary"], "sent=3 acknowledged=0 rejected=1 delivered=2 aborted=1 pending=1 "
                    "ambiguous=1 conflicts=4\n"),
    (["--unresolved"], "pending messages/ack-pay99.fin waits for MQID=AMQ-0099\n"
                       "ambiguous messages/ack-pay1.fin matches AMQ-0006 AMQ-0007\n"),
    (["--history", "AMQ-0001"], (
        "version2-day.jsonl:1 2026-12-21T08:00:00Z messages/sent.fin#1 registered\n"
        "version2-day.jsonl:3 2026-12-21T08:02:00Z messages/ack-pay1.fin matched "
        "MIR=F21BANKBEBBAXXX2222123456 SWIFTCODE=0\n"
        "version2-day.jsonl:6 2026-12-21T08:10:00Z messages/012-pay1.fin matched TFDCODE=ACK\n"
        "version2-day.jsonl:17 2026-12-21T09:01:00Z messages/nack-pay2.fin matched conflict MIR: "
        "kept F21BANKBEBBAXXX2222123456, refused F21BANKBEBBAXXX2222123457 conflict SWIFTCODE: "
        "kept 0, refused T27\n"
        "version2-day.jsonl:18 2026-12-21T09:02:00Z messages/sent.fin#2 duplicate conflict key "
        "FTPID: kept AMQ-0001, refused OTHER conflict key TRN: kept PAY-0001, refused "
        "PAY-0002\n")),
    (["--history", "AMQ-0006"], (
        "version2-day.jsonl:16 2026-12-21T09:00:00Z messages/sent.fin#1 registered\n"
        "version2-by-trn.jsonl:1 2026-12-21T09:10:00Z messages/ack-pay1.fin ambiguous\n")),
    ([], DAY_STATUS.replace("pending messages/ack-pay99.fin waits for MQID=AMQ-0099\n", (
        "AMQ-0006 sent correlid=CORR-0006 trn=PAY-0001 issuer=BANKBEBB "
        "sent_at=2026-12-21T09:00:00Z\n"
        "AMQ-0007 sent correlid=AMQ-0007 trn=PAY-0001 issuer=BANKBEBB "
        "sent_at=2026-12-21T09:03:00Z\n"
        "pending messages/ack-pay99.fin waits for MQID=AMQ-0099\n"
        "ambiguous messages/ack-pay1.fin matches AMQ-0006 AMQ-0007\n"
        "conflict AMQ-0001 MIR: kept F21BANKBEBBAXXX2222123456, refused F21BANKBEBBAXXX2222123457 "
        "(messages/nack-pay2.fin, version2-day.jsonl:17)\n"
        "conflict AMQ-0001 SWIFTCODE: kept 0, refused T27 (messages/nack-pay2.fin, "
        "version2-day.jsonl:17)\n"
        "conflict AMQ-0001 key FTPID: kept AMQ-0001, refused OTHER (messages/sent.fin#2, "
        "version2-day.jsonl:18)\n"
        "conflict AMQ-0001 key TRN: kept PAY-0001, refused PAY-0002 (messages/sent.fin#2, "
        "version2-day.jsonl:18)\n"))),
]

# The indexes of a store of version 3 (those of unique and primary keys apart).
VERSION3_INDEXES = [
    "feedback_conflicts_history", "feedback_conflicts_original", "feedback_history_ambiguous",
    "feedback_history_identity", "feedback_history_original", "feedback_originals_ftpid", "feedback_originals_issuer",
    "feedback_originals_mir", "feedback_originals_state", "feedback_originals_trn",
    "feedback_replies_unresolved", "feedback_replies_waiting"]


class Version2MigrationTest(StoreTestCase):
    """Stores of schema version 2, made by the code of that version (tests/store/fixtures)."""

    def schema(self, kind, store):
        """The store's version, its foreign keys and its indexes (of unique and primary keys
        apart)."""
        if kind == "sqlite":
            with sqlite3.connect(store) as connection:
                version = connection.execute("SELECT version FROM feedback_schema").fetchone()[0]
                tables = [row[0] for row in connection.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'table'")]
                keys = sum(len(connection.execute(
                    "SELECT * FROM pragma_foreign_key_list(?)", (table,)).fetchall())
                    for table in tables)
                indexes = [row[0] for row in connection.execute(
                    "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                    "ORDER BY name")]
            return version, keys, indexes
        version = int(SERVER.rows_sql(store, "SELECT version FROM feedback_schema")[0])
        keys = int(SERVER.rows_sql(
            store, "SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND "
                   "connamespace = CAST(current_schema() AS REGNAMESPACE)")[0])
        indexes = SERVER.rows_sql(
            store, "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND "
                   "indexname NOT LIKE '%_pkey' AND indexname NOT LIKE '%_key' ORDER BY 1")
        return version, keys, indexes

    def test_status_reads_a_version2_store_as_it_is_and_a_replay_migrates_it(self):
        empty = self.journal("empty.jsonl", [])
        shutil.copytree(os.path.join(TRAFFIC, "messages"),
                        os.path.join(self.directory, "messages"))
        later = self.journal("later.jsonl", [{"sent": "messages/sent.fin#4", "mqid": "AMQ-0099",
                                              "at": "2026-12-22T08:00:00Z"}])
        for kind, store in self.fixture_stores(2):
            with self.subTest(kind):
                self.assertEqual(self.schema(kind, store)[:2], (2, 6))
                for arguments, shown in VERSION2_STATUS:
                    self.assertEqual(run("status", "--store", store, *arguments), (0, shown, ""),
                                     arguments)
                self.assertEqual(self.schema(kind, store)[0], 2)
                self.assertEqual(run("replay", "--store", store, empty), (0, "", ""))
                self.assertEqual(self.schema(kind, store), (3, 0, VERSION3_INDEXES))
                for arguments, shown in VERSION2_STATUS:
                    self.assertEqual(run("status", "--store", store, *arguments), (0, shown, ""),
                                     arguments)
                # The migrated store goes on as any other, its unique keys kept.
                self.assertEqual(run("replay", "--store", store, later), (0, (
                    "1 messages/sent.fin#4: registered AMQ-0099 "
                    "resolves version2-day.jsonl:13\n"), ""))
                self.assertEqual(run("replay", "--store", store, later), (0, (
                    "1 messages/sent.fin#4: duplicate AMQ-0099\n"), ""))
                code, stdout, _ = run("status", "--store", store, "--summary")
                self.assertEqual(stdout, "sent=3 acknowledged=1 rejected=1 delivered=2 "
                                 "aborted=1 pending=0 ambiguous=1 conflicts=4\n")
        # A new store, made at version 3 at once, has the schema that the migration gives,
        # column for column.
        migrated = dict(self.fixture_stores(2))
        for kind, store in self.stores.each():
            with self.subTest("new " + kind):
                self.assertEqual(run("replay", "--store", store, empty), (0, "", ""))
                self.assertEqual(self.schema(kind, store), (3, 0, VERSION3_INDEXES))
                self.assertEqual(run("replay", "--store", migrated[kind], empty), (0, "", ""))
                self.assertEqual(self.described(kind, store),
                                 self.described(kind, migrated[kind]))


class BadInputTest(StoreTestCase):
    def test_each_bad_line_is_an_error_event_and_the_replay_goes_on(self):
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        shutil.copy(os.path.join(EXAMPLES, "other-namespace.xml"), self.directory)
        lines = [
            '{"sent": "m/sent.fin#1", "mqid": "AMQ-0001"}',
            'not json',
            '[1, 2]',
            '{"sent": "m/sent.fin#2"}',
            '{"sent": "m/sent.fin#2", "mqid": "AMQ-0002", "mqId": "x"}',
            '{"received": "m/ack-pay1.fin", "feedback": {"id": 7}}',
            '{"received": "m/absent.fin"}',
            '{"sent": "m/sent.fin#9", "mqid": "AMQ-0009"}',
            '{"sent": "m/sent.fin", "mqid": "AMQ-0009"}',
            '{"received": "other-namespace.xml"}',
            '',
            '{"received": "m/ack-pay1.fin", "feedback": {"id": "AMQ-0001"}}',
        ]
        journal = os.path.join(self.directory, "bad.jsonl")
        with open(journal, "w") as out:
            out.write("\n".join(lines) + "\n")
        store = self.stores.sqlite()
        code, stdout, stderr = run("replay", "--store", store, "--json", journal)
        self.assertEqual(code, 1)
        events = json_lines(stdout)
        # Each error also on standard error, named by its journal and line.
        self.assertEqual(stderr.splitlines(), [
            "mteval: %s:%d: %s" % (journal, e["event"], e["error"])
            for e in events if e["outcome"] == "error"])
        self.assertEqual([(e["event"], e["file"], e["outcome"]) for e in events], [
            (1, "m/sent.fin#1", "registered"), (2, None, "error"), (3, None, "error"),
            (4, "m/sent.fin#2", "error"), (5, "m/sent.fin#2", "error"),
            (6, "m/ack-pay1.fin", "error"), (7, "m/absent.fin", "error"),
            (8, "m/sent.fin#9", "error"), (9, "m/sent.fin", "error"),
            (10, "other-namespace.xml", "error"), (12, "m/ack-pay1.fin", "matched")])
        errors = {e["event"]: e["error"] for e in events if e["outcome"] == "error"}
        self.assertTrue(errors[2].startswith("not JSON: "), errors[2])
        self.assertEqual(errors[3], "an event must be a JSON object")
        self.assertEqual(errors[4], 'a sent event needs "mqid"')
        self.assertEqual(errors[5], 'unknown member "mqId"')
        self.assertEqual(errors[6], 'feedback: "id" must be a string')
        self.assertIn("absent.fin: cannot open: No such file or directory", errors[7])
        self.assertEqual(errors[8], "m/sent.fin#9: the file holds 5 messages")
        self.assertEqual(errors[9], "m/sent.fin: holds 5 messages; name one as m/sent.fin#N")
        self.assertIn("does not evaluate the namespace", errors[10])
        for e in events:
            if e["outcome"] == "error":
                self.assertEqual((e["original"], e["fields"]), (None, {}))
        code, stdout, _ = run("replay", "--store", store, journal)
        self.assertIn("2: error: not JSON: ", stdout)

    def test_a_text_too_long_for_the_index_is_its_events_error_alone(self):
        # 3,000 characters: more than a PostgreSQL index row takes.
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        long_mqid = "M" * 3000
        journal = self.journal("long.jsonl", [
            {"sent": "m/sent.fin#1", "mqid": "AMQ-0001"},
            {"sent": "m/sent.fin#2", "mqid": long_mqid},
            {"received": "m/ack-pay1.fin", "feedback": {"id": "AMQ-0001"}},
        ])
        for kind, store in self.stores.each():
            with self.subTest(kind):
                code, stdout, stderr = run("replay", "--store", store, journal)
                self.assertEqual(code, 1)
                lines = stdout.splitlines()
                self.assertEqual(lines[0], "1 m/sent.fin#1: registered AMQ-0001")
                self.assertEqual(lines[1], "2 m/sent.fin#2: error: m/sent.fin#2: the mqid is "
                                 "3000 bytes long; the store takes 1024 at most")
                self.assertTrue(lines[2].startswith("3 m/ack-pay1.fin: matched AMQ-0001 "))
                self.assertIn(":2: m/sent.fin#2: the mqid is 3000 bytes long", stderr)
                # Every run again stops nowhere: the long line is its own error each time.
                code, stdout, _ = run("replay", "--store", store, journal)
                self.assertEqual((code, stdout.splitlines()[2]),
                                 (1, "3 m/ack-pay1.fin: duplicate AMQ-0001"))

    def test_a_journal_whose_name_is_not_utf8_fails_event_by_event(self):
        # PostgreSQL in UTF-8 refuses such a name: each event is its error, never the store's.
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        journal = os.path.join(self.directory, os.fsdecode(b"day\xff.jsonl"))
        traffic.write_journal(journal, [{"sent": "m/sent.fin#1", "mqid": "AMQ-0001"}])
        for kind, store in self.stores.each():
            with self.subTest(kind):
                code, stdout, stderr = run("replay", "--store", store, journal)
                self.assertEqual((code, stdout),
                                 (1, "1 m/sent.fin#1: error: m/sent.fin#1: the journal's name "
                                     "is not well-formed UTF-8\n"))

    def test_a_line_without_end_ends_its_journal(self):
        # No line break within 64 MiB (a journal of /dev/zero): the rest is not read.
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        journal = os.path.join(self.directory, "endless.jsonl")
        with open(journal, "w") as out:
            out.write('{"sent": "m/sent.fin#1", "mqid": "AMQ-0001"}\n')
            out.write("x" * (65 * 1024 * 1024))
            out.write('\n{"sent": "m/sent.fin#2", "mqid": "AMQ-0002"}\n')
        code, stdout, stderr = run("replay", "--store", self.stores.sqlite(), journal)
        self.assertEqual((code, stdout), (1, "1 m/sent.fin#1: registered AMQ-0001\n"
                                             "2: error: the line is longer than 1048576 bytes\n"))
        self.assertEqual(stderr.splitlines()[-1], "mteval: %s: line 2 has no line break within "
                         "67108864 bytes: the rest is not read" % journal)

    def test_standard_input_and_two_journals_numbered_each_on_its_own(self):
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        first = self.journal("first.jsonl", [{"sent": "m/sent.fin#1", "mqid": "AMQ-0001"},
                                             {"received": "m/absent.fin"}])
        second = self.journal("second.jsonl", [{"sent": "m/sent.fin#2", "mqid": "AMQ-0002"}])
        store = self.stores.sqlite()
        code, stdout, stderr = run("replay", "--store", store, first, second)
        self.assertEqual(code, 1)
        self.assertEqual(stdout.splitlines()[0], "1 m/sent.fin#1: registered AMQ-0001")
        self.assertTrue(stdout.splitlines()[1].startswith("2 m/absent.fin: error: "))
        self.assertEqual(stdout.splitlines()[2], "1 m/sent.fin#2: registered AMQ-0002")
        self.assertTrue(stderr.startswith("mteval: %s:2: " % first), stderr)
        code, stdout, _ = run("replay", "--store", store, "--json", first, second)
        self.assertEqual([(e["journal"], e["event"]) for e in json_lines(stdout)],
                         [(first, 1), (first, 2), (second, 1)])
        # "-" is standard input, its FILEs relative to the current folder.
        completed = subprocess.run(
            [MTEVAL, "replay", "--store", store, "--json", "-"], cwd=self.directory,
            input=b'{"received": "m/ack-pay1.fin", "feedback": {"id": "AMQ-0001"}}\n',
            capture_output=True, timeout=60)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        event = json.loads(completed.stdout)
        self.assertEqual((event["journal"], event["event"], event["outcome"]),
                         ("-", 1, "matched"))

    def test_replies_without_their_codes(self):
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        # A NACK without tag 405, an MT 019 without tag 432.
        for name, code in (("nack-pay2.fin", "{405:T27}"), ("019-pay3.fin", "{432:07}")):
            with open(os.path.join(self.directory, "m", name)) as source:
                text = source.read()
            self.assertIn(code, text)
            with open(os.path.join(self.directory, "m", "bare-" + name), "w") as out:
                out.write(text.replace(code, ""))
        journal = self.journal("bare.jsonl", [
            {"sent": "m/sent.fin#2", "mqid": "AMQ-0002"},
            {"received": "m/bare-nack-pay2.fin", "feedback": {"id": "AMQ-0002"}},
            {"sent": "m/sent.fin#3", "mqid": "AMQ-0003"},
            {"received": "m/ack-pay3.fin", "feedback": {"id": "AMQ-0003"}},
            {"received": "m/bare-019-pay3.fin"},
        ])
        for kind, store in self.stores.each():
            with self.subTest(kind):
                self.assertEqual(run("replay", "--store", store, journal)[0], 0)
                status = self.status_json(store)
                self.assertEqual((status[0]["mqid"], status[0]["state"]), ("AMQ-0002", "rejected"))
                self.assertNotIn("SWIFTCODE", status[0]["fields"])
                self.assertNotIn("error", status[0])
                # The MT 019 without reason wrote no empty TFDCODE.
                self.assertEqual((status[1]["mqid"], status[1]["state"]),
                                 ("AMQ-0003", "acknowledged"))
                self.assertNotIn("TFDCODE", status[1]["fields"])

    def test_usage_errors_and_a_missing_store(self):
        for arguments in (["replay"], ["replay", "--store", "x.db"], ["replay", "--bogus"],
                          ["status"], ["status", "--store", "x.db", "extra"]):
            code, stdout, stderr = run(*arguments)
            self.assertEqual((code, stdout), (2, ""), arguments)
            self.assertTrue(stderr.endswith("\nTry 'mteval %s --help'.\n" % arguments[0]), stderr)
        # A journal that cannot be read is an error of its own; the journals after it are read.
        journal = self.journal("one.jsonl", [])
        code, stdout, stderr = run("replay", "--store", os.path.join(self.directory, "s.db"),
                                   self.directory, os.path.join(self.directory, "absent.jsonl"),
                                   journal)
        self.assertEqual((code, stdout), (1, ""))
        self.assertEqual(stderr, "mteval: %s: cannot read: Is a directory\n"
                         "mteval: %s: cannot open: No such file or directory\n"
                         % (self.directory, os.path.join(self.directory, "absent.jsonl")))
        absent = os.path.join(self.directory, "absent.db")
        code, _, stderr = run("status", "--store", absent)
        self.assertEqual((code, stderr), (2, "mteval: store: no store at %s\n" % absent))
        self.assertFalse(os.path.exists(absent))
        code, _, stderr = run("replay", "--store", "postgresql:///x?host=/nonexistent&user=u",
                              os.path.join(TRAFFIC, "day.jsonl"))
        self.assertEqual(code, 2)
        self.assertTrue(stderr.startswith("mteval: store: cannot connect"), stderr)

    def test_a_store_named_like_an_sqlite_uri_is_the_file_of_that_name(self):
        # SQLite would take such a name as a URI: a database in memory, or another file, and
        # the events reported applied would be lost.
        journal = os.path.join(TRAFFIC, "day.jsonl")
        def mteval(*arguments):
            completed = subprocess.run([MTEVAL, *arguments], cwd=self.directory,
                                       capture_output=True, text=True, timeout=60)
            return completed.returncode, completed.stdout, completed.stderr
        for name in ("file:day.db?mode=memory", "file:other.db", ":memory:"):
            with self.subTest(name):
                self.assertEqual(mteval("replay", "--store", name, journal), (0, DAY_REPLAY, ""))
                self.assertEqual(mteval("status", "--store", name), (0, DAY_STATUS, ""))
                self.assertIn(name, os.listdir(self.directory))
        self.assertNotIn("other.db", os.listdir(self.directory))
        # No name is no file: SQLite would make a temporary database of it. Nor is a PostgreSQL
        # URI that libpq would not read: its events would be in a file far from the database.
        refusals = [("", "an empty name names no store")] + [
            (name, "no store at %s: a PostgreSQL URI begins with postgresql://" % name)
            for name in ("postgresql:feedback", "postgres:feedback", "PostgreSQL://h/feedback")]
        for name, refusal in refusals:
            for command in ("replay", "status", "serve"):
                with self.subTest(name=name, command=command):
                    self.assertEqual(mteval(command, "--store", name,
                                            *([journal] if command == "replay" else [])),
                                     (2, "", "mteval: store: %s\n" % refusal))
        self.assertEqual([n for n in os.listdir(self.directory)
                          if n.lower().startswith("postgres")], [])

    def test_a_password_in_a_uri_that_libpq_cannot_read_is_never_shown(self):
        # libpq repeats the part of a URI it refuses, or the whole URI, in its message. Each
        # case: the URI, the texts of its password that must not appear, what must remain.
        cases = [
            ("postgresql://u:Xk9pw%zz@localhost/db", ["Xk9pw"], 'percent-encoded token: "***"'),
            ("postgresql://u:Xk9pw@[::1/db", ["Xk9pw"], '"postgresql://u:***@[::1/db"'),
            ("postgresql://u:Xk9pw@[]/db", ["Xk9pw"], '"postgresql://u:***@[]/db"'),
            ("postgresql://u:Xk%009pw@h/db", ["Xk%009pw", "Xk"], 'value: "***"'),
            ("postgresql://u:%58k9pw@[::1/db", ["%58k9pw", "Xk9pw"], '"postgresql://u:***@[::1/db"'),
            ("postgresql://u:x@[::1/db", ["u:x"], '"postgresql://u:***@[::1/db"'),
            ("postgresql://u:pw@rd@[/db", ["pw", "rd"], 'host name "***@["'),
            # A '/' left unencoded ends libpq's host and port: it takes a piece for either.
            ("postgresql://u:Xk9pw/ab@h/db", ["Xk9pw"], 'value "***" for connection option "port"'),
            ("postgresql://u:pw@Xk9pw/ab@h/db", ["Xk9pw"], 'host name "***"'),
            ("postgresql:///db?host=h&password=Xk9pw%zz", ["Xk9pw"], 'token: "***"'),
            ("postgresql:///db?password=Xk9pw&host=[", ["Xk9pw"], "cannot connect"),
        ]
        journal = os.path.join(TRAFFIC, "day.jsonl")
        for uri, secrets, shown in cases:
            for command in (["status", "--store", uri], ["replay", "--store", uri, journal],
                            ["serve", "--store", uri, "--listen", "127.0.0.1:0"]):
                with self.subTest(uri=uri, command=command[0]):
                    code, stdout, stderr = run(*command)
                    self.assertEqual((code, stdout), (2, ""))
                    self.assertTrue(stderr.startswith(
                        "mteval: store: cannot connect to the PostgreSQL store: "), stderr)
                    self.assertIn(shown, stderr)
                    for secret in secrets:
                        self.assertNotIn(secret, stderr)


class ReadOnlyTest(StoreTestCase):
    def test_status_changes_no_file_and_reads_a_store_it_may_only_read(self):
        foreign = os.path.join(self.directory, "foreign.db")
        connection = sqlite3.connect(foreign)
        connection.execute("CREATE TABLE notes (text TEXT)")
        connection.execute("INSERT INTO notes VALUES ('kept')")
        connection.commit()
        connection.close()
        empty = os.path.join(self.directory, "empty.db")
        open(empty, "wb").close()
        for path in (foreign, empty):
            with open(path, "rb") as before:
                content = before.read()
            code, stdout, stderr = run("status", "--store", path)
            self.assertEqual((code, stdout), (2, ""), path)
            self.assertIn("not a feedback store", stderr)
            with open(path, "rb") as after:
                self.assertEqual(after.read(), content, path)
            self.assertEqual(sorted(os.listdir(self.directory)).count(
                os.path.basename(path) + "-wal"), 0)
        # A store in a folder its reader may only read, no writer holding it open: as a user
        # other than its owner when the test can be one.
        folder = os.path.join(self.directory, "readonly")
        os.mkdir(folder)
        store = os.path.join(folder, "day.db")
        self.assertEqual(run("replay", "--store", store,
                             os.path.join(TRAFFIC, "day.jsonl"))[0], 0)
        os.chmod(store, 0o444)
        os.chmod(folder, 0o555)
        os.chmod(self.directory, 0o755)
        command = [MTEVAL, "status", "--store", store, "--summary"]
        if os.geteuid() == 0:
            command = ["runuser", "-u", "nobody", "--"] + command
        completed = subprocess.run(command, capture_output=True, timeout=60)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        self.assertTrue(completed.stdout.startswith(b"sent=1 acknowledged=0 rejected=1"))
        self.assertEqual(os.listdir(folder), ["day.db"])
        os.chmod(folder, 0o755)


    def as_reader(self, command):
        """`command` as a user other than the store's owner when the test can be one (root),
        else as the owner of a store made read-only (chmod 444) by the caller."""
        return ["runuser", "-u", "nobody", "--"] + command if os.geteuid() == 0 else command

    def store_it_may_only_read(self, payments=0):
        """A store (the example day, or generated traffic) in a folder that any user may
        write, the store itself readable only: its reader cannot write it."""
        folder = os.path.join(self.directory, "shared")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        os.chmod(self.directory, 0o755)
        store = os.path.join(folder, "day.db")
        if payments:
            events = traffic.write_traffic(os.path.join(self.directory, "messages"), payments)
            journal = self.journal("generated.jsonl", [
                {k: ("messages/" + v if k in ("sent", "received") else v) for k, v in e.items()}
                for e in events])
        else:
            journal = os.path.join(TRAFFIC, "day.jsonl")
        self.assertEqual(run("replay", "--store", store, journal)[0], 0)
        os.chmod(store, 0o644 if os.geteuid() == 0 else 0o444)
        return folder, store

    def test_a_store_that_cannot_be_opened_is_named_with_the_systems_reason(self):
        journal = os.path.join(TRAFFIC, "day.jsonl")
        # A store in a folder its user may not search may be there: it is no "no store".
        hidden = os.path.join(self.directory, "hidden")
        os.mkdir(hidden)
        store = os.path.join(hidden, "day.db")
        self.assertEqual(run("replay", "--store", store, journal)[0], 0)
        os.chmod(self.directory, 0o755)
        os.chmod(hidden, 0o700 if os.geteuid() == 0 else 0o000)
        try:
            for command in (["status", "--store", store], ["replay", "--store", store, journal],
                            ["serve", "--store", store, "--listen", "127.0.0.1:0"]):
                with self.subTest(command[0]):
                    completed = subprocess.run(self.as_reader([MTEVAL, *command]),
                                               capture_output=True, timeout=60)
                    self.assertEqual(
                        (completed.returncode, completed.stdout, completed.stderr),
                        (2, b"", b"mteval: store: cannot reach the SQLite store %s: "
                                 b"Permission denied\n" % store.encode()))
        finally:
            os.chmod(hidden, 0o755)
        # SQLite's words alone would be the same for every cause.
        absent = os.path.join(self.directory, "absent", "day.db")
        self.assertEqual(run("replay", "--store", absent, journal), (
            2, "", "mteval: store: cannot open the SQLite store %s: unable to open database "
                   "file (No such file or directory)\n" % absent))
        new = os.path.join(self.directory, "new.db")

        def file_size_limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1, 1))
        completed = subprocess.run([MTEVAL, "replay", "--store", new, journal],
                                   capture_output=True, timeout=60, preexec_fn=file_size_limit)
        self.assertEqual((completed.returncode, completed.stdout, completed.stderr), (
            2, b"", b"mteval: store: the SQLite store %s: SQLite: disk I/O error (File too "
                    b"large)\n" % new.encode()))
        # Nothing was half made: the next run makes the store and applies the whole journal.
        self.assertEqual(run("replay", "--store", new, journal), (0, DAY_REPLAY, ""))

    def test_a_writer_that_may_not_write_a_file_of_the_store_is_told_which(self):
        # SQLite says "attempt to write a readonly database" whichever file it could not
        # write: the store, its log or shared memory (another user's), or the folder.
        folder, store = self.store_it_may_only_read()
        # An event it has not yet: a replay of duplicates alone writes nothing.
        journal = self.journal("later.jsonl", [
            {"sent": os.path.join(TRAFFIC, "messages/sent.fin#1"), "mqid": "AMQ-0100"}])

        def refused(file, named=store):
            completed = subprocess.run(self.as_reader([MTEVAL, "replay", "--store", named,
                                                       journal]),
                                       capture_output=True, timeout=60)
            self.assertEqual((completed.returncode, completed.stdout, completed.stderr.decode()), (
                2, b"", "mteval: store: the SQLite store %s: SQLite: attempt to write a readonly "
                        "database (%s: Permission denied)\n" % (named, file)))
        refused(store)
        os.chmod(store, 0o666)
        # A writer of the owner's holds the store open: its log and shared memory are there.
        owner = sqlite3.connect(store)
        try:
            self.assertEqual(owner.execute("SELECT version FROM feedback_schema").fetchall(),
                             [(3,)])
            for log in (store + "-wal", store + "-shm"):
                os.chmod(log, 0o444)
            refused(store + "-wal")
        finally:
            owner.close()
        os.chmod(folder, 0o555)
        try:
            refused("the folder " + folder)
            # Named through a link in a folder it may write, the log is still made beside the
            # file: that folder is named.
            linked = os.path.join(self.directory, "linked")
            os.mkdir(linked)
            os.chmod(linked, 0o777)
            link = os.path.join(linked, "day.db")
            os.symlink(store, link)
            refused("the folder " + folder, link)
        finally:
            os.chmod(folder, 0o777)
        self.assertEqual(os.listdir(folder), ["day.db"])

    def test_a_reader_that_may_not_write_the_store_leaves_no_file_beside_it(self):
        # Files of the reader's own beside the store (-wal, -shm) would refuse its owner's
        # next replay: the reader creates none, and the owner goes on.
        folder, store = self.store_it_may_only_read()
        completed = subprocess.run(self.as_reader([MTEVAL, "status", "--store", store,
                                                   "--summary"]),
                                   capture_output=True, timeout=60)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        self.assertTrue(completed.stdout.startswith(b"sent=1 acknowledged=0 rejected=1"))
        self.assertEqual(os.listdir(folder), ["day.db"])
        os.chmod(store, 0o644)
        later = self.journal("later.jsonl", [{"sent": os.path.join(TRAFFIC, "messages/sent.fin#1"),
                                              "mqid": "AMQ-0100"}])
        code, stdout, stderr = run("replay", "--store", store, later)
        self.assertEqual((code, stderr), (0, ""))
        self.assertIn("registered AMQ-0100", stdout)

    def test_a_reader_of_the_file_alone_fails_when_a_writer_came_meanwhile(self):
        # The reader reads the file alone (no log was there) and is held mid-way by its full
        # output pipe; meanwhile the owner replays and checkpoints the log into the file. What
        # the reader read may be torn: it must fail, not answer.
        folder, store = self.store_it_may_only_read(payments=600)
        reader = subprocess.Popen(self.as_reader([MTEVAL, "status", "--store", store]),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            first = reader.stdout.readline()
            self.assertTrue(first.startswith(b"AMQ-0000000 "), first)
            os.chmod(store, 0o644)
            shutil.copytree(os.path.join(TRAFFIC, "messages"),
                            os.path.join(self.directory, "m"))
            later = self.journal("later.jsonl", [{"sent": "m/sent.fin#1", "mqid": "AMQ-X"}])
            self.assertEqual(run("replay", "--store", store, later)[0], 0)
            with sqlite3.connect(store) as connection:
                connection.execute("PRAGMA wal_checkpoint(TRUNCATE)")
            rest, stderr = reader.communicate(timeout=120)
        finally:
            if reader.poll() is None:
                reader.kill()
        self.assertEqual(reader.returncode, 1)
        self.assertRegex(stderr.decode(), "^mteval: store: the SQLite store %s: SQLite: a writer "
                         "opened the store while it was read" % re.escape(store))
        # Run again, it reads the store through the writer's log, as it is now.
        completed = subprocess.run(self.as_reader([MTEVAL, "status", "--store", store,
                                                   "--summary"]),
                                   capture_output=True, timeout=60)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        self.assertTrue(completed.stdout.startswith(b"sent=1 "), completed.stdout)

    def test_a_journal_left_by_a_killed_writer_is_named_by_readers_and_rolled_back(self):
        # A writer killed in its first transaction leaves a rollback journal, and the file
        # alone holds half of that transaction: no reader may read it as it stands.
        folder = os.path.join(self.directory, "left")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        os.chmod(self.directory, 0o755)
        store = os.path.join(folder, "day.db")
        killed = subprocess.run([sys.executable, "-c", """if True:
            import os, sqlite3, sys
            connection = sqlite3.connect(sys.argv[1], isolation_level=None)
            connection.execute("PRAGMA cache_size = 1")
            connection.execute("BEGIN")
            connection.execute("CREATE TABLE half (text TEXT)")
            for _ in range(500):
                connection.execute("INSERT INTO half VALUES (?)", ("x" * 500,))
            os._exit(0)""", store])
        self.assertEqual(killed.returncode, 0)
        self.assertGreater(os.path.getsize(store + "-journal"), 0)
        os.chmod(store, 0o644)
        with open(store, "rb") as before:
            content = before.read()
        said = "SQLite: a writer stopped part-way and left its rollback journal %s-journal" % store
        for who, command in (("owner", [MTEVAL, "status", "--store", store]),
                             ("reader", self.as_reader([MTEVAL, "status", "--store", store]))):
            completed = subprocess.run(command, capture_output=True, text=True, timeout=60)
            self.assertEqual((completed.returncode, completed.stdout), (2, ""), who)
            self.assertIn(said, completed.stderr, who)
            with open(store, "rb") as after:
                self.assertEqual(after.read(), content, who)
        code, stdout, stderr = run("replay", "--store", store, os.path.join(TRAFFIC, "day.jsonl"))
        self.assertEqual((code, stderr), (0, ""))
        self.assertFalse(os.path.exists(store + "-journal"))
        code, stdout, stderr = run("status", "--store", store, "--summary")
        self.assertEqual((code, stderr), (0, ""))
        self.assertTrue(stdout.startswith("sent=1 acknowledged=0 rejected=1"), stdout)

    def test_replay_refuses_a_file_that_is_no_store_and_names_it(self):
        foreign = os.path.join(self.directory, "foreign.db")
        with sqlite3.connect(foreign) as connection:
            connection.execute("CREATE TABLE notes (text TEXT)")
            connection.execute("INSERT INTO notes VALUES ('kept')")
        connection.close()
        garbage = os.path.join(self.directory, "garbage.db")
        with open(garbage, "wb") as out:
            out.write(b"not a database at all, " * 200)
        journal = self.journal("one.jsonl", [{"sent": os.path.join(TRAFFIC, "messages/sent.fin#1"),
                                              "mqid": "AMQ-0001"}])
        for path, reason in ((foreign, "not a feedback store: it holds no schema"),
                             (garbage, "SQLite: file is not a database")):
            with open(path, "rb") as before:
                content = before.read()
            for command in ("replay", "status"):
                arguments = [command, "--store", path] + ([journal] if command == "replay" else [])
                self.assertEqual(run(*arguments), (2, "", "mteval: store: the SQLite store %s: %s\n"
                                                   % (path, reason)), arguments)
            with open(path, "rb") as after:
                self.assertEqual(after.read(), content, path)
        # The store opens while the first events are evaluated: nothing that the journals give
        # (an error of theirs, a line that holds no event) is reported before its failure.
        unreadable = os.path.join(self.directory, "unreadable.jsonl")
        with open(unreadable, "w") as out:
            out.write("not an event\n")
        for journals in ([os.path.join(self.directory, "absent.jsonl")], [self.directory],
                         [unreadable, journal], [journal, journal]):
            self.assertEqual(run("replay", "--store", foreign, *journals),
                             (2, "", "mteval: store: the SQLite store %s: not a feedback store: "
                              "it holds no schema\n" % foreign), journals)
        self.assertEqual(run("replay", "--store", self.directory, journal),
                         (2, "", "mteval: store: no store at %s: it is a folder\n"
                          % self.directory))
        # An empty file is a new database: the replay makes it a store (as one that another
        # replay just created).
        empty = os.path.join(self.directory, "empty.db")
        open(empty, "wb").close()
        self.assertEqual(run("replay", "--store", empty, journal)[0], 0)
        self.assertEqual(run("status", "--store", empty, "--summary")[1][:7], "sent=1 ")


class ConcurrencyTest(StoreTestCase):
    def test_replays_started_at_once_on_a_new_sqlite_store_all_open_it(self):
        journal = os.path.join(TRAFFIC, "day.jsonl")
        expected = None
        for round_ in range(10):
            store = self.stores.sqlite()
            processes = [subprocess.Popen([MTEVAL, "replay", "--store", store, journal],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                         for _ in range(8)]
            for process in processes:
                _, stderr = process.communicate(timeout=120)
                self.assertEqual((process.returncode, stderr), (0, b""), "round %d" % round_)
            status = run("status", "--store", store)
            if expected is None:
                expected = status
            self.assertEqual(status, expected)

    def test_replays_started_at_once_on_a_version1_postgresql_store_migrate_it_once(self):
        # Each replay is made to wait inside its schema set-up: a session holds every table of
        # the store against any change of its definition (reads and row writes pass) until
        # all eight replays wait for a lock, then lets them go together. Only the first may
        # migrate; each of the others must wait for it and find version 2.
        store = dict(self.fixture_stores(1))["postgresql"]
        empty = self.journal("empty.jsonl", [])
        holder = SERVER.session(store)
        try:
            holder.stdin.write("BEGIN;\nLOCK TABLE feedback_schema, feedback_originals, "
                               "feedback_fields, feedback_replies, feedback_applications "
                               "IN ROW EXCLUSIVE MODE;\n\\echo held\n")
            self.assertEqual(holder.stdout.readline(), "held\n")
            processes = [subprocess.Popen([MTEVAL, "replay", "--store", store, empty],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                         for _ in range(8)]
            waiting = ("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND wait_event_type = 'Lock'")
            all_waited = False
            while not all_waited and all(process.poll() is None for process in processes):
                all_waited = SERVER.rows_sql(store, waiting) == ["8"]
            holder.stdin.write("COMMIT;\n")
            holder.stdin.close()
            self.assertEqual(holder.wait(timeout=120), 0)
        finally:
            if holder.poll() is None:
                holder.kill()
        for number, process in enumerate(processes, 1):
            stdout, stderr = process.communicate(timeout=120)
            self.assertEqual((process.returncode, stdout, stderr), (0, b"", b""), number)
        self.assertTrue(all_waited, "a replay ended before all eight waited")
        self.assertEqual(run("status", "--store", store), (0, MIGRATED_STATUS, ""))

    def test_a_store_whose_transactions_are_read_only_is_refused_before_any_event(self):
        # As a standby's are: each event would fail at its batch's first write, the replay
        # stopping part-way with exit status 3.
        store = self.stores.postgresql()
        first = self.journal("first.jsonl", [{"sent": os.path.join(TRAFFIC, "messages/sent.fin#1"),
                                              "mqid": "AMQ-0001"}])
        self.assertEqual(run("replay", "--store", store, first)[0], 0)
        database = store.split("?")[0].rsplit("/", 1)[1]
        new = SERVER.fresh_database()
        cases = [
            ("the URI's options", store + "&options=-c%20default_transaction_read_only%3Don", ""),
            ("the database's", store, database),
            ("a new store", new, new.split("?")[0].rsplit("/", 1)[1]),
        ]
        summary = run("status", "--store", store, "--summary")
        # A database whose transactions are read-only cannot change its own settings.
        other = SERVER.uri("postgres")
        for label, uri, read_only in cases:
            with self.subTest(label):
                if read_only:
                    SERVER.run_sql(other, b"ALTER DATABASE %s SET default_transaction_read_only"
                                          b" = on" % read_only.encode())
                code, stdout, stderr = run("replay", "--store", uri,
                                           os.path.join(TRAFFIC, "day.jsonl"))
                self.assertEqual((code, stdout), (2, ""))
                self.assertRegex(stderr, r'^mteval: store: the PostgreSQL store "\w+" on .+: '
                                         r"PostgreSQL: its transactions are read-only \(a "
                                         r"standby, or default_transaction_read_only\): it "
                                         r"cannot be written\n$")
                if read_only:
                    SERVER.run_sql(other, b"ALTER DATABASE %s RESET default_transaction_read_only"
                                          % read_only.encode())
        self.assertEqual(run("status", "--store", store, "--summary"), summary)
        self.assertEqual(SERVER.rows_sql(new, "SELECT count(*) FROM pg_tables WHERE tablename"
                                              " LIKE 'feedback%'"), ["0"])

    def test_two_dozen_replays_at_once_on_a_default_postgresql_server_all_apply(self):
        # The test's server runs with the defaults (max_locks_per_transaction 64, max_connections
        # 100): its lock table holds 6,400 entries, fewer than the keys that 24 batches of 512
        # events name together. Each replay has payments of its own: sent, acknowledged and
        # delivered, so its batches lock keys both shared and exclusive.
        processes, payments = 24, 400
        events = traffic.write_traffic(os.path.join(self.directory, "messages"),
                                       processes * payments)
        events = [{k: ("messages/" + v if k in ("sent", "received") else v) for k, v in e.items()}
                  for e in events]
        share = 3 * payments
        journals = [self.journal("part-%d.jsonl" % p, events[p * share:(p + 1) * share])
                    for p in range(processes)]
        store = self.stores.postgresql()
        running = [subprocess.Popen([MTEVAL, "replay", "--store", store, journal],
                                    cwd=self.directory, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE)
                   for journal in journals]
        for number, process in enumerate(running):
            _, stderr = process.communicate(timeout=300)
            self.assertEqual((process.returncode, stderr), (0, b""), "replay %d" % number)
        self.assertEqual(run("status", "--store", store, "--summary"),
                         (0, "sent=0 acknowledged=0 rejected=0 delivered=%d aborted=0 pending=0"
                             " ambiguous=0 conflicts=0\n" % (processes * payments), ""))

    def test_a_role_that_only_writes_rows_replays_into_a_store_made_by_another(self):
        # PostgreSQL 15 lets no other role create in the schema public, as a careful operator
        # would have it: opening the store must create nothing that is there already.
        store = self.stores.postgresql()
        self.assertEqual(run("replay", "--store", store, self.journal("empty.jsonl", [])),
                         (0, "", ""))
        SERVER.run_sql(store, b"CREATE ROLE rows_writer LOGIN;"
                              b" GRANT SELECT, INSERT, UPDATE ON ALL TABLES IN SCHEMA public"
                              b" TO rows_writer;"
                              b" GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO rows_writer;")
        writer = store.replace("user=postgres", "user=rows_writer")
        self.assertEqual(run("replay", "--store", writer, os.path.join(TRAFFIC, "day.jsonl")),
                         (0, DAY_REPLAY, ""))

    def replay_until_the_store_fails(self, store, fail, later=()):
        """Replays 900 events from standard input, then the journals `later`; once the first
        batch of 512 is committed, fail(process) makes the store fail. Returns the exit status,
        standard error and the lines."""
        events = traffic.write_traffic(os.path.join(self.directory, "messages"), 300)
        lines = ["%s\n" % json.dumps({k: ("messages/" + v if k in ("sent", "received") else v)
                                      for k, v in e.items()})
                 for e in events]
        # A write beyond the file size limit fails (EFBIG) rather than stopping the process.
        process = subprocess.Popen([MTEVAL, "replay", "--store", store, "-", *later],
                                   cwd=self.directory, stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   preexec_fn=lambda: signal.signal(signal.SIGXFSZ,
                                                                    signal.SIG_IGN))
        try:
            process.stdin.write("".join(lines[:600]).encode())
            process.stdin.flush()
            first = [process.stdout.readline() for _ in range(512)]
            self.assertTrue(first[-1].startswith(b"512 "), first[-1])
        finally:
            fail(process)
        process.stdin.write("".join(lines[600:]).encode())
        rest, stderr = process.communicate(timeout=120)
        self.assertEqual(rest, b"")
        return process.returncode, stderr.decode(), lines

    def assert_the_reported_events_alone_were_applied(self, store, lines):
        """The first 512 events (payments 0 to 169 delivered, 170 sent and acknowledged) are in
        `store`, none after them; the journal replayed again applies the rest, nothing twice."""
        self.assertEqual(run("status", "--store", store, "--summary"), (0, (
            "sent=0 acknowledged=1 rejected=0 delivered=170 aborted=0 pending=0 ambiguous=0 "
            "conflicts=0\n"), ""))
        completed = subprocess.run([MTEVAL, "replay", "--store", store, "-"], cwd=self.directory,
                                   input="".join(lines).encode(), capture_output=True,
                                   timeout=120)
        self.assertEqual((completed.returncode, completed.stderr), (0, b""))
        outcomes = [line.split(b": ")[1].split()[0] for line in completed.stdout.splitlines()]
        self.assertEqual(outcomes[:512], [b"duplicate"] * 512)
        self.assertNotIn(b"duplicate", outcomes[512:])
        self.assertEqual(run("status", "--store", store, "--summary")[1],
                         "sent=0 acknowledged=0 rejected=0 delivered=300 aborted=0 pending=0 "
                         "ambiguous=0 conflicts=0\n")

    def test_a_store_failing_part_way_names_what_was_applied(self):
        not_applied = (r"; applied: every event reported above; not applied: -:513 and every "
                       r"event after it\n$")
        # PostgreSQL: the server stops, and once it is back the store holds what was reported.
        server = PostgresServer()
        try:
            store = server.fresh_database()
            code, stderr, lines = self.replay_until_the_store_fails(store,
                                                                    lambda _: server.halt())
            self.assertEqual(code, 3)
            self.assertRegex(stderr, r"^mteval: store: .+" + not_applied)
            server.start()
            self.assert_the_reported_events_alone_were_applied(store, lines)
        finally:
            server.stop()
        # SQLite: the disk is full for the store's files, as a file size limit makes it.
        store = self.stores.sqlite()

        def disk_full(process):
            resource.prlimit(process.pid, resource.RLIMIT_FSIZE, (1, 1))

        later = [self.journal("later-%d.jsonl" % n, []) for n in (1, 2)]
        code, stderr, lines = self.replay_until_the_store_fails(store, disk_full, later)
        self.assertEqual(code, 3)
        self.assertRegex(stderr, r"^mteval: store: the SQLite store %s: SQLite: .+" % re.escape(store) +
                         not_applied[:-3] +
                         ", and the journals %s, %s\\n$" % tuple(later))
        # Once the disk has room (the limit was the failed process's own).
        self.assert_the_reported_events_alone_were_applied(store, lines)


    def test_standard_output_failing_part_way_names_what_was_applied(self):
        # The first batch is committed, then its report cannot be written: the replay stops
        # there and says how far the store got.
        events = traffic.write_traffic(os.path.join(self.directory, "messages"), 300)
        lines = ["%s\n" % json.dumps({k: ("messages/" + v if k in ("sent", "received") else v)
                                      for k, v in e.items()})
                 for e in events]
        later = self.journal("later.jsonl", [])
        store = self.stores.sqlite()
        with open("/dev/full", "wb") as full:
            completed = subprocess.run([MTEVAL, "replay", "--store", store, "-", later],
                                       cwd=self.directory, input="".join(lines).encode(),
                                       stdout=full, stderr=subprocess.PIPE, timeout=120)
        self.assertEqual((completed.returncode, completed.stderr.decode()), (1, (
            "mteval: standard output: No space left on device; applied: every event up to "
            "-:512, reported or not; not applied: every event after it, and the journals %s\n"
            % later)))
        self.assert_the_reported_events_alone_were_applied(store, lines)

    def test_a_connection_lost_at_commit_says_the_batch_may_have_been_applied(self):
        # The server ends the session while it commits the second journal's batch (a deferred
        # trigger ends its own backend): the client cannot learn whether the commit happened.
        shutil.copytree(os.path.join(TRAFFIC, "messages"), os.path.join(self.directory, "m"))
        store = self.stores.postgresql()
        self.assertEqual(run("replay", "--store", store, self.journal("empty.jsonl", []))[0], 0)
        SERVER.run_sql(store, b"""
            CREATE FUNCTION end_session() RETURNS trigger LANGUAGE plpgsql AS $$
            BEGIN PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END $$;
            CREATE CONSTRAINT TRIGGER end_session AFTER INSERT ON feedback_originals
            DEFERRABLE INITIALLY DEFERRED FOR EACH ROW WHEN (NEW.mqid = 'AMQ-END')
            EXECUTE FUNCTION end_session();
            """)
        journals = [self.journal("j1.jsonl", [{"sent": "m/sent.fin#1", "mqid": "AMQ-0001"}]),
                    self.journal("j2.jsonl", [{"sent": "m/sent.fin#2", "mqid": "AMQ-END"},
                                              {"sent": "m/sent.fin#3", "mqid": "AMQ-0003"}]),
                    self.journal("j3.jsonl", [{"sent": "m/sent.fin#4", "mqid": "AMQ-0004"}])]
        code, stdout, stderr = run("replay", "--store", store, *journals)
        self.assertEqual((code, stdout), (3, "1 m/sent.fin#1: registered AMQ-0001\n"))
        self.assertRegex(stderr, (
            r"^mteval: store: the PostgreSQL store .+: PostgreSQL: .+; applied: every event "
            r"reported above; may have been applied \(the connection was lost while the store "
            r"committed them; replayed again, they are duplicates if so\): {0}:1 to {0}:2; not "
            r"applied: every event after {0}:2, and the journals {1}\n$").format(
                re.escape(journals[1]), re.escape(journals[2])))
        self.assertEqual([line.split()[0] for line in run("status", "--store", store)[1]
                          .splitlines()], ["AMQ-0001"])


class ArrivalOrderTest(StoreTestCase):
    def test_shuffled_journals_end_in_the_same_status(self):
        with open(os.path.join(TRAFFIC, "day.jsonl")) as journal:
            events = [json.loads(line) for line in journal]
        # A reply that arrives twice keeps the time of its first arrival, which the order
        # decides by design: here both arrivals carry the first one's time.
        first = {}
        for event in events:
            first.setdefault(event.get("received"), event["at"])
            if "received" in event:
                event["at"] = first[event["received"]]
        for event in events:
            for kind in ("sent", "received"):
                if kind in event:
                    event[kind] = os.path.join(TRAFFIC, event[kind])
        expected = None
        shuffle = random.Random(15)
        for round_ in range(6):
            ordered = list(events)
            if round_ > 0:
                shuffle.shuffle(ordered)
            store = self.stores.postgresql() if round_ == 5 else self.stores.sqlite()
            journal = self.journal("order-%d.jsonl" % round_, ordered)
            code, _, stderr = run("replay", "--store", store, journal)
            self.assertEqual((code, stderr), (0, ""))
            status = self.status_json(store)
            for line in status:
                if "file" in line:
                    line["file"] = os.path.relpath(line["file"], TRAFFIC)
                # Each round has a journal of its own, in its own order.
                line.pop("journal", None)
                line.pop("event", None)
            if expected is None:
                expected = status
            self.assertEqual(status, expected, "order %d" % round_)


class GeneratedTrafficTest(StoreTestCase):
    PAYMENTS = 700

    def setUp(self):
        super().setUp()
        self.events = traffic.write_traffic(os.path.join(self.directory, "messages"),
                                            self.PAYMENTS)
        self.events = [{k: ("messages/" + v if k in ("sent", "received") else v)
                        for k, v in e.items()} for e in self.events]
        self.full = self.journal("day.jsonl", self.events)

    def uninterrupted(self, store):
        code, _, stderr = run("replay", "--store", store, self.full)
        self.assertEqual((code, stderr), (0, ""))
        return self.status_json(store)

    def test_a_run_killed_part_way_and_replayed_ends_as_an_uninterrupted_one(self):
        for kind, store in self.stores.each():
            with self.subTest(kind):
                expected = self.uninterrupted(self.stores.sqlite())
                process = subprocess.Popen([MTEVAL, "replay", "--store", store, self.full],
                                           stdout=subprocess.PIPE)
                for _ in range(600):
                    process.stdout.readline()
                still_running = process.poll() is None
                process.send_signal(signal.SIGKILL)
                process.communicate()
                self.assertTrue(still_running, "the run ended before it was killed")
                partial = self.status_json(store)
                self.assertNotEqual(partial, expected)
                code, stdout, _ = run("replay", "--store", store, self.full)
                self.assertEqual(code, 0)
                self.assertIn(": duplicate ", stdout)
                self.assertEqual(self.status_json(store), expected)

    def test_processes_sharing_a_postgresql_store_end_as_one_in_order(self):
        expected = self.uninterrupted(self.stores.sqlite())
        store = self.stores.postgresql()
        # Four processes, each with every fourth event (so one payment's events race in
        # different processes), and two more replaying the whole journal at the same time.
        journals = [self.journal("part-%d.jsonl" % p, self.events[p::4]) for p in range(4)]
        journals += [self.full, self.full]
        processes = [subprocess.Popen([MTEVAL, "replay", "--store", store, "--json", journal],
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for journal in journals]
        outputs = [process.communicate(timeout=300) for process in processes]
        for process, (_, stderr) in zip(processes, outputs):
            self.assertEqual((process.returncode, stderr), (0, b""))
        self.assertEqual(self.status_json(store), expected)
        # Every reply applied once: each original has one application per reply.
        for number in (0, self.PAYMENTS // 2, self.PAYMENTS - 1):
            code, stdout, _ = run("status", "--store", store, "--json", "--history",
                                  "AMQ-%07d" % number)
            self.assertEqual(code, 0)
            self.assertEqual(sorted(a["outcome"] for a in json_lines(stdout)),
                             ["matched", "matched", "registered"])


def main():
    global MTEVAL, EXAMPLES, TRAFFIC, SERVER
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    MTEVAL = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    TRAFFIC = os.path.join(EXAMPLES, "traffic")
    SERVER = PostgresServer()
    try:
        unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
    finally:
        SERVER.stop()


if __name__ == "__main__":
    main()
