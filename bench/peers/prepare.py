#!/usr/bin/env python3
"""prepare.py - makes the corpora of the per-request comparison, once, into a
cache folder outside the tree: the records, a build description for
retrieval-build and the same records in an SQLite database with an FTS5
table.

  prepare.py debian OUT PACKAGES...   Debian package records (Packages files
                                      or /var/lib/dpkg/status, plain text)
  prepare.py synthetic OUT N          N generated records

The engine's database is built by run.sh with retrieval-build from OUT/desc.ini.
Both sides index the same words: runs of ASCII letters and digits, case
folded (the queries use plain ASCII words only).
"""
import os
import random
import sqlite3
import sys

DEBIAN_DESC = """[DATABASE]
Name=deb
Output=db
Input={inputs}
InputFormat=tagged
CharSet=ANSI
Replacement=?
UnknownFields=ignore
StdPrefix=2

[STORAGE]
Compression=lzw
Summaries=yes
LongNames=yes
LineLength=128
BlockLines=32

[FIELDS]
F1=Package, Package, 'Package: ', 1, 0, 0, 0, 79
F2=Version, Version, 'Version: ', 1, 0, 0, 0, 79
F3=Section, Section, 'Section: ', 1, 0, 0, 0, 79
F4=Installed-Size, Size, 'Size: ', 1, 0, 0, 0, 79
F5=Maintainer, Maintainer, 'Maintainer: ', 1, 0, 0, 0, 79
F6=Description, Description, 'Description: ', 1, 0, 0, 0, 79

[PREFIXES]
P1=PK, Package name, S, Package, cut=whole
P2=TX, Words, SF, Package+Description, cut=words, cutlong=yes
P3=SE, Section, S, Section
P4=SZ, Installed size, S, Installed-Size
P5=MA, Maintainer, S, Maintainer, cut=words, cutlong=yes

[FORMAT]
F4=libqvlong.so
P4=libqvlong.so
"""

SYNTH_DESC = """[DATABASE]
Name=syn
Output=db
Input=records.txt
InputFormat=tagged
CharSet=ANSI
UnknownFields=error
StdPrefix=2

[STORAGE]
Compression=lzw
Summaries=yes
LongNames=yes

[FIELDS]
F1=Title, Title, 'Title: ', 1, 0, 0, 0, 79
F2=Author, Author, 'Author: ', 1, 0, 0, 0, 79
F3=Year, Year, 'Year: ', 1, 0, 0, 0, 79
F4=Abstract, Abstract, 'Abstract: ', 1, 0, 0, 0, 79

[PREFIXES]
P1=TI, Title words, SF, Title, cut=words
P2=AB, Title and abstract words, SF, Title+Abstract, cut=words
P3=AU, Author, S, Author
P4=YR, Year, S, Year

[FORMAT]
F3=libqvlong.so
P4=libqvlong.so
"""


def read_tagged(paths):
    """Records of Debian control files: dicts of field -> value."""
    for path in paths:
        rec, last = {}, None
        with open(path, encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                if not line.strip():
                    if rec:
                        yield rec
                    rec, last = {}, None
                elif line[0] in " \t":
                    if last:
                        rec[last] += "\n" + line[1:]
                elif ":" in line:
                    k, v = line.split(":", 1)
                    last = k
                    rec[k] = rec[k] + "\n" + v.strip() if k in rec else v.strip()
        if rec:
            yield rec


def debian(out, inputs):
    os.makedirs(out, exist_ok=True)
    # One input file for both sides, in the order the builder numbers them.
    recs = [r for r in read_tagged(inputs) if "Package" in r]
    with open(os.path.join(out, "records.txt"), "w", encoding="utf-8") as f:
        for r in recs:
            for k in ("Package", "Version", "Section", "Installed-Size", "Maintainer", "Description"):
                if k in r:
                    v = r[k].replace("\n", "\n ")
                    f.write(f"{k}: {v}\n")
            f.write("\n")
    with open(os.path.join(out, "desc.ini"), "w") as f:
        f.write(DEBIAN_DESC.format(inputs="records.txt"))

    def rows():
        for i, r in enumerate(recs):
            size = r.get("Installed-Size")
            yield (i, r["Package"], r.get("Version"), r.get("Section"),
                   int(size) if size and size.isdigit() else None, r.get("Maintainer"),
                   r.get("Description", ""), r["Package"] + " " + r.get("Description", ""))
    db_path = os.path.join(out, "fts.db")
    if os.path.exists(db_path):
        os.remove(db_path)
    db = sqlite3.connect(db_path)
    db.executescript("""
        CREATE TABLE docs(id INTEGER PRIMARY KEY, pkg TEXT, version TEXT, section TEXT,
                          size INTEGER, maintainer TEXT, descr TEXT);
        CREATE VIRTUAL TABLE fts USING fts5(tx, tokenize="unicode61 remove_diacritics 0");
    """)
    for row in rows():
        db.execute("INSERT INTO docs VALUES(?,?,?,?,?,?,?)", row[:7])
        db.execute("INSERT INTO fts(rowid, tx) VALUES(?,?)", (row[0], row[7]))
    db.executescript("""
        CREATE INDEX docs_pkg ON docs(pkg COLLATE NOCASE);
        CREATE INDEX docs_section ON docs(section COLLATE NOCASE);
        CREATE INDEX docs_size ON docs(size);
        INSERT INTO fts(fts) VALUES('optimize');
    """)
    db.commit()
    db.execute("VACUUM")
    db.close()
    print(f"{len(recs)} Debian package records in {out}")


def synthetic(out, n):
    os.makedirs(out, exist_ok=True)
    rnd = random.Random(19)
    vocab_size = 50000
    syll = ["ka", "lo", "mi", "ne", "ru", "ta", "si", "po", "de", "fu", "ga", "be", "zo", "vi", "qu", "xe"]

    def word(k):
        s = ""
        k += 16 * 16
        while k:
            s += syll[k % 16]
            k //= 16
        return s
    words = [word(k) for k in range(vocab_size)]
    # Zipf weights: word k drawn with probability ~ 1/(k+1), so the list runs
    # from words in most documents to words in a handful.
    cum, total = [], 0.0
    for k in range(vocab_size):
        total += 1.0 / (k + 1)
        cum.append(total)
    authors = [f"{word(3 * k + 7)} {word(5 * k + 11)}" for k in range(5000)]
    db_path = os.path.join(out, "fts.db")
    if os.path.exists(db_path):
        os.remove(db_path)
    db = sqlite3.connect(db_path)
    db.executescript("""
        PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;
        CREATE TABLE docs(id INTEGER PRIMARY KEY, title TEXT, author TEXT, year INTEGER, abstract TEXT);
        CREATE VIRTUAL TABLE fts USING fts5(ti, ab, tokenize="unicode61 remove_diacritics 0");
    """)
    with open(os.path.join(out, "records.txt"), "w") as f:
        batch = []
        for i in range(n):
            ti = " ".join(words[k] for k in (rnd.choices(range(vocab_size), cum_weights=cum, k=6)))
            ab = " ".join(words[k] for k in (rnd.choices(range(vocab_size), cum_weights=cum, k=20)))
            au = authors[int(rnd.paretovariate(1.2)) % 5000]
            yr = 1800 + int(rnd.triangular(0, 226, 220))
            f.write(f"Title: {ti}\nAuthor: {au}\nYear: {yr}\nAbstract: {ab}\n\n")
            batch.append((i, ti, au, yr, ab))
            if len(batch) == 20000:
                db.executemany("INSERT INTO docs VALUES(?,?,?,?,?)", batch)
                db.executemany("INSERT INTO fts(rowid, ti, ab) VALUES(?,?,?)",
                               [(b[0], b[1], b[1] + " " + b[4]) for b in batch])
                batch = []
        if batch:
            db.executemany("INSERT INTO docs VALUES(?,?,?,?,?)", batch)
            db.executemany("INSERT INTO fts(rowid, ti, ab) VALUES(?,?,?)",
                           [(b[0], b[1], b[1] + " " + b[4]) for b in batch])
    db.executescript("""
        CREATE INDEX docs_author ON docs(author COLLATE NOCASE);
        CREATE INDEX docs_year ON docs(year);
        INSERT INTO fts(fts) VALUES('optimize');
    """)
    db.commit()
    db.execute("VACUUM")
    db.close()
    with open(os.path.join(out, "desc.ini"), "w") as f:
        f.write(SYNTH_DESC)
    print(f"{n} synthetic records in {out}")


if __name__ == "__main__":
    if len(sys.argv) >= 4 and sys.argv[1] == "debian":
        debian(sys.argv[2], sys.argv[3:])
    elif len(sys.argv) == 4 and sys.argv[1] == "synthetic":
        synthetic(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)
