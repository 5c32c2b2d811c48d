#!/usr/bin/python3
"""The manual against the tree and the program: every relative link of README.md, docs/*.md and
the benchmark READMEs leads to a file or folder that exists (and to a heading of it, when the link
names one), and the options table of the README lists exactly the options that the built bem2d
prints in its --help."""

import glob
import os
import re
import subprocess
import unittest

SOURCE = os.environ.get("BEM2D_SOURCE") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
BEM2D = os.environ.get("BEM2D") or os.path.join(SOURCE, "build", "bem2d")

# [text](target) and ![alt](target), with an optional "title" after the target.
LINK = re.compile(r"!?\[[^\]]*\]\(\s*([^)\s]+)(?:\s+\"[^\"]*\")?\s*\)")
OPTION = re.compile(r"--[a-z][a-z-]*")


def prose(text):
    """The text without fenced code blocks and inline code, where brackets are not links."""
    text = re.sub(r"^```.*?^```", "", text, flags=re.S | re.M)
    return re.sub(r"`[^`\n]*`", "", text)


def relative_links(path):
    """(file, heading anchor or None) of every link that is not a URL."""
    with open(path, encoding="utf-8") as f:
        text = prose(f.read())
    for target in LINK.findall(text):
        if re.match(r"[a-z][a-z0-9+.-]*:", target):
            continue
        file, _, anchor = target.partition("#")
        yield file or os.path.basename(path), anchor or None


def anchors(path):
    """The anchors of a page's headings, as the Markdown renderer makes them."""
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"^```.*?^```", "", f.read(), flags=re.S | re.M)
    headings = re.findall(r"^#+\s+(.*?)\s*$", text, re.M)
    return {re.sub(r"[^\w\- ]", "", h.lower()).replace(" ", "-") for h in headings}


def options_table(readme):
    """The options named in the first cell of each row of the table under '## Options'."""
    with open(readme, encoding="utf-8") as f:
        section = f.read().split("\n## Options\n", 1)[1].split("\n## ", 1)[0]
    rows = [line for line in section.splitlines() if line.startswith("| `")]
    return {option for row in rows for option in OPTION.findall(row.split("|")[1])}


class Manual(unittest.TestCase):
    def test_every_relative_link_leads_to_a_file(self):
        pages = [os.path.join(SOURCE, "README.md"), os.path.join(SOURCE, "bench", "README.md"),
                 os.path.join(SOURCE, "bench", "results", "README.md")]
        pages += sorted(glob.glob(os.path.join(SOURCE, "docs", "*.md")))
        self.assertIn(os.path.join(SOURCE, "docs", "README.md"), pages)
        checked = 0
        for page in pages:
            for target, anchor in relative_links(page):
                path = os.path.join(os.path.dirname(page), target)
                with self.subTest(page=os.path.relpath(page, SOURCE), link=target, heading=anchor):
                    self.assertTrue(os.path.exists(path))
                    if anchor and path.endswith(".md"):
                        self.assertIn(anchor, anchors(path))
                checked += 1
        self.assertGreater(checked, 50, "the links were not found in the pages")

    def test_the_readme_lists_exactly_the_options_of_the_help(self):
        helped = subprocess.run([BEM2D, "--help"], capture_output=True, text=True, timeout=60)
        self.assertEqual(helped.returncode, 0, helped.stderr)
        printed = {m.group(1) for m in re.finditer(r"^  (--[a-z][a-z-]*)", helped.stdout, re.M)}
        self.assertIn("--help", printed)
        self.assertEqual(options_table(os.path.join(SOURCE, "README.md")), printed)


if __name__ == "__main__":
    unittest.main()
