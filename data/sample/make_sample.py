#!/usr/bin/env python3
"""Makes data/sample/packages.txt, the bundled sample records, from the
package data of the Debian machine it runs on.

Records: every installed package of /var/lib/dpkg/status, then packages of
the apt lists (Packages files, plain or lz4) that are not installed, up to a
total of 1,200 records. Fields: Package, Version, Architecture,
Installed-Size (kB), Maintainer, Section, Priority, Essential (yes/no),
Status (installed/available), Installed (the time of the package's file list
in /var/lib/dpkg/info, i.e. when it was installed or last upgraded on this
machine, in UTC and in the typed form of the date plug-in, day.month.year
hours:minutes:seconds; installed packages only), Homepage, Description.
"""
import glob
import os
import subprocess
import sys
import time

FIELDS = ["Package", "Version", "Architecture", "Installed-Size", "Maintainer", "Section",
          "Priority", "Homepage", "Description"]
TOTAL = 1200


def parse(text):
    rec, last = {}, None
    for line in text.splitlines():
        if not line.strip():
            if rec:
                yield rec
            rec, last = {}, None
            continue
        if line[0] in " \t":
            if last:
                rec[last] += "\n" + line
            continue
        name, _, value = line.partition(":")
        rec[name] = value.strip()
        last = name
    if rec:
        yield rec


def install_date(pkg, arch):
    for name in (f"{pkg}:{arch}.list", f"{pkg}.list"):
        path = os.path.join("/var/lib/dpkg/info", name)
        if os.path.exists(path):
            return time.strftime("%d.%m.%Y %H:%M:%S", time.gmtime(os.path.getmtime(path)))
    return None


def emit(rec, status, out):
    lines = []
    for f in FIELDS[:-1]:
        if rec.get(f):
            lines.append(f"{f}: {rec[f]}")
    lines.append("Essential: " + ("yes" if rec.get("Essential") == "yes" else "no"))
    lines.append("Status: " + status)
    if status == "installed":
        d = install_date(rec["Package"], rec.get("Architecture", ""))
        if d:
            lines.append("Installed: " + d)
    if rec.get("Description"):
        lines.append("Description: " + rec["Description"])
    out.append("\n".join(lines))


def main():
    out, seen = [], set()
    with open("/var/lib/dpkg/status", encoding="utf-8") as f:
        for rec in parse(f.read()):
            if "installed" in rec.get("Status", "") and rec["Package"] not in seen:
                seen.add(rec["Package"])
                emit(rec, "installed", out)
    for path in sorted(glob.glob("/var/lib/apt/lists/*_Packages*")):
        if path.endswith(".lz4"):
            text = subprocess.run(["lz4cat", path], check=True, capture_output=True).stdout.decode("utf-8")
        else:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        for rec in parse(text):
            if len(out) >= TOTAL:
                break
            if rec.get("Package") and rec["Package"] not in seen:
                seen.add(rec["Package"])
                emit(rec, "available", out)
    dest = os.path.join(os.path.dirname(os.path.abspath(__file__)), "packages.txt")
    with open(dest, "w", encoding="utf-8") as f:
        f.write("\n\n".join(out) + "\n")
    print(f"{len(out)} records written to {dest}", file=sys.stderr)


if __name__ == "__main__":
    main()
