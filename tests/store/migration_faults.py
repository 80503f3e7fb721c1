#!/usr/bin/env python3
"""The migration of a store of schema version 2 and the replay under faults, on both backends:
mteval killed at a random moment, a disk that fills during the SQLite migration, the PostgreSQL
server stopped during it, two writers and a reader opening one old store at once. After each
fault the store is the old one untouched or the migrated one whole, a run again completes, and
the references that the foreign keys of version 2 guarded all resolve.

The old stores are made from a replay by today's code, put back into the tables, indexes and
foreign keys of the version-2 fixtures (tests/store/fixtures): the rows of both versions are
the same, so the store's status after a migration equals the status of the same journals
replayed into a new store.

Usage: migration_faults.py MTEVAL [--payments N] [--kills N] [--seed N] [TEST...]
The defaults are a small seeded sample; larger figures try more of the migration's moments.
"""
import argparse
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from postgres_server import PostgresServer  # noqa: E402
import traffic  # noqa: E402

MTEVAL = None
SERVER = None
OPTIONS = None
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
TABLES = ["feedback_schema", "feedback_originals", "feedback_fields", "feedback_replies",
          "feedback_history", "feedback_conflicts"]

# Each reference that a foreign key of version 2 checked, as the rows whose reference does not
# resolve (a NULL reply or original of a reply is no reference); and a conflict belongs to the
# original of its history entry.
DANGLING_REFERENCES = [
    ("feedback_fields.original_id",
     "SELECT count(*) FROM feedback_fields f WHERE NOT EXISTS"
     " (SELECT 1 FROM feedback_originals o WHERE o.id = f.original_id)"),
    ("feedback_replies.original_id",
     "SELECT count(*) FROM feedback_replies r WHERE r.original_id IS NOT NULL AND NOT EXISTS"
     " (SELECT 1 FROM feedback_originals o WHERE o.id = r.original_id)"),
    ("feedback_history.original_id",
     "SELECT count(*) FROM feedback_history h WHERE NOT EXISTS"
     " (SELECT 1 FROM feedback_originals o WHERE o.id = h.original_id)"),
    ("feedback_history.reply_id",
     "SELECT count(*) FROM feedback_history h WHERE h.reply_id IS NOT NULL AND NOT EXISTS"
     " (SELECT 1 FROM feedback_replies r WHERE r.id = h.reply_id)"),
    ("feedback_conflicts.history_id",
     "SELECT count(*) FROM feedback_conflicts c WHERE NOT EXISTS"
     " (SELECT 1 FROM feedback_history h WHERE h.id = c.history_id"
     " AND h.original_id = c.original_id)"),
]


def mteval(*arguments, **keywords):
    return subprocess.run([MTEVAL, *arguments], capture_output=True, text=True, timeout=600,
                          **keywords)


class Backend:
    """One kind of store: how to make one, read its rows and describe its schema."""

    def rows(self, store, sql):
        raise NotImplementedError

    def dangling(self, store):
        """The references of `store` that do not resolve, by column, where there are any."""
        counts = {name: int(self.rows(store, sql)[0][0]) for name, sql in DANGLING_REFERENCES}
        return {name: count for name, count in counts.items() if count}

    def contents(self, store):
        """Every row of every table, in key order, as text: what a migration must keep."""
        return {table: self.rows(store, "SELECT * FROM %s ORDER BY %s" % (
            table, "1" if table == "feedback_schema" else "1, 2"))
            for (table,) in self.rows(store, self.TABLES)}


class Sqlite(Backend):
    name = "sqlite"
    TABLES = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"

    def __init__(self, directory):
        self._directory = directory
        self._count = 0

    def new(self):
        self._count += 1
        return os.path.join(self._directory, "store-%d.db" % self._count)

    def copy(self, store):
        copied = self.new()
        shutil.copy(store, copied)
        return copied

    def rows(self, store, sql):
        with sqlite3.connect("file:%s?mode=ro" % store, uri=True) as connection:
            return [tuple("" if v is None else str(v) for v in row)
                    for row in connection.execute(sql)]

    def schema(self, store):
        """The version, the foreign keys and the indexes: what tells a version from another."""
        with sqlite3.connect("file:%s?mode=ro" % store, uri=True) as connection:
            version = connection.execute("SELECT version FROM feedback_schema").fetchone()[0]
            keys = connection.execute(
                "SELECT count(*) FROM sqlite_master m, pragma_foreign_key_list(m.name)"
                " WHERE m.type = 'table'").fetchone()[0]
            indexes = [r[0] for r in connection.execute(
                "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"
                " ORDER BY name")]
        return version, keys, indexes

    def downgrade(self, store):
        """Puts the rows of the version-3 `store` into the tables and indexes of the version-2
        fixture, a file that today's code closed (no write-ahead log left)."""
        old = store + ".v2"
        with sqlite3.connect(os.path.join(FIXTURES, "version2.db")) as fixture:
            definitions = [r[0] for r in fixture.execute(
                "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid")]
        connection = sqlite3.connect(old)
        connection.execute("PRAGMA journal_mode = WAL")
        for definition in definitions:
            connection.execute(definition)
        connection.execute("ATTACH ? AS new", (store,))
        for table in TABLES:
            columns = ", ".join(r[1] for r in connection.execute(
                "SELECT * FROM pragma_table_info(?)", (table,)))
            connection.execute("INSERT INTO main.%s (%s) SELECT %s FROM new.%s" % (
                table, columns, columns, table))
        connection.execute("UPDATE feedback_schema SET version = 2")
        connection.commit()
        connection.close()
        os.replace(old, store)

    def files(self, store):
        with open(store, "rb") as file:
            return {"": file.read()}


class Postgres(Backend):
    name = "postgresql"
    TABLES = "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1"

    def __init__(self, server):
        self.server = server

    def new(self):
        return self.server.fresh_database()

    def copy(self, store):
        """A new database that holds what `store` holds."""
        self._copies = getattr(self, "_copies", 0) + 1
        name = "copy%d" % self._copies
        template = store.split("?")[0].rsplit("/", 1)[1]
        self.server.run_sql(self.server.uri("postgres"),
                            ("CREATE DATABASE %s TEMPLATE %s;" % (name, template)).encode())
        return self.server.uri(name)

    def rows(self, store, sql):
        return [tuple(line.split("|")) for line in self.server.rows_sql(store, sql)]

    def schema(self, store):
        version = int(self.server.rows_sql(store, "SELECT version FROM feedback_schema")[0])
        keys = int(self.server.rows_sql(
            store, "SELECT count(*) FROM pg_constraint WHERE contype = 'f' AND"
                   " connamespace = CAST(current_schema() AS REGNAMESPACE)")[0])
        indexes = self.server.rows_sql(
            store, "SELECT indexname FROM pg_indexes WHERE schemaname = current_schema() AND"
                   " indexname NOT LIKE '%_pkey' AND indexname NOT LIKE '%_key' ORDER BY 1")
        return version, keys, indexes

    def downgrade(self, store):
        """Gives the version-3 `store` the foreign keys and indexes of the version-2 fixture."""
        with open(os.path.join(FIXTURES, "version2-postgresql.sql")) as dump:
            statements = dump.read().split(";\n")
        keys = [s.strip() for s in statements if "FOREIGN KEY" in s]
        index = [s.strip() for s in statements if "INDEX feedback_history_reply " in s]
        script = ["DROP INDEX feedback_history_ambiguous", "DROP INDEX feedback_history_identity",
                  "ALTER TABLE feedback_history DROP COLUMN identity", *index, *keys,
                  "UPDATE feedback_schema SET version = 2"]
        self.server.run_sql(store, ("BEGIN;\n%s;\nCOMMIT;\n" % ";\n".join(script)).encode())

    def files(self, store):
        return {}


class Day:
    """Generated traffic in a folder: the journal that makes the old store and the one that a
    later replay brings."""

    def __init__(self, directory, payments):
        events = traffic.write_traffic(os.path.join(directory, "messages"), payments)
        events = [{k: ("messages/" + v if k in ("sent", "received") else v)
                   for k, v in e.items()} for e in events]
        cut = len(events) - 3 * max(1, payments // 20)
        self.directory = directory
        self.before = self._journal("before.jsonl", events[:cut])
        # For the code of version 1, which knew no times.
        self.before_untimed = self._journal("before-untimed.jsonl", [
            {k: v for k, v in e.items() if k != "at"} for e in events[:cut]])
        self.later = self._journal("later.jsonl", events[cut:])
        self.empty = self._journal("empty.jsonl", [])

    def _journal(self, name, events):
        path = os.path.join(self.directory, name)
        traffic.write_journal(path, events)
        return path


class MigrationFaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="orvane-migration-faults-")
        cls.day = Day(cls.directory, OPTIONS.payments)
        cls.random = random.Random(OPTIONS.seed)
        cls.backends = [Sqlite(cls.directory), Postgres(SERVER)]
        cls.expected = {}
        cls.templates = {}
        cls.migrated = {}
        for backend in cls.backends:
            # What the journals give a new store, and the old store that the first made.
            fresh = backend.new()
            for journal in (cls.day.before, cls.day.later):
                cls.replay(fresh, journal)
            cls.expected[backend.name] = cls.status(fresh)
            template = backend.new()
            if OPTIONS.old_mteval:
                # A store that the code of an older version made.
                untimed = OPTIONS.old_version == 1
                completed = subprocess.run(
                    [OPTIONS.old_mteval, "replay", "--store", template,
                     cls.day.before_untimed if untimed else cls.day.before],
                    capture_output=True, text=True)
                if completed.returncode != 0:
                    raise AssertionError(completed.stderr)
                # Version 1 kept no times: the status to reach is that of its uninterrupted
                # migration.
                if untimed:
                    migrated = backend.copy(template)
                    cls.replay(migrated, cls.day.later)
                    cls.expected[backend.name] = cls.status(migrated)
            else:
                cls.replay(template, cls.day.before)
                backend.downgrade(template)
            cls.templates[backend.name] = template
            # What the migration makes of it, uninterrupted.
            migrated = backend.copy(template)
            cls.replay(migrated, cls.day.empty)
            cls.migrated[backend.name] = backend.contents(migrated)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.directory, ignore_errors=True)

    @staticmethod
    def replay(store, *journals):
        completed = mteval("replay", "--store", store, *journals)
        if completed.returncode != 0:
            raise AssertionError("replay of %s: %d %s" % (journals, completed.returncode,
                                                         completed.stderr))
        return completed

    @staticmethod
    def status(store):
        completed = mteval("status", "--store", store, "--json")
        if completed.returncode != 0 or completed.stderr:
            raise AssertionError("status: %d %s" % (completed.returncode, completed.stderr))
        return completed.stdout

    def old_store(self, backend):
        """A copy of the old store: its location and what it holds."""
        store = backend.copy(self.templates[backend.name])
        return store, backend.contents(store), backend.files(store), backend.schema(store)

    def assert_whole(self, backend, store, before, files, schema, label):
        """`store` is the old one untouched, or wholly migrated with the same rows, and every
        reference resolves. Returns True iff it was migrated."""
        now = backend.schema(store)
        contents = backend.contents(store)
        version3 = now[0] == 3
        if version3:
            self.assertEqual(now[1:], (0, VERSION3_INDEXES), label)
            self.assertEqual(backend.dangling(store), {}, label)
            before = self.migrated[backend.name]
        else:
            self.assertEqual(now, schema, label)
            if backend.name == "sqlite":
                # The store file itself is as it was: what was written went to the log alone.
                self.assertEqual(backend.files(store)[""], files[""], label)
        self.assertEqual(contents, before, label)
        return version3

    def assert_run_again_completes(self, backend, store, label):
        completed = mteval("replay", "--store", store, self.day.later)
        self.assertEqual((completed.returncode, completed.stderr), (0, ""), label)
        self.assertEqual(backend.schema(store)[:2], (3, 0), label)
        self.assertEqual(backend.dangling(store), {}, label)
        self.assertEqual(self.status(store), self.expected[backend.name], label)

    def test_a_migration_uninterrupted_keeps_every_row(self):
        if OPTIONS.old_version != 2:
            self.skipTest("version 1 moves its rows")
        for backend in self.backends:
            with self.subTest(backend.name):
                before = backend.contents(self.templates[backend.name])
                self.assertEqual(self.migrated[backend.name],
                                 dict(before, feedback_schema=[("3",)]))

    def test_a_migration_killed_at_any_moment_leaves_the_old_store_or_the_new_one(self):
        for backend in self.backends:
            # How long a migration takes here, to kill within it: a replay of no event.
            store, *_ = self.old_store(backend)
            start = time.monotonic()
            self.replay(store, self.day.empty)
            span = time.monotonic() - start
            outcomes = {False: 0, True: 0}
            for trial in range(OPTIONS.kills):
                label = "%s kill %d" % (backend.name, trial)
                with self.subTest(label):
                    store, before, files, schema = self.old_store(backend)
                    process = subprocess.Popen(
                        [MTEVAL, "replay", "--store", store, self.day.empty],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        process.wait(timeout=self.random.uniform(0, span))
                    except subprocess.TimeoutExpired:
                        process.send_signal(signal.SIGKILL)
                    process.wait()
                    outcomes[self.assert_whole(backend, store, before, files, schema, label)] += 1
                    self.assert_run_again_completes(backend, store, label)
            print("%s: %d kills left the old version, %d version 3 (moments in %.2f s)" % (
                backend.name, outcomes[False], outcomes[True], span), file=sys.stderr)


    def test_a_disk_that_fills_during_the_sqlite_migration(self):
        """The migration makes four tables anew, a second copy of most of the store in the
        write-ahead log: on a file system with less room than that it fails and says so."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system takes root")
        backend = self.backends[0]
        size = os.path.getsize(self.templates[backend.name])
        failures = 0
        for room in (0.05, 0.3, 0.7, 3.0):
            label = "room %.0f %%" % (room * 100)
            with self.subTest(label):
                store, before, files, schema = self.old_store(backend)
                mount = os.path.join(self.directory, "full")
                out = os.path.join(self.directory, "out")
                for folder in (mount, out):
                    shutil.rmtree(folder, ignore_errors=True)
                    os.mkdir(folder)
                # A file system of its own, in a mount namespace of its own: gone with it.
                limit = (int(size * (1 + room)) // 4096 + 16) * 4096
                subprocess.run(
                    ["unshare", "-m", "sh", "-ec",
                     'mount -t tmpfs -o size=$1 tmpfs "$2"; cp "$3" "$2/store.db"; set +e;'
                     ' "$4" replay --store "$2/store.db" "$5" 2>"$6/stderr"; echo $? >"$6/status";'
                     ' cp "$2"/store.db* "$6"/',
                     "sh", str(limit), mount, store, MTEVAL, self.day.empty, out],
                    check=True, timeout=600)
                with open(os.path.join(out, "status")) as status, \
                        open(os.path.join(out, "stderr")) as stderr:
                    code, message = int(status.read()), stderr.read()
                for name in os.listdir(out):
                    if name.startswith("store.db"):
                        shutil.copy(os.path.join(out, name), store + name[len("store.db"):])
                migrated = self.assert_whole(backend, store, before, files, schema, label)
                if code == 0:
                    self.assertTrue(migrated, label)
                    self.assertEqual(message, "", label)
                else:
                    failures += 1
                    self.assertFalse(migrated, label)
                    self.assertEqual((code, message), (2, (
                        "mteval: store: cannot migrate the SQLite store %s/store.db from schema "
                        "version 2 to 3: SQLite: database or disk is full\n" % mount)), label)
                # Once the disk has room.
                self.assert_run_again_completes(backend, store, label)
        self.assertGreater(failures, 0, "no disk was too small")


    def migration_held_part_way(self, store):
        """mteval replay migrating the PostgreSQL `store`, held part-way: a session that read
        feedback_fields holds it until the session ends, and the migration, which has made the
        three tables before it anew, waits for it. Returns the process and the session."""
        backend = self.backends[1]
        session = backend.server.session(store)
        session.stdin.write("BEGIN;\nSELECT count(*) FROM feedback_fields;\n")
        session.stdout.readline()
        process = subprocess.Popen([MTEVAL, "replay", "--store", store, self.day.empty],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Bounded by the count of looks, not by a time: the migration reaches the lock soon.
        for _ in range(6000):
            waiting = backend.rows(store, "SELECT count(*) FROM pg_locks l JOIN pg_class c ON"
                                          " c.oid = l.relation WHERE NOT l.granted AND"
                                          " c.relname = 'feedback_fields'")
            if waiting[0][0] != "0" or process.poll() is not None:
                break
            time.sleep(0.01)
        self.assertIsNone(process.poll(), "the migration did not wait")
        self.assertEqual(backend.rows(store, "SELECT count(*) FROM pg_locks WHERE NOT granted"),
                         [("1",)])
        return process, session

    def test_the_postgresql_server_stopped_or_mteval_killed_part_way_through_the_migration(self):
        backend = self.backends[1]
        for fault in ("server stopped", "killed"):
            with self.subTest(fault):
                store, before, files, schema = self.old_store(backend)
                process, session = self.migration_held_part_way(store)
                if fault == "killed":
                    process.send_signal(signal.SIGKILL)
                    process.communicate(timeout=600)
                    session.stdin.close()
                    session.wait(timeout=600)
                else:
                    backend.server.halt()
                    stdout, stderr = process.communicate(timeout=600)
                    session.stdin.close()
                    session.wait(timeout=600)
                    backend.server.start()
                    name = store.split("?")[0].rsplit("/", 1)[1]
                    self.assertEqual(process.returncode, 2)
                    self.assertEqual(stdout, "")
                    self.assertRegex(stderr, (
                        r'^mteval: store: cannot migrate the PostgreSQL store "%s" on \S+ '
                        r'port \d+ from schema version 2 to 3: PostgreSQL: .+\n$' % name))
                    self.assertNotIn("postgresql://", stderr)
                self.assertFalse(self.assert_whole(backend, store, before, files, schema, fault))
                self.assert_run_again_completes(backend, store, fault)


    def test_two_writers_and_a_reader_opening_an_old_store_at_once(self):
        """The writers migrate it once and both go on; the reader reads it, of either version,
        as the old store held it."""
        for backend in self.backends:
            store, *_ = self.old_store(backend)
            shown = self.status(store)
            for trial in range(OPTIONS.kills):
                label = "%s round %d" % (backend.name, trial)
                with self.subTest(label):
                    store, before, files, schema = self.old_store(backend)
                    commands = [["replay", "--store", store, self.day.empty]] * 2
                    commands.insert(self.random.randrange(3), ["status", "--store", store,
                                                               "--json"])
                    processes = [subprocess.Popen([MTEVAL, *command], stdout=subprocess.PIPE,
                                                  stderr=subprocess.PIPE, text=True)
                                 for command in commands]
                    for command, process in zip(commands, processes):
                        stdout, stderr = process.communicate(timeout=600)
                        self.assertEqual((process.returncode, stderr), (0, ""), command)
                        if command[0] == "status":
                            self.assertEqual(stdout, shown, label)
                    self.assertTrue(self.assert_whole(backend, store, before, files, schema,
                                                      label))
                    self.assert_run_again_completes(backend, store, label)


    def test_replays_killed_at_random_moments_end_as_one_uninterrupted(self):
        """Each kill leaves every reference resolved; the replays again end as one."""
        for backend in self.backends:
            journals = [self.day.before, self.day.later]
            start = time.monotonic()
            self.replay(backend.new(), *journals)
            span = time.monotonic() - start
            store = backend.new()
            killed = 0
            for trial in range(OPTIONS.kills):
                label = "%s kill %d" % (backend.name, trial)
                with self.subTest(label):
                    process = subprocess.Popen([MTEVAL, "replay", "--store", store, *journals],
                                               stdout=subprocess.DEVNULL)
                    try:
                        process.wait(timeout=self.random.uniform(0, span))
                    except subprocess.TimeoutExpired:
                        process.send_signal(signal.SIGKILL)
                        killed += 1
                    process.wait()
                    if os.path.exists(store) or backend.name == "postgresql":
                        self.assertEqual(backend.dangling(store), {}, label)
            print("%s: %d of %d replays killed part-way (moments in %.2f s)" % (
                backend.name, killed, OPTIONS.kills, span), file=sys.stderr)
            self.replay(store, *journals)
            self.assertEqual(backend.dangling(store), {}, backend.name)
            self.assertEqual(self.status(store), self.expected[backend.name], backend.name)


# The indexes of a store of version 3 (those of unique and primary keys apart).
VERSION3_INDEXES = [
    "feedback_conflicts_history", "feedback_conflicts_original", "feedback_history_ambiguous",
    "feedback_history_original", "feedback_originals_ftpid", "feedback_originals_issuer",
    "feedback_originals_mir", "feedback_originals_state", "feedback_originals_trn",
    "feedback_replies_unresolved", "feedback_replies_waiting"]


def main():
    global MTEVAL, SERVER, OPTIONS
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("mteval")
    parser.add_argument("--payments", type=int, default=300)
    parser.add_argument("--kills", type=int, default=4)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--old-mteval", help="an mteval of an older schema version that makes "
                        "the old stores (default: today's, its stores put back into version 2)")
    parser.add_argument("--old-version", type=int, default=2)
    OPTIONS, tests = parser.parse_known_args()
    MTEVAL = os.path.abspath(OPTIONS.mteval)
    SERVER = PostgresServer()
    try:
        unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
    finally:
        SERVER.stop()


if __name__ == "__main__":
    main()
