#!/usr/bin/env python3
"""Refreshes the quoted example code in a document from examples/.

A quote is a line `<!-- quote examples/FILE.c NAME -->` followed by a fenced
```c block. The block is replaced by the lines between `/* guide: NAME */`
and `/* guide: end */` of the file. The test test_docs checks that every
quote equals its region, so after changing an example run

    scripts/quote-examples.py docs/library.md
"""
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
QUOTE = re.compile(r"^<!-- quote (\S+) (\S+) -->$")


def region(path, name):
    """The lines between the region's two marker lines (markers may be
    indented; the lines keep their indentation)."""
    lines = (ROOT / path).read_text().splitlines()
    stripped = [l.strip() for l in lines]
    start = stripped.index(f"/* guide: {name} */")
    end = stripped.index("/* guide: end */", start)
    return lines[start + 1:end]


def refresh(doc):
    out, lines, i = [], doc.read_text().splitlines(), 0
    while i < len(lines):
        out.append(lines[i])
        m = QUOTE.match(lines[i])
        i += 1
        if not m:
            continue
        if i >= len(lines) or lines[i] != "```c":
            sys.exit(f"{doc}:{i}: a quote must be followed by a ```c block")
        j = lines.index("```", i + 1)
        out.append("```c")
        out.extend(region(m.group(1), m.group(2)))
        out.append("```")
        i = j + 1
    doc.write_text("\n".join(out) + "\n")


for name in sys.argv[1:] or ["docs/library.md"]:
    refresh(Path(name))
