#!/usr/bin/env python3
"""The layering check on a small fixture tree: it must name each breach with its file and line
and fail, and pass once the breaches are mended."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "check-layers")
FIXTURE = os.path.join(HERE, "layers_fixture")


def run(root):
    result = subprocess.run([sys.executable, CHECK, "--root", root],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
    return result.returncode, result.stdout.splitlines(), result.stderr


def edit(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, (path, old)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new))


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="layers-test.")
        self.root = os.path.join(self.tmp, "tree")
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_names_every_breach_and_fails(self):
        code, lines, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(lines, [
            "low/low.cpp:3: low may not include high/high.h (high)",
            "mid/mid.cpp:3: Qt header <QString> below the Qt layers (mid)",
            "link: fixture_low (low) may not link fixture_mid (mid)",
            "link: circle between libraries: fixture_low <-> fixture_mid",
        ])

    def test_passes_once_mended(self):
        edit(os.path.join(self.root, "low", "low.cpp"), '#include "high/high.h"\n', "")
        edit(os.path.join(self.root, "mid", "mid.cpp"), "#include <QString>\n", "")
        edit(os.path.join(self.root, "low", "CMakeLists.txt"),
             "target_link_libraries(fixture_low PUBLIC fixture_mid)\n", "")
        code, lines, _ = run(self.root)
        self.assertEqual(code, 0, lines)

    def test_circle_alone_fails(self):
        # A circle of libraries whose folders may use each other is still a circle.
        edit(os.path.join(self.root, "cmake", "layers.txt"), "low:\n", "low: mid\n")
        edit(os.path.join(self.root, "low", "low.cpp"), '#include "high/high.h"\n', "")
        edit(os.path.join(self.root, "mid", "mid.cpp"), "#include <QString>\n", "")
        code, lines, _ = run(self.root)
        self.assertEqual(code, 1)
        self.assertEqual(lines, ["link: circle between libraries: fixture_low <-> fixture_mid"])

    def test_bad_table_cannot_run(self):
        edit(os.path.join(self.root, "cmake", "layers.txt"), "mid:  low\n", "mid:  nowhere\n")
        code, _, err = run(self.root)
        self.assertEqual(code, 2)
        self.assertIn("unknown folder nowhere", err)


if __name__ == "__main__":
    unittest.main()
