#!/usr/bin/env python3
"""End-to-end tests of how the built mteval reports what goes wrong: a plugin that breaks the
host contract, and error lines that share standard error with the plugin's log.

Usage: mteval_errors_e2e.py MTEVAL EXAMPLES_DIR FAULT=BROKEN_PLUGIN...
"""
import collections
import os
import subprocess
import sys
import tempfile
import unittest

MTEVAL = None
EXAMPLES = None
BROKEN = {}  # fault -> path of a plugin library broken that way


def example(name):
    return os.path.join(EXAMPLES, name)


def run(*arguments, timeout=120):
    """Runs mteval; returns (exit status, stdout bytes, stderr text)."""
    completed = subprocess.run([MTEVAL, *arguments], capture_output=True, timeout=timeout)
    return completed.returncode, completed.stdout, completed.stderr.decode("utf-8", "replace")


class BrokenPluginTest(unittest.TestCase):
    def test_a_broken_plugin_is_an_error_naming_it_with_exit_2(self):
        message = example("mt103-network-ack.xml")
        cases = [
            ("kInfoNull", f"plugin {BROKEN['kInfoNull']}: getPluginInfo returned null", True),
            ("kInfoThrows", f"plugin {BROKEN['kInfoThrows']}: getPluginInfo threw an exception "
                            "that is not a std::exception", True),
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
