#!/usr/bin/env python3
"""Writes random records and a build description for retrieval-build.

    random_db.py SEED VARIANT FOLDER

The records (tagged text, FOLDER/records.txt) and the description
(FOLDER/build.ini) depend only on SEED and VARIANT, so two runs give the same
files. VARIANT picks the storage options: record version, compression,
document coding, byte order, access-list format, summaries and long names,
so that every layout the builder writes is made by one of the variants.
"""
import random
import sys

VARIANTS = {
    "v3-lzw-little": dict(RecordVersion=3, Compression="lzw", DocCode=0, ByteOrder="little",
                          AccessFormat="0x103", BitSetThreshold=8, Summaries="yes", LongNames="yes",
                          FieldTexts="yes", Collation="folding", CollationPlace="header"),
    "v2-none-big": dict(RecordVersion=2, Compression="none", DocCode=1, ByteOrder="big",
                        AccessFormat="0x100", Summaries="no", LongNames="no", Collation="builtin"),
    "v1-code2-big": dict(RecordVersion=1, Compression="lzw", DocCode=2, ByteOrder="big",
                         AccessFormat="0x103", BitSetThreshold=0, Summaries="yes", LongNames="no",
                         LineLength=24, BlockLines=6),
    "v3-none-little": dict(RecordVersion=3, Compression="none", DocCode=2, ByteOrder="little",
                           AccessFormat="0x103", BitSetThreshold=4, Summaries="no", LongNames="yes",
                           LineLength=20, BlockLines=8, CollationPlace="ini"),
}


def main():
    seed, variant, folder = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    rng = random.Random(seed)
    vocab = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyzäöüß") for _ in range(rng.randint(2, 9)))
             for _ in range(300)]
    vocab += ["alpha", "beta", "gamma", "delta", "Straße", "Äpfel"]
    sections = ["admin", "net", "text", "Editors", "editors", "libs", "math"]
    records = []
    for i in range(rng.randint(40, 160)):
        rec = [f"Title: {' '.join(rng.choice(vocab) for _ in range(rng.randint(1, 5)))}",
               f"Section: {rng.choice(sections)}",
               f"Year: {rng.randint(1950, 2030)}"]
        if rng.random() < 0.8:
            lines = [" ".join(rng.choice(vocab) for _ in range(rng.randint(1, 12)))
                     for _ in range(rng.randint(1, 4))]
            rec.append("Text: " + "\n ".join(lines))
        if rng.random() < 0.5:
            rec.append(f"Author: {rng.choice(vocab).title()}, {rng.choice(vocab).title()}")
        records.append("\n".join(rec))
    with open(f"{folder}/records.txt", "w", encoding="utf-8") as f:
        f.write("\n\n".join(records) + "\n")
    storage = "\n".join(f"{k}={v}" for k, v in VARIANTS[variant].items())
    with open(f"{folder}/build.ini", "w", encoding="utf-8") as f:
        f.write(f"""[DATABASE]
Name=rnd
Output=db
Input=records.txt
InputFormat=tagged
CharSet=ANSI
Replacement=?
DbName=Random records
DbShort=RND
StdPrefix=2

[STORAGE]
{storage}

[FIELDS]
F1=Title, Title, 'Title: ', 1, 0, 8, 0, 79
F2=Section, Section, 'Section: ', 1, 0, 8, 0, 79
F3=Year, Year, 'Year: ', 1, 0, 8, 0, 79
F4=Text, Text, 'Text:', 1, 1, 2, 1, 76
F5=Author, Author, 'Author: ', 1, 0, 8, 0, 79

[FIELDTEXTS]
F3=INTEGER

[PREFIXES]
P1=TI, Title, S, Title, cut=whole, cutlong=yes, inverse=ITI
P2=TX, Words, SF, Title+Text, cut=words, cutlong=yes
P3=SE, Section, S, Section
P4=YR, Year, S, Year
P5=AU, Author, S, Author, cut=items, cutlong=yes

[SORT]
S1=Title, by title, text
S2=Year, by year, numeric

[SELECT]
Entry={{Title}} ({{Section}}, {{Year}})
""")


if __name__ == "__main__":
    main()
