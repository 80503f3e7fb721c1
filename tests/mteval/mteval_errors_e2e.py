#!/usr/bin/env python3
"""End-to-end tests of how the built mteval reports what goes wrong: a plugin that breaks the
host contract, and error lines that share standard error with the plugin's log.

Usage: mteval_errors_e2e.py MTEVAL EXAMPLES_DIR FAULT=BROKEN_PLUGIN...
"""
import collections
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

MTEVAL = None
EXAMPLES = None
BROKEN = {}  # fault -> path of a plugin library broken that way


def example(name):
    return os.path.join(EXAMPLES, name)


def run(*arguments, timeout=120, pass_fds=()):
    """Runs mteval; returns (exit status, stdout bytes, stderr text)."""
    completed = subprocess.run([MTEVAL, *arguments], capture_output=True, timeout=timeout,
                               pass_fds=pass_fds)
    return completed.returncode, completed.stdout, completed.stderr.decode("utf-8", "replace")


class BrokenPluginTest(unittest.TestCase):
    def test_a_broken_plugin_is_an_error_naming_it_with_exit_2(self):
        message = example("mt103-network-ack.xml")
        cases = [
            ("kInfoNull", f"plugin {BROKEN['kInfoNull']}: getPluginInfo returned null", True),
            ("kInfoThrows", f"plugin {BROKEN['kInfoThrows']}: getPluginInfo threw an exception "
                            "that is not a std::exception", True),
            ("kInfoThrowsStandardError", f"plugin {BROKEN['kInfoThrowsStandardError']}: "
                                         "getPluginInfo failed: its configuration file cannot "
                                         "be read", True),
            ("kNewInstanceNull", "plugin Broken: newInstance returned null", False),
            ("kNewInstanceThrows",
             "plugin Broken: newInstance threw an exception that is not a std::exception", False),
        ]
        for fault, error, at_load in cases:
            runs = [("--plugin", BROKEN[fault], message),
                    ("--plugin", BROKEN[fault], "--jobs", "8", "--json", *[message] * 20)]
            if at_load:
                runs.append(("--plugin", BROKEN[fault], "--version"))
            for arguments in runs:
                with self.subTest(fault=fault, arguments=arguments[2:4]):
                    status, _, stderr = run(*arguments)
                    self.assertEqual((status, stderr), (2, f"mteval: {error}\n"))
            if not at_load:
                # The plugin loads, so --version names it.
                status, stdout, stderr = run("--plugin", BROKEN[fault], "--version")
                self.assertEqual((status, stderr), (0, ""))
                self.assertIn(f"plugin Broken 0 ({BROKEN[fault]})", stdout.decode())


    def test_evaluate_and_replay_report_a_broken_new_instance_alike(self):
        # Both commands make evaluators through one checked path: the plugin is named, exit 2.
        errors = {
            "kNewInstanceNull": "plugin Broken: newInstance returned null",
            "kNewInstanceThrows":
                "plugin Broken: newInstance threw an exception that is not a std::exception",
        }
        with tempfile.TemporaryDirectory() as work:
            journal = os.path.join(work, "journal.jsonl")
            with open(journal, "w") as out:
                message = os.path.abspath(example("mt103-network-ack.xml"))
                out.write(f'{{"sent": "{message}", "mqid": "M1"}}\n')
            commands = {
                "evaluate": lambda plugin: ("--plugin", plugin, example("mt103-network-ack.xml")),
                "replay": lambda plugin: ("replay", "--store", os.path.join(work, "store.db"),
                                          "--plugin", plugin, journal),
            }
            for command, arguments in commands.items():
                for fault, error in errors.items():
                    with self.subTest(command=command, fault=fault):
                        status, stdout, stderr = run(*arguments(BROKEN[fault]))
                        self.assertEqual((status, stdout, stderr), (2, b"", f"mteval: {error}\n"))


class MisbehavingPluginTest(unittest.TestCase):
    def test_what_a_plugin_prints_goes_to_standard_error_never_into_the_results(self):
        plugin = BROKEN["kPrintsAtLoad"]
        message = example("mt012-fin-ack.xml")
        status, stdout, stderr = run("--plugin", plugin, "--json", message)
        self.assertEqual(status, 0)
        self.assertEqual(stdout.decode().splitlines(), [
            f'{{"file":"{message}","namespace":"urn:xmlns:SWIFTMTs","claimed":false}}'])
        self.assertEqual(stderr, '{"file":"forged","claimed":true}\n'
                                 '{"file":"forged too","claimed":true}\n')
        status, stdout, _ = run("--plugin", plugin, "--version")
        self.assertEqual(status, 0)
        self.assertNotIn(b"forged", stdout)

    def test_a_crash_names_the_plugin_and_the_message_and_keeps_the_results_before(self):
        with open(example("mt103-network-ack.fin"), "rb") as message:
            fin = message.read()
        with tempfile.TemporaryDirectory() as work:
            messages = os.path.join(work, "many.fin")
            with open(messages, "wb") as out:
                out.write(fin * 120)
            plugin = BROKEN["kCrashesAtMessage100"]
            # Into a file, which a write reaches whole whenever the process ends.
            with open(os.path.join(work, "out"), "w+b") as out:
                completed = subprocess.run([MTEVAL, "--plugin", plugin, "--json", messages],
                                           stdout=out, stderr=subprocess.PIPE, timeout=120)
                out.seek(0)
                stdout = out.read()
            status, stderr = completed.returncode, completed.stderr.decode()
            self.assertEqual(status, -signal.SIGSEGV)
            self.assertEqual(stderr, f"mteval: Segmentation fault while evaluating {messages}#100"
                                     f" with the plugin {plugin}\n")
            # Whole batches, each line whole, in order: at most the batches in flight are lost.
            lines = [json.loads(line) for line in stdout.decode().splitlines()]
            self.assertTrue(stdout.endswith(b"\n"))
            self.assertGreaterEqual(len(lines), 32)
            self.assertEqual(len(lines) % 32, 0)
            self.assertEqual([line["file"] for line in lines],
                             [f"{messages}#{n}" for n in range(1, len(lines) + 1)])
        status, stdout, stderr = run("--plugin", BROKEN["kInfoIsData"], "--json",
                                     example("mt012-fin-ack.xml"))
        self.assertEqual((status, stdout, stderr), (
            -signal.SIGSEGV, b"",
            f"mteval: Segmentation fault while loading the plugin {BROKEN['kInfoIsData']}\n"))


class JournalTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.addCleanup(self.work.cleanup)
        self.store = os.path.join(self.work.name, "store.db")
        shutil.copy(example("bulk.fin"), self.work.name)

    def journal(self, name, content):
        path = os.path.join(self.work.name, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def test_a_line_is_bounded_and_a_message_repeats_only_a_short_prefix(self):
        line = b'{"sent": "bulk.fin#1", "mqid": "' + b"M" * (3 << 20) + b'"}\n'
        journal = self.journal("journal.jsonl", line + b'{"sent": "bulk.fin#1", "' +
                               b"K" * 100000 + b'": "x"}\n{"sent": "bulk.fin#1", "mqid": "' +
                               b"Q" * 100000 + b'\n{"sent": "bulk.fin#0", "mqid": "M0"}\n')
        status, stdout, stderr = run("replay", "--store", self.store, journal)
        self.assertEqual(status, 1)
        # Each error event on standard error too, named by its journal and line.
        self.assertEqual([line.split(": ")[1] for line in stderr.splitlines()],
                         ["%s:%d" % (journal, n) for n in range(1, 5)])
        lines = stdout.decode().splitlines()
        self.assertEqual(lines[0], "1: error: the line is longer than 1048576 bytes")
        self.assertEqual(lines[1], '2 bulk.fin#1: error: unknown member "' + "K" * 64 + '..."')
        self.assertTrue(lines[2].startswith("3: error: not JSON: "), lines[2])
        self.assertLess(len(lines[2]), 300)
        self.assertTrue(lines[3].endswith("bulk.fin#0: messages are numbered from 1"), lines[3])
        self.assertEqual(len(lines), 4)

    def test_a_long_line_is_not_held_in_memory(self):
        # A line of 256 MiB: peak memory stays far below it (the sanitizers' own included).
        journal = os.path.join(self.work.name, "long.jsonl")
        with open(journal, "wb") as out:
            out.write(b'{"sent": "bulk.fin#1", "mqid": "')
            block = b"M" * (1 << 20)
            for _ in range(256):
                out.write(block)
            out.write(b'"}\n')
        process = subprocess.Popen([MTEVAL, "replay", "--store", self.store, journal],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        stdout = process.stdout.read()
        process.stderr.read()
        _, status, usage = os.wait4(process.pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        self.assertEqual(stdout, b"1: error: the line is longer than 1048576 bytes\n")
        self.assertLess(usage.ru_maxrss, 128 * 1024, "peak resident KiB")

    def test_an_endless_line_gives_the_journal_up(self):
        status, stdout, stderr = run("replay", "--store", self.store, "/dev/zero")
        self.assertEqual((status, stdout), (1, b"1: error: the line is longer than 1048576 bytes\n"))
        self.assertEqual(stderr, "mteval: /dev/zero:1: the line is longer than 1048576 bytes\n"
                                 "mteval: /dev/zero: line 1 has no line break within 67108864 "
                                 "bytes: the rest is not read\n")

    def test_a_journal_that_cannot_be_opened_fails_the_run_while_the_others_are_applied(self):
        good = self.journal("good.jsonl", b'{"sent": "bulk.fin#1", "mqid": "M1"}\n')
        missing = os.path.join(self.work.name, "missing.jsonl")
        status, stdout, stderr = run("replay", "--store", self.store, missing, good)
        self.assertEqual(status, 1)
        self.assertEqual(stderr, f"mteval: {missing}: cannot open: No such file or directory\n")
        self.assertEqual(stdout.decode(), "1 bulk.fin#1: registered M1\n")


class HelperProgramTest(unittest.TestCase):
    """mteval runs mteval_evaluate, or mteval_store for replay, status and serve, in its place:
    where the one it needs is missing or cannot be run, it says so naming where it was looked
    for, and the other still works."""

    def test_a_missing_or_unrunnable_helper_program_is_an_error_naming_it_with_exit_2(self):
        built = os.path.dirname(MTEVAL)
        plugin = os.path.join(built, "libDavarOriZozovuz.so.0")
        cases = [  # the helper program, what needs it, and what the other program still does
            ("mteval_store", [["replay", "--store", "s.db"], ["status", "--store", "s.db"],
                              ["serve", "--store", "s.db"]],
             ["--plugin", plugin, "--json", example("mt012-fin-ack.xml")], b'"messageType":"012"'),
            ("mteval_evaluate", [["--json", example("mt012-fin-ack.xml")], ["--version"]],
             ["replay", "--plugin", plugin, "--store", "s.db", "-"], b""),
        ]
        for helper, runs, other, other_says in cases:
            with tempfile.TemporaryDirectory() as work:
                alone = os.path.join(work, "bin", "mteval")
                os.makedirs(os.path.dirname(alone))
                shutil.copy2(MTEVAL, alone)
                present = "mteval_evaluate" if helper == "mteval_store" else "mteval_store"
                shutil.copy2(os.path.join(built, present), os.path.join(work, "bin", present))
                beside = os.path.join(work, "bin", helper)
                for arguments in runs:
                    what = " ".join(["mteval", *arguments[:1]]) if helper == "mteval_store" \
                        else "mteval"
                    with self.subTest(helper=helper, arguments=arguments[0], state="missing"):
                        completed = subprocess.run([alone, *arguments], capture_output=True,
                                                   timeout=60, cwd=work, stdin=subprocess.DEVNULL)
                        self.assertEqual((completed.returncode, completed.stdout), (2, b""))
                        self.assertRegex(
                            completed.stderr.decode(),
                            rf"^mteval: {what} is run by the program {helper}, which is neither"
                            rf" at {re.escape(beside)} nor at {re.escape(work)}/\S+/{helper}: "
                            r"the installation is incomplete\n\Z")
                with self.subTest(helper=helper, state="missing", other=other[0]):
                    completed = subprocess.run([alone, *other], capture_output=True, timeout=60,
                                               cwd=work, stdin=subprocess.DEVNULL)
                    self.assertEqual((completed.returncode, completed.stderr), (0, b""))
                    self.assertIn(other_says, completed.stdout)
                with open(beside, "wb") as out:
                    out.write(b"#!/bin/sh\nexit 0\n")
                os.chmod(beside, 0o644)
                with self.subTest(helper=helper, state="not executable"):
                    completed = subprocess.run([alone, *runs[0]], capture_output=True,
                                               timeout=60, cwd=work)
                    what = " ".join(["mteval", *runs[0][:1]]) if helper == "mteval_store" \
                        else "mteval"
                    self.assertEqual(
                        (completed.returncode, completed.stdout, completed.stderr.decode()),
                        (2, b"", f"mteval: {what} is run by {beside}, which cannot be run: "
                                 "Permission denied\n"))

    def test_arguments_and_descriptors_reach_the_helper_program_unchanged(self):
        # Names with a space, a line break and nothing at all, and an inherited descriptor that
        # the plugin's log is written to.
        with tempfile.TemporaryDirectory() as work:
            odd = [os.path.join(work, "a b.xml"), os.path.join(work, "line\nbreak.xml"), ""]
            log = os.open(os.path.join(work, "log"), os.O_WRONLY | os.O_CREAT, 0o600)
            try:
                status, _, stderr = run("--log", f"/dev/fd/{log}", *odd,
                                        example("mt012-fin-ack.xml"), pass_fds=(log,))
            finally:
                os.close(log)
            self.assertEqual((status, stderr),
                             (1, "".join(f"mteval: {name}: cannot open: No such file or directory\n"
                                         for name in [odd[0], odd[1].replace("\n", "\\n"), ""])))
            self.assertGreater(os.path.getsize(os.path.join(work, "log")), 0)

    def test_without_its_own_place_mteval_uses_no_program_or_plugin_of_the_current_folder(self):
        # With no /proc, mteval cannot tell where it lies: it says so rather than run an
        # mteval_evaluate or mteval_store of the current folder. A private mount namespace hides
        # /proc.
        with open(MTEVAL, "rb") as program:
            if b"libasan.so" in program.read():
                self.skipTest("AddressSanitizer reads /proc itself")
        probe = subprocess.run(["unshare", "--mount", "--fork", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("no private mount namespace here: " + probe.stderr.decode().strip())
        with tempfile.TemporaryDirectory() as work:
            for helper in ("mteval_store", "mteval_evaluate"):
                planted = os.path.join(work, helper)
                with open(planted, "wb") as out:
                    out.write(b"#!/bin/sh\necho planted\n")
                os.chmod(planted, 0o755)
            with open(os.path.join(work, "libDavarOriZozovuz.so.0"), "wb") as out:
                out.write(b"planted")
            unknown = "/proc/self/exe: No such file or directory"
            cases = [
                (["status", "--store", "s.db"], "mteval status is run by the program "
                 f"mteval_store beside mteval, whose own place is unknown: {unknown}"),
                (["--json", example("mt012-fin-ack.xml")], "mteval is run by the program "
                 f"mteval_evaluate beside mteval, whose own place is unknown: {unknown}"),
                (["--version"], "mteval is run by the program mteval_evaluate beside mteval, "
                 f"whose own place is unknown: {unknown}"),
            ]
            for arguments, error in cases:
                with self.subTest(arguments=arguments[0]):
                    completed = subprocess.run(
                        ["unshare", "--mount", "--fork", "sh", "-c",
                         'mount -t tmpfs none /proc && exec "$@"', "sh",
                         os.path.abspath(MTEVAL), *arguments],
                        capture_output=True, timeout=60, cwd=work)
                    self.assertEqual((completed.returncode, completed.stderr.decode()),
                                     (2, f"mteval: {error}\n"))
                    self.assertNotIn(b"planted", completed.stdout)

    def test_each_helper_program_run_alone_refuses_what_the_other_runs(self):
        cases = [
            ("mteval_store", "--json", "mteval_store runs mteval's commands replay, status and "
             "serve, not \"--json\": run mteval itself"),
            ("mteval_evaluate", "status", "mteval_evaluate runs mteval's evaluation, not "
             "\"status\": run mteval itself"),
        ]
        for helper, first, error in cases:
            with self.subTest(helper=helper):
                completed = subprocess.run(
                    [os.path.join(os.path.dirname(MTEVAL), helper), first,
                     example("mt012-fin-ack.xml")], capture_output=True, timeout=60)
                self.assertEqual(
                    (completed.returncode, completed.stdout, completed.stderr.decode()),
                    (2, b"", f"mteval: {error}\n"))



class InputOperandsTest(unittest.TestCase):
    """Each kind of operand gives the same results in order, read on one thread or many."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        os.chmod(self.work.name, 0o755)

    def tearDown(self):
        self.work.cleanup()

    def file(self, name, content):
        path = os.path.join(self.work.name, name)
        with open(path, "wb") as out:
            out.write(content)
        os.chmod(path, 0o644)
        return path

    def evaluate(self, *arguments, user=None, timeout=60):
        command = [os.path.abspath(MTEVAL), *arguments]
        if user:
            command = ["runuser", "-u", user, "--", *command]
        completed = subprocess.run(command, capture_output=True, timeout=timeout,
                                   cwd=self.work.name, stdin=subprocess.DEVNULL)
        # Each message's name, and its error where it failed.
        results = [(entry["file"], entry.get("error"))
                   for entry in map(json.loads, completed.stdout.splitlines())]
        return completed.returncode, results, completed.stderr.decode()

    def test_each_kind_of_operand_gives_its_results_in_order_on_one_thread_or_many(self):
        with open(example("mt012-fin-ack.fin"), "rb") as source:
            ack = source.read()
        two = ack + b"\n$\n" + ack
        first = self.file("first.fin", ack)
        last = self.file("last.fin", ack)
        pair = self.file("pair.fin", two)
        large = self.file("large.fin", b"\n$\n".join([ack] * 40))  # past the small-file size
        self.assertGreater(os.path.getsize(large), 8 * 1024)
        empty = self.file("empty.fin", b"")
        folder = os.path.join(self.work.name, "folder.fin")
        os.mkdir(folder)
        locked = self.file("locked.fin", ack)
        os.chmod(locked, 0)
        missing = os.path.join(self.work.name, "missing.fin")
        self.file("--json", ack)  # named as an option, given by its relative name
        failures = {  # what the failing inputs report in their place
            folder: f"{folder}: is a directory",
            missing: f"{missing}: cannot open: No such file or directory",
            empty: f"{empty}: neither XML nor FIN: the input is empty",
            locked: f"{locked}: cannot open: Permission denied",
        }
        cases = [  # operands, exit status, names of the results in order
            ([first, pair, last], 0, [first, f"{pair}#1", f"{pair}#2", last]),
            ([first, first], 0, [first, first]),
            ([f"{pair}#2", pair], 0, [f"{pair}#2", f"{pair}#1", f"{pair}#2"]),
            ([large, first], 0, [*(f"{large}#{n}" for n in range(1, 41)), first]),
            ([first, folder, last], 1, [first, folder, last]),
            ([first, missing], 1, [first, missing]),
            ([empty, first], 1, [empty, first]),
            (["--", "--json", first], 0, ["--json", first]),
            ([first, locked, last], 1, [first, locked, last]),
        ]
        for operands, status, names in cases:
            # Root reads any file: it runs the case with the unreadable one as nobody.
            user = "nobody" if locked in operands and os.geteuid() == 0 else None
            for jobs in ("1", "8"):
                with self.subTest(operands=[os.path.basename(o) for o in operands], jobs=jobs):
                    self.assertEqual(
                        self.evaluate("--json", "--jobs", jobs, *operands, user=user),
                        (status, [(name, failures.get(name)) for name in names], ""))

    def test_a_fifo_among_small_files_is_opened_once_in_its_turn_and_gives_its_message(self):
        with open(example("mt012-fin-ack.fin"), "rb") as source:
            ack = source.read()
        small = [self.file(f"small-{i}.fin", ack) for i in range(200)]
        fifo = os.path.join(self.work.name, "pipe.fin")
        os.mkfifo(fifo)
        for jobs in ("1", "8"):
            with self.subTest(jobs=jobs):
                process = subprocess.Popen(
                    [os.path.abspath(MTEVAL), "--json", "--jobs", jobs, *small[:100], fifo,
                     *small[100:]], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    cwd=self.work.name)
                try:
                    # The run opens the FIFO when its turn comes and waits there for a writer:
                    # then the writer's open succeeds; before, it would fail without blocking.
                    deadline = 30
                    while True:
                        try:
                            writer = os.open(fifo, os.O_WRONLY | os.O_NONBLOCK)
                            break
                        except OSError:
                            deadline -= 0.01
                            self.assertGreater(deadline, 0, "the run never opened the FIFO")
                            time.sleep(0.01)
                    with os.fdopen(writer, "wb") as out:
                        out.write(ack)
                    stdout, stderr = process.communicate(timeout=60)
                finally:
                    process.kill()
                    process.wait()
                self.assertEqual((process.returncode, stderr), (0, b""))
                self.assertEqual([json.loads(line)["file"] for line in stdout.splitlines()],
                                 [*small[:100], fifo, *small[100:]])


class StandardErrorTest(unittest.TestCase):
    def test_error_lines_and_log_lines_stay_whole_across_threads(self):
        logging = ["mt012-fin-ack.xml", "mt103-network-ack.xml", "mt019-fin-abort.xml"]
        with tempfile.TemporaryDirectory() as work:
            bad = []
            for i in range(300):
                bad.append(os.path.join(work, f"bad-{i}.xml"))
                with open(bad[-1], "wb") as out:
                    out.write(b"<unclosed>")
            # What each writer says alone: the log of each message, the error of each file.
            expected = collections.Counter()
            for name in logging:
                status, _, stderr = run("--log", "-", example(name))
                self.assertEqual(status, 0)
                expected.update({line: 100 for line in stderr.splitlines(keepends=True)})
            status, _, stderr = run(*bad)
            self.assertEqual(status, 1)
            expected.update(stderr.splitlines(keepends=True))
            mixed = [path for i, path in enumerate(bad)
                     for path in (path, example(logging[i % len(logging)]))]
            for attempt in range(3):
                status, _, stderr = run("--log", "-", "--jobs", "8", *mixed)
                self.assertEqual(status, 1)
                lines = collections.Counter(stderr.splitlines(keepends=True))
                self.assertEqual(lines - expected, collections.Counter(), f"run {attempt}")
                self.assertEqual(expected - lines, collections.Counter(), f"run {attempt}")


if __name__ == "__main__":
    MTEVAL, EXAMPLES = sys.argv[1], sys.argv[2]
    BROKEN = dict(argument.split("=", 1) for argument in sys.argv[3:])
    unittest.main(argv=[sys.argv[0], "-v"])
