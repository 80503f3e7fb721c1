#!/usr/bin/env python3
"""The manual page mteval(1) against the program: every option and subcommand that mteval's own
usage names is on the page, the page names no option that mteval lacks, it has the sections an
operator looks for, and groff renders it without a warning. The correlation methods' names and
defaults, which mteval's usage takes from its one table, read the same on the page and in README.
Its EXAMPLES run, as a user other than root when run as root, on a read-only copy of examples/.

Usage: mteval_manual_page.py MTEVAL PAGE README EXAMPLES
"""
import json
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

MTEVAL = None
PAGE = None
README = None
EXAMPLES = None

OPTION = re.compile(r"(?<![\w-])--[a-z][a-z0-9-]*")
# A subcommand as the usage shows it: "usage: mteval NAME ..." or "  mteval NAME ...", NAME in
# lower case (not an OPTION or FILE placeholder).
COMMAND = re.compile(r"^\s*(?:usage:\s*)?mteval\s+([a-z][a-z-]*)\b", re.MULTILINE)
# A correlation method's usage line: "  --tfd-method mqid|mir|correlid    default mir".
METHOD_LINE = re.compile(r"^  (--[a-z]+-method) ([a-z|]+) +default ([a-z]+)$", re.MULTILINE)
SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "INPUT FORMATS", "EXIT STATUS",
            "EXAMPLES"]


def usage(*arguments):
    """Returns what `mteval ARGUMENTS --help` prints."""
    result = subprocess.run([MTEVAL, *arguments, "--help"], capture_output=True, text=True,
                            timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"mteval {' '.join(arguments)} --help exited {result.returncode}: "
                             f"{result.stderr}")
    return result.stdout


def page_text():
    """Returns the page's text as a reader sees the words: font changes and escapes removed."""
    with open(PAGE, encoding="utf-8") as page:
        text = page.read()
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\&|\\c", "", text)
    return text.replace("\\-", "-").replace("\\e", "\\")


class ManualPageTest(unittest.TestCase):
    def setUp(self):
        self.page = page_text()
        self.commands = sorted(set(COMMAND.findall(usage())))
        self.usages = [usage()] + [usage(command) for command in self.commands]

    def test_every_option_of_mteval_is_on_the_page(self):
        options = {option for text in self.usages for option in OPTION.findall(text)}
        self.assertIn("--help", options, "the usage names no options: is OPTION still right?")
        on_page = set(OPTION.findall(self.page))
        self.assertEqual(sorted(options - on_page), [], "options missing from the page")
        self.assertEqual(sorted(on_page - options), [], "options on the page that mteval lacks")

    def test_every_subcommand_has_a_section_of_its_own(self):
        for command in self.commands:
            with self.subTest(command=command):
                self.assertRegex(self.page, rf"(?m)^\.(?:SS|TP|B)\b.*\b{re.escape(command)}\b")

    def test_the_sections_an_operator_looks_for(self):
        headings = re.findall(r'(?m)^\.SH\s+"?([^"\n]+)"?\s*$', self.page)
        for section in SECTIONS:
            self.assertIn(section, headings)

    def test_the_correlation_methods_read_as_mteval_names_them(self):
        lines = METHOD_LINE.findall(usage())
        self.assertEqual([option for option, _, _ in lines],
                         ["--tfd-method", "--swift-method", "--saa-method"])
        with open(README, encoding="utf-8") as readme:
            readme_lines = readme.read().splitlines()
        for option, choices, default in lines:
            with self.subTest(option=option):
                names = " | ".join(choices.split("|"))
                # The option's item: its names, then (before the next item) its default.
                self.assertRegex(self.page, rf'(?m)^\.BR {re.escape(option)} " " '
                                 rf'{re.escape(names)}\n(?:(?!\.TP).*\n)*?Default:\n'
                                 rf'\.BR {re.escape(default)} \.$')
                line = next(text for text in usage().splitlines() if text.startswith(f"  {option} "))
                self.assertTrue(line in readme_lines, f"README's usage block lacks {line!r}")

    def test_the_journal_lines_render_as_json(self):
        # As a reader sees the page: rendered by man, its overstrikes removed.
        rendered = subprocess.run(f"man -l '{PAGE}' | col -b", shell=True, capture_output=True,
                                  text=True, timeout=30, env={**os.environ, "MANWIDTH": "80"},
                                  check=True).stdout
        events = [line.strip() for line in rendered.splitlines()
                  if line.strip().startswith('{"')]
        self.assertEqual([next(iter(json.loads(event))) for event in events],
                         ["sent", "received"], rendered)
        self.assertIn({"sent": "FILE", "mqid": "M1"}, [json.loads(event) for event in events])

    def test_the_examples_run_for_any_user_and_write_only_their_folder(self):
        section = re.search(r"(?ms)^\.SH EXAMPLES\n(.*?)^\.SH ", self.page).group(1)
        blocks = re.findall(r"(?ms)^\.EX\n(.*?)^\.EE\n", section)
        self.assertGreater(len(blocks), 3)
        with tempfile.TemporaryDirectory() as work:
            os.chmod(work, 0o755)
            samples = os.path.join(work, "examples")
            shutil.copytree(EXAMPLES, samples)
            script = "\n".join(blocks).replace("/usr/share/doc/davarorizozovuz/examples",
                                                samples)
            # The background example's answers, then what the examples wrote.
            script += '\nwait\nls "$out"\ntest -s "$out/day.jsonl"\nrm -r "$out"\n'
            for folder, _, files in os.walk(samples):
                for name in files + [""]:
                    path = os.path.join(folder, name)
                    os.chmod(path, os.stat(path).st_mode & ~(stat.S_IWUSR | stat.S_IWGRP |
                                                             stat.S_IWOTH))
            command = ["sh", "-e", "-c", script]
            if os.geteuid() == 0:
                command = ["runuser", "-u", "nobody", "--", *command]
            programs = os.path.dirname(os.path.abspath(MTEVAL))
            environment = {**os.environ, "PATH": programs + ":" + os.environ["PATH"]}
            result = subprocess.run(command, capture_output=True, text=True, timeout=120,
                                    env=environment, cwd=work)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertIn("bulk.fin#1.xml", result.stdout.splitlines())
            self.assertIn("day.jsonl", result.stdout.splitlines())

    def test_groff_renders_it_without_a_warning(self):
        result = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-z", PAGE],
                                capture_output=True, text=True, timeout=30)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    MTEVAL, PAGE, README, EXAMPLES = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1], verbosity=2)
