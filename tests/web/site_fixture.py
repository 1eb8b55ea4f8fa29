"""The small database and site configuration of the page's tests: 25
volumes of a series (for paging), accented titles and authors (UTF-8 and
the folding collation) and a record with markup in it, built with
retrieval-build into a fresh folder.
"""

import os
import shutil
import subprocess

SERIES = "".join("Title: Volume %d of the series\nAuthor: Anon\nYear: %d\n\n" % (i, 1900 + i) for i in range(1, 26))
RECORDS = SERIES + (
    "Title: Café de Flore\nAuthor: Müller, Jürgen\nNotes: Le café des écrivains\n\n"
    "Title: Straße der Einheit\nAuthor: Weiß\n\n"
    "Title: Économie politique\nAuthor: Say\n\n"
    "Title: cafe society\nAuthor: Anon\nNotes: Depends: libc6 (>= 2.34), libgcc-s1 (>= 3.0), "
    "libstdc++6 (>= 12), zlib1g (>= 1:1.2.0), 0ad-data-common (>= 0.0.26)\n\n"
    "Title: <script>alert(1)</script> & \"quotes\"\nAuthor: <b>Bold</b>\n\n"
)

DESCRIPTION = """[DATABASE]
Name=books
Output={out}
Input={out}/books.txt
InputFormat=tagged
CharSet=ANSI
DbName=Test library
StdPrefix=1
[STORAGE]
Collation=fold
[FIELDS]
F1=Title, Title, 'Title:  ', 1, 0, 8, 0, 79
F2=Author, Author, 'Author: ', 1, 0, 8, 0, 79
F3=Notes, Notes, 'Notes:  ', 1, 0, 8, 0, 79
F4=Year, Year, 'Year:   ', 1, 0, 8, 0, 79
[PREFIXES]
P1=TI, Title words, S, Title, cut=words
P2=AU, Author, S, Author, cut=whole
P3=NO, Words of the notes, S, Notes, cut=words
P4=YR, Year, S, Year
[FORMAT]
F4=libqvlong.so
P4=libqvlong.so
[SORT]
S1=Title, by title, text
"""


def build_site(bin_dir, out, server=None, extra=""):
    """Builds the database into out (emptied first) and writes out/site.ini
    with the work folder out/tmp; returns the site configuration's path."""
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    with open(os.path.join(out, "books.txt"), "w", encoding="utf-8") as f:
        f.write(RECORDS)
    with open(os.path.join(out, "books-build.ini"), "w", encoding="utf-8") as f:
        f.write(DESCRIPTION.format(out=out))
    subprocess.run([os.path.join(bin_dir, "retrieval-build"), "-q", os.path.join(out, "books-build.ini")], check=True)
    os.makedirs(os.path.join(out, "tmp"))
    site = os.path.join(out, "site.ini")
    with open(site, "w", encoding="utf-8") as f:
        f.write("[site]\nserver = %s\ntmp = %s\n[database books]\nfolder = %s\ntitlefield = 1\npagesize = 10\n%s"
                % (server or os.path.join(bin_dir, "retrieval-server"), os.path.join(out, "tmp"), out, extra))
    return site
