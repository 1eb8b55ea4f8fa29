#!/usr/bin/env python3
"""End-to-end tests of retrieval-zserver with real clients.

The sample database is built with retrieval-build into a temporary folder
and served by the real server on a free port of 127.0.0.1. Z39.50 is spoken
by yaz-client and zoomsh, SRU by plain HTTP GET with the answer parsed by
lxml and read with XPath. Every hit count, record and index line is
compared with what the library itself answers for the same search, called
in this process through ctypes.

usage: zserver_test.py BIN_DIR SOURCE_DIR
"""
import ctypes
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

# A sanitizer build preloads its run-time into this process (the library is
# loaded here through ctypes); the clients and tools it starts must not inherit it.
os.environ.pop("LD_PRELOAD", None)

try:
    from lxml import etree
except ImportError:
    print("python3-lxml is not installed", file=sys.stderr)
    sys.exit(77)

BIN, SRC = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
del sys.argv[1:3]

SRW = {"zs": "http://www.loc.gov/zing/srw/", "diag": "http://www.loc.gov/zing/srw/diagnostic/",
       "rec": "http://www.example.org/retrieval/record", "dc": "http://purl.org/dc/elements/1.1/",
       "ex": "http://explain.z3950.org/dtd/2.0/"}


class ParmStruct(ctypes.Structure):
    _fields_ = [("ptr", ctypes.c_void_p * 8), ("us", ctypes.c_uint16 * 8), ("ul", ctypes.c_uint32 * 8)]


class Library:
    """The library in this process, on the same database: the reference."""

    def __init__(self, dbdir):
        self.lib = ctypes.CDLL(os.path.join(BIN, "libretrieval.so"))
        self.lib.RTFunction.restype = ctypes.c_uint32
        self.keep = []
        os.chdir(dbdir)
        self.call(1, ptr0=b"packages", us0=1)
        self.call(80, ptr0=b"OR\0AND\0NOT\0TO\0*\0?\0\0")
        self.step = 0

    def call(self, op, **fields):
        b = ParmStruct()
        self.keep = []
        for name, value in fields.items():
            kind, i = name[:-1], int(name[-1])
            if kind == "ptr":
                buf = ctypes.create_string_buffer(value) if isinstance(value, bytes) else value
                self.keep.append(buf)
                b.ptr[i] = ctypes.cast(buf, ctypes.c_void_p)
            elif kind == "us":
                b.us[i] = value
            else:
                b.ul[i] = value
        result = self.lib.RTFunction(3, op, ctypes.byref(b))
        if result != 0:
            raise RuntimeError("operation %d: %d/%d" % (op, result, b.us[0]))
        return b

    def find(self, query):
        """Hits and step of a query of the engine's language."""
        b = self.call(3, ptr0=query.encode("cp1252"))
        return b.ul[1], b.ul[0]

    def hits(self, query):
        return self.find(query)[0]

    def formatted(self, step, position):
        """The formatted text as the server sends it: UTF-8, lines by \\n."""
        buf = ctypes.create_string_buffer(1 << 17)
        b = self.call(87, ptr3=buf, ul0=step, ul1=position, ul3=len(buf), ul4=1, ul5=0xFFFFFFFF)
        text = buf.raw[:b.ul[3]].decode("cp1252")
        return text.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n")

    def set_sort(self, number):
        self.call(84, ul0=number)

    def index(self, prefix, key):
        """The line of the first key not below `key`, and the prefix's lines."""
        b = self.call(6, ptr0=('%s="%s"' % (prefix, key)).encode("cp1252"))
        return (b.ul[5] if b.ul[1] > 0 else b.ul[4]), b.ul[4]

    def lines(self, prefix, first, last):
        buf = ctypes.create_string_buffer((last - first + 1) * 261 + 6)
        self.call(76, ptr0=buf, ptr1=prefix.encode(), ul1=first, ul2=last)
        out, raw, at = [], buf.raw, 0
        while raw[at] != 0:
            end = raw.index(b"\0", at)
            out.append((raw[at:end].decode("cp1252"), int.from_bytes(raw[end + 1:end + 5], "little")))
            at = end + 5
        return out


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Server:
    """A retrieval-zserver process on a free port of 127.0.0.1."""

    def __init__(self, dbdir, config, *extra):
        self.port = free_port()
        self.log = open(os.path.join(TMP, "server-%d.log" % self.port), "w")
        self.proc = subprocess.Popen([os.path.join(BIN, "retrieval-zserver"), "-f", config, "-w", dbdir, *extra,
                                      "tcp:127.0.0.1:%d" % self.port], stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 10
        while time.time() < deadline:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        raise RuntimeError("retrieval-zserver did not start")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.log.close()

    def address(self, db="packages"):
        return "tcp:127.0.0.1:%d/%s" % (self.port, db)

    def children(self):
        out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(self.proc.pid)], capture_output=True, text=True).stdout
        return [int(p) for p in out.split()]


def yaz(server, commands, db="packages"):
    """Runs yaz-client with one command per line; returns its output."""
    script = os.path.join(TMP, "yaz-commands")
    with open(script, "w") as f:
        f.write("open %s\n%s\nquit\n" % (server.address(db), "\n".join(commands)))
    return subprocess.run(["yaz-client", "-f", script], capture_output=True, text=True, timeout=60,
                          cwd=TMP).stdout


def answers(output):
    """The outcome of each search of a yaz-client run: hits or (diag code)."""
    out = []
    for line in output.splitlines():
        m = re.match(r"Number of hits: (\d+)", line)
        if m:
            out.append(int(m.group(1)))
        m = re.match(r"\s+\[(\d+)\]", line)
        if m and out and out[-1] == 0:
            out[-1] = ("diag", int(m.group(1)))
    return out


def zoom(server, *commands, syntax="sutrs", db="packages"):
    return subprocess.run(["zoomsh", "set preferredRecordSyntax " + syntax, "connect " + server.address(db),
                           *commands, "quit"], capture_output=True, text=True, timeout=60).stdout


def zoom_records(output):
    """The records printed by zoomsh's show, in order."""
    parts = re.split(r"^\d+ (?:database=\S+ syntax=\S+ schema=\S+\n|unknown: .*\n)", output, flags=re.M)
    return [p.rstrip("\n") for p in parts[1:]]


def sru(server, db="packages", **params):
    params.setdefault("version", "1.1")
    url = "http://127.0.0.1:%d/%s?%s" % (server.port, db, urllib.parse.urlencode(params))
    with urllib.request.urlopen(url, timeout=30) as r:
        return etree.fromstring(r.read())


def setUpModule():
    global TMP, DB, LIB, SERVER
    TMP = tempfile.mkdtemp(prefix="zserver-test-")
    DB = os.path.join(TMP, "db")
    subprocess.run([os.path.join(BIN, "retrieval-build"), "-q", "-o", DB,
                    os.path.join(SRC, "data/sample/packages.ini")], check=True)
    LIB = Library(DB)
    SERVER = Server(DB, os.path.join(SRC, "data/sample/zserver.ini"))


def tearDownModule():
    SERVER.stop()
    shutil.rmtree(TMP, ignore_errors=True)


# Type-1 queries and the same search in the engine's language.
RPN_CASES = [
    ("editor", 'TX="editor"'),
    ("@attr 1=TX vim", 'TX="vim"'),
    ("@attr 1=tx VIM", 'TX="vim"'),
    ("@attr 1=4 bash", 'PK="bash"'),
    ("@attr 1=21 editors", 'SE="editors"'),
    ("@attr 1=SE @attr 5=1 edit", 'SE="edit*"'),
    ("@attr 1=PK @attr 5=2 -dev", 'PK="*-dev"'),
    ("@attr 1=TX @attr 5=3 edit", 'TX="*edit*"'),
    ("@attr 1=PK @attr 5=101 gcc-1#", 'PK="gcc-1*"'),
    ("@attr 1=PK @attr 5=104 libg##", 'PK="libg??"'),
    ("@attr 1=SZ @attr 2=1 100", 'SZ<"100"'),
    ("@attr 1=SZ @attr 2=2 100", 'SZ<="100"'),
    ("@attr 1=SZ @attr 2=4 20000", 'SZ>="20000"'),
    ("@attr 1=PR @attr 2=5 optional", 'PR>"optional"'),
    ("@and @attr 1=TX editor @attr 1=SE editors", 'TX="editor" AND SE="editors"'),
    ("@or @attr 1=SE editors @attr 1=SE shells", 'SE="editors" OR SE="shells"'),
    ("@not @attr 1=SE admin @attr 1=ST installed", 'SE="admin" NOT ST="installed"'),
    ("@and @or @attr 1=SE editors @attr 1=SE shells @attr 1=ES yes", '(SE="editors" OR SE="shells") AND ES="yes"'),
    # A phrase on an index of whole values is the value; on an index of
    # words it is the words together.
    ('@attr 1=MA "Debian QA Group <packages@qa.debian.org>"', 'MA="Debian QA Group <packages@qa.debian.org>"'),
    ('@attr 1=TX "text editor"', 'TX="text" AND TX="editor"'),
    ('@attr 1=TX @attr 4=6 "text editor"', 'TX="text" AND TX="editor"'),
    # An operator word or a step name in a term is just a key.
    ("@attr 1=TX and", 'TX="and"'),
    ("@attr 1=TX s1", 'TX="s1"'),
    ("@attr 1=DA @attr 2=4 \"24.06.2025 14:42:00\"", 'DA>="24.06.2025 14:42:00"'),
    # UTF-8 terms are searched in the database's character set.
    ("@attr 1=MA @attr 5=1 Héctor", 'MA="Héctor*"'),
    # A word is cut as the index was: the index of words holds libc6 and dev.
    ("@attr 1=TX libc6-dev", 'TX="libc6" AND TX="dev"'),
    ("@attr 1=PK libc6-dev", 'PK="libc6-dev"'),
]

# Type-1 queries the server refuses, and the Bib-1 diagnostic.
RPN_DIAGNOSTICS = [
    ("@attr 1=XX foo", 114),                  # no such prefix
    ("@attr 1=9999 foo", 114),                # use attribute without a mapping
    ("@attr 2=6 foo", 117),                   # not equal
    ("@attr 3=9 foo", 119),
    ("@attr 4=103 foo", 118),
    ("@attr 5=99 foo", 120),
    ("@attr 6=9 foo", 122),
    ("@attr 9=1 foo", 113),
    ("@attrset 1.2.840.10003.3.5 @attr 1=4 foo", 121),
    ("@attr 1=SZ @attr 2=1 @attr 5=1 100", 123),  # truncation with an ordering relation
    ("a*", 125),                              # a mask without masking
    ('@attr 1=TX "a\\"b"', 125),
    ("@attr 1=ES maybe", 126),                # the plug-in refuses the value
    ("@attr 1=SZ 3000000000", 126),
    ("@set nosuch", 30),
    ("@prox 0 1 0 2 k 2 editor vim", 110),
    ("@attr 1=PK @attr 5=2 *x", 125),
]


class Z3950Search(unittest.TestCase):
    def test_hits_equal_the_library(self):
        got = answers(yaz(SERVER, ["find " + pqf for pqf, _ in RPN_CASES]))
        want = [LIB.hits(native) for _, native in RPN_CASES]
        self.assertEqual(len(got), len(RPN_CASES))
        for (pqf, native), g, w in zip(RPN_CASES, got, want):
            self.assertEqual(g, w, pqf)
        self.assertTrue(all(w > 0 for w in want), want)

    def test_diagnostics(self):
        got = answers(yaz(SERVER, ["find " + pqf for pqf, _ in RPN_DIAGNOSTICS]))
        self.assertEqual(got, [("diag", code) for _, code in RPN_DIAGNOSTICS])

    def test_library_text_is_the_additional_information(self):
        out = yaz(SERVER, ["find @attr 1=ES maybe"])
        self.assertIn("A search term does not have the form this index expects. (CmdFindDef: 116, RT_IndexInputConv",
                      out)

    def test_first_records_equal_the_library(self):
        for pqf, native in [("@attr 1=SE editors", 'SE="editors"'), ("@attr 1=TX @attr 5=1 python", 'TX="python*"')]:
            hits, step = LIB.find(native)
            records = zoom_records(zoom(SERVER, "search " + pqf, "show 0 3"))
            self.assertEqual(records, [LIB.formatted(step, i) for i in range(min(3, hits))], pqf)

    def test_named_result_sets_are_search_steps(self):
        # yaz-client names the sets of its searches 1, 2, 3, ...
        out = yaz(SERVER, ["find @attr 1=SE editors", "find @attr 1=TX vim", "find @and @set 1 @set 2",
                           "find @or @set 3 @attr 1=SE shells", "find @set 1"])
        self.assertEqual(answers(out), [LIB.hits('SE="editors"'), LIB.hits('TX="vim"'),
                                        LIB.hits('SE="editors" AND TX="vim"'),
                                        LIB.hits('(SE="editors" AND TX="vim") OR SE="shells"'),
                                        LIB.hits('SE="editors"')])
        # A deleted set is gone; the others stay.
        out = yaz(SERVER, ["find editor", "find vim", "delete 1", "find @set 1", "find @set 2", "delete 9"])
        self.assertEqual(answers(out), [LIB.hits('TX="editor"'), LIB.hits('TX="vim"'), ("diag", 30),
                                        LIB.hits('TX="vim"')])
        self.assertEqual(re.findall(r"deleteResultSetResponse status=(\d)", out), ["0", "1"])

    def test_one_database_per_request_and_only_served_ones(self):
        for name in ["nosuch", "INIPATH", "../db/packages", "/etc/passwd", "packages/../packages"]:
            self.assertEqual(answers(yaz(SERVER, ["find editor"], db=name)), [("diag", 235)], name)
        self.assertEqual(answers(yaz(SERVER, ["base packages packages", "find editor"])), [("diag", 111)])
        # Over HTTP a path is a database name too, never a file.
        for path in ["/retrieve.ini", "/packages.ini", "/../../../etc/passwd", "/etc/passwd"]:
            url = "http://127.0.0.1:%d%s?version=1.1&operation=searchRetrieve&query=x" % (SERVER.port, path)
            body = urllib.request.urlopen(url, timeout=30).read()
            self.assertNotIn(b"[PATH]", body)
            self.assertNotIn(b"root:", body)
            self.assertIn(b"info:srw/diagnostic/1/235", body, path)
        # Database names are matched in any case.
        self.assertEqual(answers(yaz(SERVER, ["find editor"], db="PACKAGES")), [LIB.hits('TX="editor"')])


class Present(unittest.TestCase):
    def test_xml_record_has_every_field_with_name_and_label(self):
        out = zoom(SERVER, "search @attr 1=PK bash", "show 0 1", syntax="xml")
        record = etree.fromstring(zoom_records(out)[0].encode())
        fields = record.xpath("/rec:record/rec:field", namespaces=SRW)
        self.assertEqual(record.get("database"), "packages")
        by_name = {f.get("name"): f for f in fields}
        self.assertEqual(by_name["Package"].text, "bash")
        self.assertEqual(by_name["Package"].get("label"), "Package:")
        self.assertEqual(by_name["Size"].get("label"), "Size (kB):")
        # The typed field goes out converted by its plug-in, as in the text.
        hits, step = LIB.find('PK="bash"')
        text = LIB.formatted(step, 0)
        for f in fields:
            if f.get("name") != "Description":
                self.assertIn(f.get("label").ljust(14) + f.text, text)
        self.assertTrue(by_name["Description"].text.startswith("GNU Bourne Again SHell\n"))

    def test_element_sets(self):
        out = zoom(SERVER, "set elementSetName B", "search @attr 1=SE editors", "show 0 2", syntax="xml")
        for r in zoom_records(out):
            names = etree.fromstring(r.encode()).xpath("//rec:field/@name", namespaces=SRW)
            self.assertEqual(names, ["Package"])
        out = zoom(SERVER, "set elementSetName B", "search @attr 1=PK bash", "show 0 1")
        self.assertEqual(zoom_records(out), ["Package:      bash"])
        out = zoom(SERVER, "set elementSetName dc", "search @attr 1=PK bash", "show 0 1", syntax="xml")
        dc = etree.fromstring(zoom_records(out)[0].encode())
        self.assertEqual(dc.xpath("//dc:title/text()", namespaces=SRW), ["bash"])
        self.assertEqual(dc.xpath("//dc:subject/text()", namespaces=SRW), ["shells"])

    def test_present_diagnostics(self):
        hits = LIB.hits('SE="editors"')
        out = yaz(SERVER, ["find @attr 1=SE editors", "format sutrs", "show %d+1" % (hits + 1), "show 0+1",
                           "format usmarc", "show 1+1", "format xml", "elements Q", "show 1+1"])
        codes = [int(c) for c in re.findall(r"^\s+\[(\d+)\]", out, flags=re.M)]
        self.assertEqual(codes, [13, 13, 239, 25])


class Scan(unittest.TestCase):
    def scan(self, prefix, term, size=5, position=1, step=0):
        out = yaz(SERVER, ["scansize %d" % size, "scanpos %d" % position, "scanstep %d" % step,
                           "scan @attr 1=%s %s" % (prefix, term)])
        m = re.search(r"(\d+) entries, position=(\d+)", out)
        entries = re.findall(r"^[* ] (.*) \((\d+)\)$", out, flags=re.M)
        return int(m.group(2)), [(t, int(n)) for t, n in entries]

    def test_lines_and_counts_equal_the_index(self):
        line, lines = LIB.index("SE", "editors")
        for size, position, step in [(5, 1, 0), (5, 3, 0), (4, 2, 1), (10, 1, 0)]:
            got_pos, entries = self.scan("SE", "editors", size, position, step)
            first = line - (got_pos - 1) * (step + 1)
            want = [LIB.lines("SE", k, k)[0] for k in range(first, min(lines, first + size * (step + 1)), step + 1)]
            self.assertEqual(got_pos, position)
            self.assertEqual(entries, want, (size, position, step))
        # A term between keys starts at the next key; near the start the
        # position moves to what the index holds.
        pos, entries = self.scan("SE", "a", 3, 3)
        self.assertEqual((pos, entries), (1, LIB.lines("SE", 0, 2)))
        pos, entries = self.scan("PK", "zzzz", 3, 1)
        self.assertEqual(entries, [])

    def test_typed_index_is_shown_converted(self):
        _, entries = self.scan("SZ", "100", 2)
        self.assertEqual(entries[0], ("100", LIB.hits('SZ="100"')))


class Sort(unittest.TestCase):
    def packages(self, out):
        return re.findall(r"^Package:\s+(\S+)$", out, flags=re.M)

    def test_sort_by_a_sort_file_both_ways(self):
        hits, step = LIB.find('SE="editors"')
        LIB.set_sort(1)
        want = [LIB.formatted(step, i).split("\n")[0].split()[-1] for i in range(hits)]
        LIB.set_sort(0)
        self.assertEqual(want, sorted(want))
        for key, expect in [("Package <", want), ("Package >", want[::-1]), ("1=4 <", want), ("1 >", want[::-1])]:
            out = yaz(SERVER, ["find @attr 1=SE editors", "sort " + key, "format sutrs", "elements B",
                               "show 1+%d" % hits])
            self.assertEqual(self.packages(out), expect, key)

    def test_sort_diagnostics(self):
        out = yaz(SERVER, ["find @attr 1=SE editors", "sort Maintainer <", "sort 1=1003 <"])
        self.assertEqual(re.findall(r"^\s+\[(\d+)\]", out, flags=re.M), ["207", "207"])


def diagnostics(tree):
    return [(u.rsplit("/", 1)[1]) for u in tree.xpath("//diag:diagnostic/diag:uri/text()", namespaces=SRW)]


# CQL queries and the same search in the engine's language.
CQL_CASES = [
    ("editor", 'TX="editor"'),
    ("cql.serverChoice = editor", 'TX="editor"'),
    ("TX=python", 'TX="python"'),
    ("dc.title = bash", 'PK="bash"'),
    ("dc.subject == editors", 'SE="editors"'),
    ('dc.creator == "Debian QA Group <packages@qa.debian.org>"', 'MA="Debian QA Group <packages@qa.debian.org>"'),
    ('TX all "text editor"', 'TX="text" AND TX="editor"'),
    ('TX any "vim emacs"', 'TX="vim" OR TX="emacs"'),
    ('TX adj "text editor"', 'TX="text" AND TX="editor"'),
    ("SZ < 100", 'SZ<"100"'),
    ("SZ >= 20000", 'SZ>="20000"'),
    ("PK = lib*-dev", 'PK="lib*-dev"'),
    ("PK = gcc-1?", 'PK="gcc-1?"'),
    ("TX = edit*", 'TX="edit*"'),
    ("SE=editors and TX=vim", 'SE="editors" AND TX="vim"'),
    ("SE=editors or SE=shells", 'SE="editors" OR SE="shells"'),
    ("SE=admin not ST=installed", 'SE="admin" NOT ST="installed"'),
    ("(SE=editors or SE=shells) and ES=yes", '(SE="editors" OR SE="shells") AND ES="yes"'),
    ("bath.any = and", 'TX="and"'),
    ("dc.creator = Héctor*", 'MA="Héctor*"'),
    ("TX = libc6-dev", 'TX="libc6" AND TX="dev"'),
    ('TX any "libc6-dev vim"', '(TX="libc6" AND TX="dev") OR TX="vim"'),
]

CQL_DIAGNOSTICS = [
    ("dc.nosuch = x", "16"),
    ("XX = x", "16"),
    ("TX = (", "10"),
    ("TX <> x", "19"),
    ("TX =/nosuch x", "19"),
    ("SZ < 1*", "22"),
    ("TX = ^x", "36"),
    ("a prox b", "37"),
    ("ES = maybe", "36"),
    ("MA = Ondřej*", "36"),  # a character the database's set lacks
    ("SE=editors sortby Package dc.title", "84"),  # one sort key
    ("SE=editors sortby Package/sort.missingOmit", "90"),  # an unsupported sort modifier
]


class Sru(unittest.TestCase):
    def test_hits_equal_the_library(self):
        for cql, native in CQL_CASES:
            tree = sru(SERVER, operation="searchRetrieve", query=cql, maximumRecords="0")
            self.assertEqual(tree.xpath("string(//zs:numberOfRecords)", namespaces=SRW), str(LIB.hits(native)), cql)

    def test_records_in_both_schemas(self):
        hits, step = LIB.find('SE="editors"')
        tree = sru(SERVER, operation="searchRetrieve", query="SE=editors", maximumRecords="3", startRecord="2",
                   recordSchema="xml")
        packages = tree.xpath("//zs:recordData/rec:record/rec:field[@name='Package']/text()", namespaces=SRW)
        want = [LIB.formatted(step, i).split("\n")[0].split()[-1] for i in (1, 2, 3)]
        self.assertEqual(packages, want)
        self.assertEqual(tree.xpath("//zs:recordPosition/text()", namespaces=SRW), ["2", "3", "4"])
        for schema in ["dc", "info:srw/schema/1/dc-v1.1"]:
            tree = sru(SERVER, operation="searchRetrieve", query="SE=editors", maximumRecords="3", recordSchema=schema)
            self.assertEqual(tree.xpath("//dc:title/text()", namespaces=SRW),
                             [LIB.formatted(step, i).split("\n")[0].split()[-1] for i in range(3)])
            self.assertEqual(set(tree.xpath("//dc:subject/text()", namespaces=SRW)), {"editors"})
        # Without a schema: the fields.
        tree = sru(SERVER, operation="searchRetrieve", query="SE=editors", maximumRecords="1")
        self.assertEqual(len(tree.xpath("//rec:record/rec:field", namespaces=SRW)), 12)

    def test_sort_keys_and_sortby(self):
        hits = LIB.hits('SE="editors"')
        for params in [{"sortKeys": "Package,,0"}, {"query": "SE=editors sortby Package/sort.descending"},
                       {"query": "SE=editors sortby dc.title/sort.descending", "version": "1.2"}]:
            args = dict(operation="searchRetrieve", query="SE=editors", maximumRecords="10")
            args.update(params)
            names = sru(SERVER, **args).xpath("//rec:field[@name='Package']/text()", namespaces=SRW)
            self.assertEqual(len(names), hits)
            self.assertEqual(names, sorted(names, reverse=True), params)

    def test_diagnostics(self):
        for cql, code in CQL_DIAGNOSTICS:
            tree = sru(SERVER, operation="searchRetrieve", query=cql)
            self.assertEqual(diagnostics(tree), [code], cql)
        tree = sru(SERVER, operation="searchRetrieve", query="editor", recordSchema="marcxml", maximumRecords="1")
        self.assertEqual(diagnostics(tree), ["66"])
        tree = sru(SERVER, db="nosuch", operation="searchRetrieve", query="editor")
        self.assertEqual(diagnostics(tree), ["235"])

    def test_scan(self):
        tree = sru(SERVER, operation="scan", scanClause="SE=editors", maximumTerms="3", responsePosition="2")
        terms = tree.xpath("//zs:term", namespaces=SRW)
        got = [(t.xpath("string(zs:value)", namespaces=SRW), int(t.xpath("string(zs:numberOfRecords)", namespaces=SRW)))
               for t in terms]
        line, _ = LIB.index("SE", "editors")
        self.assertEqual(got, LIB.lines("SE", line - 1, line + 1))

    def test_explain_lists_indexes_schemas_and_limits(self):
        tree = sru(SERVER, operation="explain")
        indexes = {i.xpath("string(ex:map/ex:name[not(@set)])", namespaces=SRW):
                   i.xpath("string(ex:title)", namespaces=SRW)
                   for i in tree.xpath("//ex:indexInfo/ex:index", namespaces=SRW)}
        self.assertEqual(indexes["TX"], "Words of name and description")
        self.assertEqual(indexes["SE"], "Section")
        self.assertEqual(tree.xpath("//ex:index[ex:map/ex:name='PK']/ex:map/ex:name[@set='dc']/text()",
                                    namespaces=SRW), ["title"])
        self.assertEqual(sorted(tree.xpath("//ex:schema/@name", namespaces=SRW)), ["dc", "xml"])
        self.assertEqual(tree.xpath("string(//ex:setting[@type='maximumRecords'])", namespaces=SRW), "100")
        self.assertEqual(tree.xpath("string(//ex:databaseInfo/ex:title)", namespaces=SRW), "Debian packages")
        # The server's one database is explained without its name too.
        tree = sru(SERVER, db="", operation="explain")
        self.assertEqual(tree.xpath("string(//ex:serverInfo/ex:database)", namespaces=SRW), "packages")


class LargeRecords(unittest.TestCase):
    """A record far beyond the library's 64 KiB windows comes whole in
    every syntax."""

    @classmethod
    def setUpClass(cls):
        folder = os.path.join(TMP, "big-src")
        os.makedirs(folder)
        cls.lines = ["line %04d of the long abstract text" % i for i in range(4000)]
        with open(os.path.join(folder, "records.txt"), "w") as f:
            f.write("Title: long\nAbstract: " + "\n ".join(cls.lines) + "\n\nTitle: short\nAbstract: x\n")
        with open(os.path.join(folder, "big.ini"), "w") as f:
            f.write("[DATABASE]\nName=big\nInput=records.txt\nInputFormat=tagged\nCharSet=ANSI\nStdPrefix=1\n"
                    "[FIELDS]\nF1=Title, Title, 'Title: ', 1, 0, 0, 0, 79\n"
                    "F2=Abstract, Abstract, 'Abstract: ', 1, 0, 0, 0, 79\n"
                    "[PREFIXES]\nP1=TI, Title words, SF, Title, cut=words\n")
        cls.db = os.path.join(TMP, "big")
        subprocess.run([os.path.join(BIN, "retrieval-build"), "-q", "-o", cls.db, os.path.join(folder, "big.ini")],
                       check=True)
        config = os.path.join(TMP, "empty.ini")
        open(config, "w").close()
        cls.server = Server(cls.db, config)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_whole_in_every_syntax(self):
        tree = sru(self.server, db="big", operation="searchRetrieve", query="TI=long", maximumRecords="1")
        abstract = tree.xpath("string(//rec:field[@name='Abstract'])", namespaces=SRW)
        self.assertEqual(abstract.split("\n"), self.lines)
        text = zoom_records(zoom(self.server, "search @attr 1=TI long", "show 0 1", db="big"))[0]
        self.assertGreater(len(text), 1 << 17)
        self.assertTrue(text.rstrip().endswith(self.lines[-1]), text[-200:])
        self.assertEqual(text.count("line "), len(self.lines))


class Limits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        config = os.path.join(TMP, "limits.ini")
        with open(config, "w") as f:
            f.write("[server]\nresult_sets=2\npresent_records=3\nrecord_bytes=1024\nscan_terms=4\n")
        cls.server = Server(DB, config)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def test_result_sets_records_and_sizes(self):
        # Two sets are kept: the third search drops the first.
        out = yaz(self.server, ["find editor", "find vim", "find emacs", "find @set 2", "find @set 1"])
        self.assertEqual(answers(out), [LIB.hits('TX="editor"'), LIB.hits('TX="vim"'), LIB.hits('TX="emacs"'),
                                        LIB.hits('TX="vim"'), ("diag", 27)])
        out = yaz(self.server, ["find @attr 1=SE editors", "format sutrs", "show 1+4"])
        self.assertIn("[12]", out)
        # Over SRU the same limit is YAZ's SRU form of diagnostic 12 after the
        # records within it (here each of them too large: 70).
        tree = sru(self.server, operation="searchRetrieve", query="SE=editors", maximumRecords="4")
        self.assertEqual(diagnostics(tree), ["70", "70", "70", "60"])
        tree = sru(self.server, operation="searchRetrieve", query="SE=editors", maximumRecords="3")
        self.assertEqual(diagnostics(tree), ["70", "70", "70"])
        # Records sent with the search answer (piggyback) go through the same
        # limit, and the session goes on.
        out = yaz(self.server, ["format sutrs", "ssub 2", "lslb 10", "mspn 2", "find @attr 1=SE editors",
                                "mspn 4", "find @attr 1=SE editors", "find @attr 1=SE shells"])
        self.assertIn("records returned: 2", out)
        self.assertIn("[12]", out.split("records returned: 2", 1)[1])
        self.assertEqual(answers(out)[-1], LIB.hits('SE="shells"'))
        # A record over the limit is a diagnostic in its place, never cut.
        hits, step = LIB.find('SE="libs"')
        sizes = [len(LIB.formatted(step, i).encode()) for i in range(20)]
        small, large = sizes.index(min(sizes)), sizes.index(max(sizes))
        self.assertGreater(sizes[large], 1024)
        self.assertLess(sizes[small], 1024)
        out = zoom(self.server, "search @attr 1=SE libs", "show %d 1" % small, "show %d 1" % large)
        self.assertEqual(zoom_records(out)[0], LIB.formatted(step, small))
        self.assertRegex(out, r"(?m)^%d unknown: Record exceeds Maximum-record-size \(Bib-1:17\).*limit is 1024$" % large)
        out = yaz(self.server, ["scansize 10", "scan @attr 1=SE a"])
        self.assertIn("4 entries", out)

    def test_threads_and_single_process_are_refused(self):
        for mode in ["-T", "-S"]:
            r = subprocess.run([os.path.join(BIN, "retrieval-zserver"), "-w", DB, mode,
                                "tcp:127.0.0.1:%d" % free_port()], capture_output=True, text=True, timeout=30)
            self.assertEqual(r.returncode, 1, mode)
            self.assertIn("not supported", r.stdout + r.stderr)

    def test_a_crashed_session_leaves_the_others_serving(self):
        victim = socket.create_connection(("127.0.0.1", SERVER.port))
        deadline = time.time() + 10
        while not SERVER.children() and time.time() < deadline:
            time.sleep(0.05)
        first = SERVER.children()
        self.assertEqual(len(first), 1)
        other = subprocess.Popen(["yaz-client", SERVER.address()], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True)
        while len(SERVER.children()) < 2 and time.time() < deadline:
            time.sleep(0.05)
        os.kill(first[0], signal.SIGSEGV)
        victim.settimeout(10)
        self.assertEqual(victim.recv(100), b"")
        victim.close()
        out, _ = other.communicate("find @attr 1=SE editors\nquit\n", timeout=30)
        self.assertEqual(answers(out), [LIB.hits('SE="editors"')])
        self.assertEqual(answers(yaz(SERVER, ["find editor"])), [LIB.hits('TX="editor"')])

    def test_many_concurrent_sessions(self):
        hits, step = LIB.find('SE="editors"')
        want = [LIB.formatted(step, i) for i in range(2)]
        results = [None] * 12

        def session(k):
            if k % 2:
                results[k] = zoom_records(zoom(SERVER, "search @attr 1=SE editors", "show 0 2")) == want
            else:
                tree = sru(SERVER, operation="searchRetrieve", query="SE=editors", maximumRecords="0")
                results[k] = tree.xpath("string(//zs:numberOfRecords)", namespaces=SRW) == str(hits)

        threads = [threading.Thread(target=session, args=(k,)) for k in range(len(results))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [True] * len(results))


if __name__ == "__main__":
    if shutil.which("yaz-client") is None or shutil.which("zoomsh") is None:
        print("yaz-client and zoomsh (Debian package yaz) are not installed", file=sys.stderr)
        sys.exit(77)
    unittest.main(verbosity=2)
