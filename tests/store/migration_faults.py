#!/usr/bin/env python3
"""The migration of a store of schema version 1 or 2 and the replay under faults, on both
backends: mteval killed at a random moment, a disk that fills during the SQLite migration, the
PostgreSQL server stopped during it, two writers and a reader opening one old store at once.
After each fault the store is the old one untouched or the migrated one whole, a run again
completes, and the references that the foreign keys of the old versions guarded all resolve.

The old stores are made from a replay by today's code, put back into the tables, indexes and
foreign keys of the fixtures of versions 2 and 1 (tests/store/fixtures): the rows of version 2
are those of today, so the status after its migration equals the status of the same journals
replayed into a new store; version 1 kept no times, so its migration is compared with one left
uninterrupted. --old-mteval makes them with the code of an older version instead.

Usage: migration_faults.py MTEVAL [--payments N] [--kills N] [--seed N]
                           [--old-mteval MTEVAL --old-version N] [TEST...]
The defaults are a small seeded sample; larger figures try more of the migration's moments.
"""
import argparse
import contextlib
import fcntl
import json
import os
import random
import re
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

# fcntl's F_SETPIPE_SZ (Linux), which Python 3.10 names.
F_SETPIPE_SZ = getattr(fcntl, "F_SETPIPE_SZ", 1031)

MTEVAL = None
SERVER = None
OPTIONS = None
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
TABLES = ["feedback_schema", "feedback_originals", "feedback_fields", "feedback_replies",
          "feedback_history", "feedback_conflicts"]

# Each reference that a foreign key of versions 1 and 2 checked, as the rows whose reference
# does not resolve (a NULL reply or original of a reply is no reference); and a conflict belongs
# to the original of its history entry.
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

    def downgrade(self, store, version):
        """The store of `version` that holds what the version-3 `store` holds (which may
        become it)."""
        if version == 2:
            return self.downgrade_to_version2(store)
        return self.downgrade_to_version1(store)

    def tables(self, store):
        return [table for (table,) in self.rows(store, self.LIST_TABLES)]

    def recover(self, store):
        """What a reader says of `store` that a killed writer left to recover, if it must be
        recovered before it can be read; the store then as the next writer finds it."""
        return None

    def contents(self, store):
        """Every row of every table, in key order, as text: what a migration must keep. The
        rows of PostgreSQL's feedback_key_locks only carry locks (a crash empties it)."""
        return {table: self.rows(store, "SELECT * FROM %s ORDER BY %s" % (
            table, "1" if table == "feedback_schema" else "1, 2"))
            for table in self.tables(store) if table != "feedback_key_locks"}


def named(store):
    """How errors name `store`: an SQLite file by its path, a PostgreSQL one by its database."""
    if store.startswith("postgresql:"):
        return '"%s"' % store.split("?")[0].rsplit("/", 1)[1]
    return store


# The rows of version 1 that hold what a store of version 3 holds, each NULL as None: an
# application per reply and original it was applied to (a pending reply's without original),
# its conflicts as a JSON list; registrations had no entry.
VERSION1_ROWS = [
    ("feedback_originals",
     "SELECT id, mqid, ftpid, trn, issuer, COALESCE('=' || mir, '') FROM feedback_originals"),
    ("feedback_fields", "SELECT original_id, name, value FROM feedback_fields"),
    ("feedback_replies",
     "SELECT id, identity, file, token, correl_id, fields, conditions,"
     " CASE outcome WHEN 2 THEN 'matched' WHEN 3 THEN 'pending' ELSE 'ambiguous' END,"
     " COALESCE('=' || original_id, '') FROM feedback_replies ORDER BY id"),
]
VERSION1_APPLICATIONS = (
    "SELECT r.id, COALESCE('=' || h.original_id, ''),"
    " CASE r.outcome WHEN 4 THEN 'ambiguous' WHEN 3 THEN 'pending' ELSE 'matched' END,"
    " COALESCE(h.fields, '{}'), COALESCE('=' || h.id, '')"
    " FROM feedback_replies r LEFT JOIN feedback_history h ON h.reply_id = r.id"
    " ORDER BY COALESCE(h.id, 0), r.id")
VERSION1_CONFLICTS = "SELECT history_id, name, is_key, kept, refused FROM feedback_conflicts"


def version1_rows(backend, store):
    """The rows of each table of version 1 for what the version-3 `store` holds."""
    def value(text):
        return None if text == "" else text[1:]
    tables = {}
    for table, sql in VERSION1_ROWS:
        rows = backend.rows(store, sql)
        if table == "feedback_originals":
            rows = [(*row[:5], value(row[5])) for row in rows]
        elif table == "feedback_replies":
            rows = [(*row[:8], value(row[8])) for row in rows]
        tables[table] = rows
    conflicts = {}
    for history, name, key, kept, refused in backend.rows(store, VERSION1_CONFLICTS):
        conflicts.setdefault(history, []).append(
            {"kept": kept, "key": key == "1", "name": name, "refused": refused})
    tables["feedback_applications"] = [
        (number, reply, value(original), outcome, fields,
         json.dumps(conflicts.get(value(history), []), separators=(",", ":")))
        for number, (reply, original, outcome, fields, history)
        in enumerate(backend.rows(store, VERSION1_APPLICATIONS), 1)]
    return tables


class Sqlite(Backend):
    name = "sqlite"
    LIST_TABLES = "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"

    def __init__(self, directory):
        self._directory = directory
        self._count = 0

    def new(self):
        self._count += 1
        return os.path.join(self._directory, "store-%d.db" % self._count)

    def tables(self, store):
        return super().tables(store) if os.path.exists(store) else []

    def recover(self, store):
        # A writer killed while it switched the new file to WAL leaves a rollback journal that
        # only a connection that may write rolls back, as the next replay does.
        journal = store + "-journal"
        if not os.path.exists(journal) or os.path.getsize(journal) == 0:
            return None
        said = mteval("status", "--store", store)
        with contextlib.closing(sqlite3.connect(store)) as connection:
            connection.execute(self.LIST_TABLES).fetchall()
        return said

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

    def downgrade_to_version2(self, store):
        """Puts the rows of the version-3 `store` into the tables and indexes of the version-2
        fixture, a file that today's code closed (no write-ahead log left), and returns it."""
        old = store + ".v2"
        # Immutable: read where it lies, the fixture gains no -wal or -shm beside it.
        fixture_uri = "file:%s?immutable=1" % os.path.join(FIXTURES, "version2.db")
        with contextlib.closing(sqlite3.connect(fixture_uri, uri=True)) as fixture:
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
        return store

    def downgrade_to_version1(self, store):
        """Puts what the version-3 `store` holds into the tables of the version-1 fixture, and
        returns it."""
        tables = version1_rows(self, store)
        old = store + ".v1"
        shutil.copy(os.path.join(FIXTURES, "version1.db"), old)
        connection = sqlite3.connect(old)
        for table in tables:
            connection.execute("DELETE FROM %s" % table)
        for table, rows in tables.items():
            if rows:
                connection.executemany("INSERT INTO %s VALUES (%s)" % (
                    table, ", ".join("?" * len(rows[0]))), rows)
        connection.commit()
        connection.execute("VACUUM")
        connection.close()
        os.replace(old, store)
        return store

    def files(self, store):
        with open(store, "rb") as file:
            return {"": file.read()}


class Postgres(Backend):
    name = "postgresql"
    LIST_TABLES = "SELECT tablename FROM pg_tables WHERE schemaname = current_schema() ORDER BY 1"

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

    def downgrade_to_version2(self, store):
        """Gives the version-3 `store` the foreign keys and indexes of the version-2 fixture,
        and returns it."""
        with open(os.path.join(FIXTURES, "version2-postgresql.sql")) as dump:
            statements = dump.read().split(";\n")
        keys = [s.strip() for s in statements if "FOREIGN KEY" in s]
        index = [s.strip() for s in statements if "INDEX feedback_history_reply " in s]
        script = ["DROP INDEX feedback_history_ambiguous", "DROP INDEX feedback_history_identity",
                  "ALTER TABLE feedback_history DROP COLUMN identity", *index, *keys,
                  "UPDATE feedback_schema SET version = 2"]
        self.server.run_sql(store, ("BEGIN;\n%s;\nCOMMIT;\n" % ";\n".join(script)).encode())
        return store

    def downgrade_to_version1(self, store):
        """Makes a new database of the version-1 fixture's tables that holds what the
        version-3 `store` holds, and returns it."""
        tables = version1_rows(self, store)
        old = self.new()
        with open(os.path.join(FIXTURES, "version1-postgresql.sql"), "rb") as dump:
            self.server.run_sql(old, dump.read())

        def literal(value):
            return "NULL" if value is None else "'%s'" % str(value).replace("'", "''")
        script = ["BEGIN", "TRUNCATE %s" % ", ".join(tables)]
        for table, rows in tables.items():
            for first in range(0, len(rows), 1000):
                script.append("INSERT INTO %s OVERRIDING SYSTEM VALUE VALUES %s" % (
                    table, ", ".join("(%s)" % ", ".join(literal(v) for v in row)
                                     for row in rows[first:first + 1000])))
            if table != "feedback_fields":
                script.append("SELECT setval(pg_get_serial_sequence('%s', 'id'),"
                              " (SELECT COALESCE(MAX(id), 0) + 1 FROM %s), false)" % (
                                  table, table))
        script.append("COMMIT")
        self.server.run_sql(old, (";\n".join(script) + ";\n").encode())
        return old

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


class Old:
    """An old store of one backend and version, made once and copied for each trial, with
    what its migration makes of it and the status that its replays end in."""

    def __init__(self, backend, version, template, expected):
        self.backend = backend
        self.version = version
        self.template = template
        self.expected = expected
        self.label = "%s version %d" % (backend.name, version)
        migrated = backend.copy(template)
        MigrationFaultTest.replay(migrated, MigrationFaultTest.day.empty)
        self.migrated = backend.contents(migrated)

    def copy(self):
        """A copy of the old store: its location, its rows, its files and its schema."""
        store = self.backend.copy(self.template)
        return (store, self.backend.contents(store), self.backend.files(store),
                self.backend.schema(store))


class MigrationFaultTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="orvane-migration-faults-")
        cls.day = Day(cls.directory, OPTIONS.payments)
        cls.random = random.Random(OPTIONS.seed)
        cls.backends = [Sqlite(cls.directory), Postgres(SERVER)]
        cls.olds = []
        cls.fresh = {}
        for backend in cls.backends:
            # What the journals give a new store: the status that the old store's replays end
            # in, where the old version kept what it needs (version 1 kept no times).
            fresh = backend.new()
            for journal in (cls.day.before, cls.day.later):
                cls.replay(fresh, journal)
            expected = cls.status(fresh)
            cls.fresh[backend.name] = expected
            if OPTIONS.old_mteval:
                # A store that the code of an older version made.
                template = backend.new()
                untimed = OPTIONS.old_version == 1
                completed = subprocess.run(
                    [OPTIONS.old_mteval, "replay", "--store", template,
                     cls.day.before_untimed if untimed else cls.day.before],
                    capture_output=True, text=True)
                if completed.returncode != 0:
                    raise AssertionError(completed.stderr)
                cls.olds.append(cls.old(backend, OPTIONS.old_version, template, expected))
                continue
            today = backend.new()
            cls.replay(today, cls.day.before)
            for version in (2, 1):
                template = backend.downgrade(backend.copy(today), version)
                cls.olds.append(cls.old(backend, version, template, expected))

    @classmethod
    def old(cls, backend, version, template, expected):
        if version == 1:
            # The status to reach is that of the uninterrupted migration.
            migrated = backend.copy(template)
            cls.replay(migrated, cls.day.later)
            expected = cls.status(migrated)
        return Old(backend, version, template, expected)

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

    def assert_whole(self, old, store, before, files, schema, label):
        """`store` is the old one untouched, or wholly migrated as an uninterrupted migration
        makes it, and every reference resolves. Returns True iff it was migrated."""
        backend = old.backend
        now = backend.schema(store)
        contents = backend.contents(store)
        version3 = now[0] == 3
        if version3:
            self.assertEqual(now[1:], (0, VERSION3_INDEXES), label)
            self.assertEqual(backend.dangling(store), {}, label)
            before = old.migrated
        else:
            self.assertEqual(now, schema, label)
            if backend.name == "sqlite":
                # The store file itself is as it was: what was written went to the log alone.
                self.assertEqual(backend.files(store)[""], files[""], label)
        self.assertEqual(contents, before, label)
        return version3

    def assert_run_again_completes(self, old, store, label):
        completed = mteval("replay", "--store", store, self.day.later)
        self.assertEqual((completed.returncode, completed.stderr), (0, ""), label)
        self.assertEqual(old.backend.schema(store)[:2], (3, 0), label)
        self.assertEqual(old.backend.dangling(store), {}, label)
        self.assertEqual(self.status(store), old.expected, label)

    def test_a_migration_from_version2_keeps_every_row(self):
        for old in self.olds:
            if old.version == 2:
                with self.subTest(old.label):
                    before = old.backend.contents(old.template)
                    # Version 3 adds the identity of a registration again, none in version 2.
                    history = [row + ("",) for row in before["feedback_history"]]
                    self.assertEqual(old.migrated, dict(before, feedback_schema=[("3",)],
                                                        feedback_history=history))

    def test_a_migration_killed_at_any_moment_leaves_the_old_store_or_the_new_one(self):
        for old in self.olds:
            # When a replay of no event starts migrating and when it ends, to kill within.
            store, *_ = old.copy()
            span = []
            for _ in range(2):
                start = time.monotonic()
                self.replay(store, self.day.empty)
                span.insert(0, time.monotonic() - start)
            outcomes = {False: 0, True: 0}
            for trial in range(OPTIONS.kills):
                label = "%s kill %d" % (old.label, trial)
                with self.subTest(label):
                    store, before, files, schema = old.copy()
                    process = subprocess.Popen(
                        [MTEVAL, "replay", "--store", store, self.day.empty],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                    try:
                        process.wait(timeout=self.random.uniform(0.8 * span[0], 1.1 * span[1]))
                    except subprocess.TimeoutExpired:
                        process.send_signal(signal.SIGKILL)
                    process.wait()
                    outcomes[self.assert_whole(old, store, before, files, schema, label)] += 1
                    self.assert_run_again_completes(old, store, label)
            print("%s: %d kills left the old version, %d version 3 (migration from %.2f s to "
                  "%.2f s)" % (old.label, outcomes[False], outcomes[True], *span),
                  file=sys.stderr)

    def test_a_disk_that_fills_during_the_sqlite_migration(self):
        """The migration makes four tables anew, a second copy of most of the store in the
        write-ahead log: on a file system with less room than that it fails and says so."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small file system takes root")
        for old in self.olds:
            if old.backend.name != "sqlite":
                continue
            size = os.path.getsize(old.template)
            failures = 0
            for room in (0.05, 0.3, 0.7, 1.5, 3.0):
                label = "%s room %.0f %%" % (old.label, room * 100)
                with self.subTest(label):
                    failures += self.migrate_on_a_small_disk(old, int(size * (1 + room)), label)
            self.assertGreater(failures, 0, "no disk was too small")

    def migrate_on_a_small_disk(self, old, room, label):
        """Migrates a copy of `old` on a file system of `room` bytes; returns 1 iff that
        failed."""
        store, before, files, schema = old.copy()
        mount = os.path.join(self.directory, "full")
        out = os.path.join(self.directory, "out")
        for folder in (mount, out):
            shutil.rmtree(folder, ignore_errors=True)
            os.mkdir(folder)
        # A file system of its own, in a mount namespace of its own: gone with it. The store's
        # files are copied out as the failure left them.
        subprocess.run(
            ["unshare", "-m", "sh", "-ec",
             'mount -t tmpfs -o size=$1 tmpfs "$2"; cp "$3" "$2/store.db"; set +e;'
             ' "$4" replay --store "$2/store.db" "$5" 2>"$6/stderr"; echo $? >"$6/status";'
             ' cp "$2"/store.db* "$6"/',
             "sh", str((room // 4096 + 16) * 4096), mount, store, MTEVAL, self.day.empty, out],
            check=True, timeout=600)
        with open(os.path.join(out, "status")) as status, \
                open(os.path.join(out, "stderr")) as stderr:
            code, message = int(status.read()), stderr.read()
        for name in os.listdir(out):
            if name.startswith("store.db"):
                shutil.copy(os.path.join(out, name), store + name[len("store.db"):])
        migrated = self.assert_whole(old, store, before, files, schema, label)
        if code == 0:
            self.assertTrue(migrated, label)
            self.assertEqual(message, "", label)
        else:
            self.assertFalse(migrated, label)
            self.assertEqual((code, message), (2, (
                "mteval: store: cannot migrate the SQLite store %s/store.db from schema "
                "version %d to 3: SQLite: database or disk is full\n" % (mount, old.version))),
                label)
        # Once the disk has room.
        self.assert_run_again_completes(old, store, label)
        return 0 if code == 0 else 1

    def migration_held_part_way(self, old, store):
        """mteval replay migrating the PostgreSQL `store`, held part-way: a session that read
        feedback_fields holds it until the session ends, and the migration, which has made the
        three tables before it anew (and moved the rows of version 1), waits for it. Returns
        the process and the session."""
        backend = old.backend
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
        for old in self.olds:
            if old.backend.name != "postgresql":
                continue
            for fault in ("server stopped", "killed"):
                label = "%s %s" % (old.label, fault)
                with self.subTest(label):
                    store, before, files, schema = old.copy()
                    process, session = self.migration_held_part_way(old, store)
                    if fault == "killed":
                        process.send_signal(signal.SIGKILL)
                        process.communicate(timeout=600)
                        session.stdin.close()
                        session.wait(timeout=600)
                    else:
                        old.backend.server.halt()
                        stdout, stderr = process.communicate(timeout=600)
                        session.stdin.close()
                        session.wait(timeout=600)
                        old.backend.server.start()
                        name = store.split("?")[0].rsplit("/", 1)[1]
                        self.assertEqual((process.returncode, stdout), (2, ""), label)
                        self.assertRegex(stderr, (
                            r'^mteval: store: cannot migrate the PostgreSQL store "%s" on \S+ '
                            r'port \d+ from schema version %d to 3: PostgreSQL: .+\n$' % (
                                name, old.version)))
                        self.assertNotIn("postgresql://", stderr)
                    self.assertFalse(self.assert_whole(old, store, before, files, schema, label))
                    self.assert_run_again_completes(old, store, label)

    def test_a_reader_holding_its_snapshot_while_the_postgresql_migration_waits(self):
        """A status whose output waits for its reader holds what it read; the migration waits
        for it, and both end well (changing a table's constraints locks the tables one after
        the other, and one held meanwhile made a deadlock that failed the status)."""
        for old in self.olds:
            if (old.backend.name, old.version) != ("postgresql", 2):
                continue
            store, before, files, schema = old.copy()
            backend = old.backend
            name = store.split("?")[0].rsplit("/", 1)[1]
            # Deadlocks found at once: a wait longer than that is past the check.
            backend.server.run_sql(backend.server.uri("postgres"), (
                "ALTER DATABASE %s SET deadlock_timeout = '10ms';" % name).encode())
            # A pipe smaller than the output buffer: the status waits at its first flush.
            read_end, write_end = os.pipe()
            fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
            reader = subprocess.Popen([MTEVAL, "status", "--store", store, "--json"],
                                      stdout=write_end, stderr=subprocess.PIPE, text=True)
            os.close(write_end)
            output = os.fdopen(read_end)
            try:
                holding = ("SELECT count(*) FROM pg_locks l JOIN pg_class c ON c.oid = l.relation"
                           " WHERE c.relname = 'feedback_originals' AND l.granted")
                self.wait_until(lambda: backend.rows(store, holding) != [("0",)], reader)
                writer = subprocess.Popen([MTEVAL, "replay", "--store", store, self.day.empty],
                                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                          text=True)
                waiting = "SELECT count(*) FROM pg_locks WHERE NOT granted"
                self.wait_until(lambda: backend.rows(store, waiting) != [("0",)], writer)
                # Past the deadlock check of the migration's wait.
                time.sleep(0.2)
                shown = output.read()
            finally:
                output.close()
            self.assertEqual((reader.wait(timeout=600), reader.stderr.read()), (0, ""))
            self.assertEqual(shown, self.status(old.template))
            self.assertEqual(writer.communicate(timeout=600), ("", ""))
            self.assertEqual(writer.returncode, 0)
            self.assertTrue(self.assert_whole(old, store, before, files, schema, "reader"))

    def started(self, arguments, **keywords):
        """mteval with `arguments`, its standard error a pipe, stopped at the end of the test
        if it still runs."""
        process = subprocess.Popen([MTEVAL, *arguments], stderr=subprocess.PIPE, text=True,
                                   **keywords)

        def end():
            if process.poll() is None:
                process.kill()
            process.communicate()
        self.addCleanup(end)
        return process

    def held_status(self, store):
        """`mteval status --json` on `store`, writing into a pipe smaller than its output that
        nobody reads yet: returns it, once it wrote its first line, holding its snapshot (as a
        status paused in a pager does), with its first line and the pipe to read the rest."""
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        reader = self.started(["status", "--store", store, "--json"], stdout=write_end)
        os.close(write_end)
        output = os.fdopen(read_end)
        self.addCleanup(output.close)
        return reader, output.readline(), output

    def test_a_reader_paused_mid_output_and_the_writers_behind_it(self):
        """On PostgreSQL a migration waits for a snapshot being read: it says so after three seconds,
        naming the reader's session, and gives up at its bound (the session's lock_timeout, else
        60 s) with exit status 4 and the store unchanged; a status started behind the waiting
        migration says so and reads the store as it was, or gives up at its own bound; once the
        reader ends, the migration goes on. A writer of a store that needs no migration takes no
        schema lock and waits for no reader. On SQLite the migration goes on at once and the
        reader ends with the store as it was when it began."""
        timestamp = r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"
        reading = r'server process \d+ \("mteval status", connected at %s\) holds it to read' % (
            timestamp)
        migrating = (r'server process \d+ \("mteval replay", connected at %s\) waits for it to'
                     r' change the schema' % timestamp)
        for old in self.olds:
            if old.version != 2:
                continue
            with self.subTest(old.label):
                backend = old.backend
                store, before, files, schema = old.copy()
                shown_before = self.status(store)
                reader, first, output = self.held_status(store)
                if backend.name == "postgresql":
                    on = r"mteval: store: the PostgreSQL store %s on \S+ port \d+: " % re.escape(
                        named(store))
                    to_migrate = "the schema lock to migrate it from schema version 2 to 3"
                    bounded = dict(os.environ, PGOPTIONS="-c lock_timeout=8s")
                    writer = self.started(["replay", "--store", store, self.day.empty],
                                          env=bounded, stdout=subprocess.PIPE)
                    waiting = ("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"
                               " AND NOT granted")
                    self.wait_until(lambda: backend.rows(store, waiting) != [("0",)], writer)
                    behind = mteval("status", "--store", store, "--json")
                    said = writer.communicate(timeout=600)[1].splitlines()
                    self.assertEqual(writer.returncode, 4, said)
                    self.assertEqual(len(said), 2, said)
                    # The status behind it may be waiting by then.
                    self.assertRegex(said[0], "^%swaiting for %s \\(%s.*\\); giving up after 8 s$" % (
                        on, to_migrate, reading))
                    # The status behind it may hold the lock by then.
                    self.assertRegex(said[1], (
                        "^%sgave up after 8 s waiting for %s \\(%s.*\\); nothing was changed: run"
                        " the command again when the lock is free$") % (on, to_migrate, reading))
                    self.assertFalse(self.assert_whole(old, store, before, files, schema,
                                                       "given up"))
                    self.assertEqual((behind.returncode, behind.stdout), (0, shown_before))
                    self.assertRegex(behind.stderr, (
                        "^%swaiting for the schema lock to read it \\(%s, %s\\); giving up after"
                        " 60 s\n$") % (on, reading, migrating))
                    # Without a bound of its own it waits 60 s, and goes on once the reader ends;
                    # a status behind it with a bound of 2 s gives up (before any notice).
                    writer = self.started(["replay", "--store", store, self.day.empty],
                                          stdout=subprocess.PIPE)
                    self.assertRegex(writer.stderr.readline(), (
                        "^%swaiting for %s \\(%s\\); giving up after 60 s\n$") % (
                            on, to_migrate, reading))
                    impatient = mteval("status", "--store", store, "--summary", env=dict(
                        os.environ, PGOPTIONS="-c lock_timeout=2s"))
                    self.assertEqual((impatient.returncode, impatient.stdout), (4, ""))
                    self.assertRegex(impatient.stderr, (
                        "^%sgave up after 2 s waiting for the schema lock to read it \\(%s, %s\\);"
                        " nothing was changed: run the command again when the lock is free\\n$") % (
                            on, reading, migrating))
                    self.assertIsNone(writer.poll())
                else:
                    writer = self.started(["replay", "--store", store, self.day.empty],
                                          stdout=subprocess.PIPE)
                    self.assertEqual(writer.communicate(timeout=600), ("", ""))
                    self.assertIsNone(reader.poll())
                shown = first + output.read()
                self.assertEqual((reader.wait(timeout=600), reader.stderr.read()), (0, ""))
                self.assertEqual(shown, shown_before)
                self.assertEqual(writer.communicate(timeout=600)[1:], ("",))
                self.assertEqual(writer.returncode, 0)
                self.assertTrue(self.assert_whole(old, store, before, files, schema, "migrated"))
                # Migrated, the store is written while a reader holds its snapshot.
                shown_before = self.status(store)
                reader, first, output = self.held_status(store)
                completed = mteval("replay", "--store", store, self.day.later)
                self.assertEqual((completed.returncode, completed.stderr), (0, ""))
                self.assertIsNone(reader.poll())
                shown = first + output.read()
                self.assertEqual((reader.wait(timeout=600), shown), (0, shown_before))
                self.assertEqual(self.status(store), old.expected)

    def wait_until(self, condition, process):
        """Looks until `condition` holds, while `process` runs: bounded by the count of looks."""
        for _ in range(6000):
            if condition():
                return
            self.assertIsNone(process.poll(), "it ended before")
            time.sleep(0.01)
        self.fail("it never came")

    def test_two_writers_and_a_reader_opening_an_old_store_at_once(self):
        """The writers migrate it once and both go on; the reader reads a store of version 2
        as it is, or the migrated one, as the old store held it, and says that a store of
        version 1 needs a command that writes."""
        for old in self.olds:
            # What a reader of the old store says.
            shown = mteval("status", "--store", old.template, "--json")
            shown = (shown.returncode, shown.stdout, shown.stderr)
            for trial in range(OPTIONS.kills):
                label = "%s round %d" % (old.label, trial)
                with self.subTest(label):
                    store, before, files, schema = old.copy()
                    commands = [["replay", "--store", store, self.day.empty]] * 2
                    commands.insert(self.random.randrange(3), ["status", "--store", store,
                                                               "--json"])
                    # Their output goes to files: a reader whose output nobody reads holds
                    # its snapshot, and the migration waits for it.
                    outputs = [(tempfile.TemporaryFile("w+"), tempfile.TemporaryFile("w+"))
                               for _ in commands]
                    processes = [subprocess.Popen([MTEVAL, *command], stdout=stdout,
                                                  stderr=stderr)
                                 for command, (stdout, stderr) in zip(commands, outputs)]
                    for command, process, files in zip(commands, processes, outputs):
                        process.wait(timeout=600)
                        stdout, stderr = [file.seek(0) or file.read() for file in files]
                        if command[0] == "replay":
                            self.assertEqual((process.returncode, stderr), (0, ""), label)
                        elif old.version == 1 and process.returncode == 0:
                            # It opened the store once migrated.
                            self.assertEqual(stdout, self.status(store), label)
                        else:
                            # The error names the store: this copy, not the old store.
                            said = shown[:2] + (shown[2].replace(named(old.template),
                                                                 named(store)),)
                            self.assertEqual((process.returncode, stdout, stderr), said, label)
                    self.assertTrue(self.assert_whole(old, store, before, files, schema, label))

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
                    said = backend.recover(store)
                    if said is not None:
                        self.assertEqual((said.returncode, said.stdout), (2, ""), label)
                        self.assertIn("a writer stopped part-way and left its rollback journal",
                                      said.stderr, label)
                    # A kill before the schema's transaction committed leaves no table.
                    if backend.tables(store):
                        self.assertEqual(backend.dangling(store), {}, label)
            print("%s: %d of %d replays killed part-way (moments in %.2f s)" % (
                backend.name, killed, OPTIONS.kills, span), file=sys.stderr)
            self.replay(store, *journals)
            self.assertEqual(backend.dangling(store), {}, backend.name)
            self.assertEqual(self.status(store), self.fresh[backend.name], backend.name)


# The indexes of a store of version 3 (those of unique and primary keys apart).
VERSION3_INDEXES = [
    "feedback_conflicts_history", "feedback_conflicts_original", "feedback_history_ambiguous",
    "feedback_history_identity", "feedback_history_original", "feedback_originals_ftpid",
    "feedback_originals_issuer",
    "feedback_originals_mir", "feedback_originals_state", "feedback_originals_trn",
    "feedback_replies_unresolved", "feedback_replies_waiting"]


def main():
    global MTEVAL, SERVER, OPTIONS
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("mteval")
    parser.add_argument("--payments", type=int, default=200)
    parser.add_argument("--kills", type=int, default=3)
    parser.add_argument("--seed", type=int, default=22)
    parser.add_argument("--old-mteval", help="an mteval of an older schema version that makes "
                        "the old stores (default: today's, its stores put back into versions 2 "
                        "and 1)")
    parser.add_argument("--old-version", type=int, default=2,
                        help="the schema version that --old-mteval writes")
    OPTIONS, tests = parser.parse_known_args()
    MTEVAL = os.path.abspath(OPTIONS.mteval)
    SERVER = PostgresServer()
    try:
        unittest.main(argv=sys.argv[:1] + tests, verbosity=2)
    finally:
        SERVER.stop()


if __name__ == "__main__":
    main()
