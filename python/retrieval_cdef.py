"""Turns the library's public C headers into declarations cffi reads:
comments, preprocessor lines and the C++-only parts go; what the compiler
of a C program sees stays."""
import re


def declarations(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    out, skipping = [], []
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("#"):
            directive = stripped[1:].strip()
            if directive.startswith("ifdef __cplusplus"):
                skipping.append(True)
            elif directive.startswith(("if", "ifdef", "ifndef")):
                skipping.append(False)
            elif directive.startswith("endif") and skipping:
                skipping.pop()
            elif directive.startswith("else") and skipping:
                skipping[-1] = not skipping[-1]
            continue
        if any(skipping):
            continue
        out.append(line)
    return "\n".join(l for l in out if l.strip())
