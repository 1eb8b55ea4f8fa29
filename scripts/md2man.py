#!/usr/bin/env python3
"""md2man.py - turns one of our Markdown documents into a manual page.

    md2man.py SOURCE.md NAME SECTION VERSION "SHORT DESCRIPTION" > NAME.SECTION

Knows the Markdown our documents use: headings (# title, ## section,
### subsection), paragraphs, `code`, **bold**, [links](#anchor), lists
with "- ", fenced code blocks and pipe tables. Tables go to tbl (the page
starts with the tbl marker, which man(1) honours). The first heading is the
page's title; the text under it becomes DESCRIPTION.
"""
import re
import sys


def inline(text):
    """Escapes text for roff and turns the inline marks into fonts."""
    out = []
    for i, part in enumerate(re.split(r"(`[^`]*`)", text)):
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            out.append(r"\fB" + escape(part[1:-1]) + r"\fR")
            continue
        part = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", part)
        part = escape(part)
        part = re.sub(r"\*\*([^*]+)\*\*", r"\\fB\1\\fR", part)
        out.append(part)
    return "".join(out)


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return text


def line_start(text):
    """Protects a line that would otherwise read as a request."""
    if text.startswith(".") or text.startswith("'"):
        return "\\&" + text
    return text


def table(rows):
    cells = [[c.strip() for c in r.strip().strip("|").split("|")] for r in rows]
    header, body = cells[0], [r for r in cells[2:]]
    n = len(header)
    lines = [".TS", "tab(\t);", " ".join(["lb"] * (n - 1) + ["lbx"]), " ".join(["l"] * (n - 1) + ["lx"]) + "."]
    for i, row in enumerate([header] + body):
        row = (row + [""] * n)[:n]
        lines.append("\t".join("T{\n" + line_start(inline(c)) + "\nT}" for c in row))
        if i == 0:
            lines.append("_")
    lines.append(".TE")
    return lines


def convert(src, name, section, version, short):
    text = open(src, encoding="utf-8").read().split("\n")
    out = ["'\\\" t", ".\\\" Generated from %s by scripts/md2man.py; edit the Markdown, not this page." % src.split("/")[-1],
           '.TH %s %s "" "retrieval %s" "retrieval manual"' % (name.upper(), section, version),
           ".nh", ".ad l", ".SH NAME", "%s \\- %s" % (name, escape(short))]
    i = 0
    para = []

    def flush():
        if para:
            out.append(".PP")
            out.extend(line_start(inline(p)) for p in para)
            para.clear()

    while i < len(text):
        line = text[i]
        if line.startswith("# "):
            flush()
            out.append(".SH DESCRIPTION")
        elif line.startswith("## "):
            flush()
            out.append('.SH "%s"' % escape(line[3:].strip().upper()))
        elif line.startswith("### "):
            flush()
            out.append('.SS "%s"' % escape(line[4:].strip()))
        elif line.startswith("```"):
            flush()
            i += 1
            out.extend([".PP", ".RS 4", ".nf"])
            while i < len(text) and not text[i].startswith("```"):
                out.append(line_start(escape(text[i])) if text[i] else "\\&")
                i += 1
            out.extend([".fi", ".RE"])
        elif line.startswith("|"):
            flush()
            rows = []
            while i < len(text) and text[i].startswith("|"):
                rows.append(text[i])
                i += 1
            out.extend(table(rows))
            continue
        elif line.startswith("- "):
            flush()
            item = [line[2:]]
            i += 1
            while i < len(text) and text[i].startswith("  ") and text[i].strip():
                item.append(text[i].strip())
                i += 1
            out.append(".IP \\(bu 2")
            out.extend(line_start(inline(p)) for p in item)
            continue
        elif not line.strip():
            flush()
        else:
            para.append(line.strip())
        i += 1
    flush()
    # Blank lines mean something to roff; the page has none.
    return "\n".join(l for l in out if l != "") + "\n"


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    sys.stdout.write(convert(*sys.argv[1:]))


if __name__ == "__main__":
    main()
