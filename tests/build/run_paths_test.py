#!/usr/bin/env python3
"""run_paths.py finds no run path relative to the current folder in the build tree, and finds
each kind of one in a copy of a built library whose run path was made so (as CMake pads the
build tree's for its edit at installation).

Usage: run_paths_test.py BUILD_DIR ELF_FILE"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_paths.py")
BUILD = None
PROGRAM = None


def check(folder):
    return subprocess.run([sys.executable, CHECK, folder], capture_output=True, text=True,
                          timeout=600)


def run_path_of(path):
    dynamic = subprocess.run(["readelf", "-d", "-W", path], capture_output=True, text=True,
                             check=True).stdout
    return dynamic.split("Library runpath: [", 1)[1].split("]", 1)[0]


class RunPathTest(unittest.TestCase):
    def test_the_build_tree_has_none_relative_to_the_current_folder(self):
        completed = check(BUILD)
        self.assertEqual((completed.returncode, completed.stderr), (0, ""))

    def test_each_entry_relative_to_the_current_folder_is_found(self):
        built = run_path_of(PROGRAM)
        # No longer than the built run path, which the edit overwrites in place.
        cases = [
            ("/x:::", "an empty entry"),
            (":/x", "an empty entry"),
            ("/x:lib", '"lib"'),
            ("lib::/x", 'an empty entry, "lib"'),
            ("$ORIGIN:/x", None),
        ]
        for run_path, fault in cases:
            with self.subTest(run_path), tempfile.TemporaryDirectory() as work:
                copy = os.path.join(work, "program")
                shutil.copy(PROGRAM, copy)
                # CMake's own editor of run paths, as its installation uses it.
                script = os.path.join(work, "edit.cmake")
                with open(script, "w") as out:
                    out.write('file(RPATH_CHANGE FILE "%s" OLD_RPATH "%s" NEW_RPATH "%s")\n' % (
                        copy, built, run_path))
                subprocess.run(["cmake", "-P", script], check=True, capture_output=True)
                self.assertEqual(run_path_of(copy), run_path)
                completed = check(work)
                if fault is None:
                    self.assertEqual((completed.returncode, completed.stderr), (0, ""))
                else:
                    self.assertEqual(completed.returncode, 1)
                    self.assertEqual(completed.stderr, "%s: RUNPATH [%s] has %s relative to the"
                                     " current folder\n" % (copy, run_path, fault))


if __name__ == "__main__":
    BUILD, PROGRAM = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:], verbosity=2)
