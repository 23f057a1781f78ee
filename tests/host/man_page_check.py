#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Checks the installed man page against the tool's own help: troff renders it without a
warning, and every line of `tavrin3d help COMMAND` is found, in order, in the rendered page.

Usage: man_page_check.py TOOL MAN_PAGE COMMAND...
"""

import os
import subprocess
import sys


def words(line):
    return " ".join(line.split())


def main():
    tool, page, commands = sys.argv[1], sys.argv[2], sys.argv[3:]
    render = subprocess.run(["groff", "-man", "-Tutf8", "-ww", "-P-cbou", page],
                            capture_output=True, text=True,
                            env=dict(os.environ, LC_ALL="C.UTF-8"))
    if render.returncode != 0 or render.stderr:
        print(f"troff on {page}:\n{render.stderr}")
        return 1
    # Rendered lines, with the hyphen troff may print for '-' made plain again.
    rendered = [words(l.replace("\u2010", "-").replace("\u2212", "-"))
                for l in render.stdout.splitlines()]
    rendered = [l for l in rendered if l]
    at = 0
    for command in commands:
        text = subprocess.run([tool, "help", command], capture_output=True, text=True,
                              check=True).stdout
        for line in filter(None, map(words, text.splitlines())):
            try:
                at = rendered.index(line, at) + 1
            except ValueError:
                print(f"the man page lost this line of 'help {command}': {line}")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
