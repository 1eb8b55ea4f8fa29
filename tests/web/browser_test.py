#!/usr/bin/python3
"""The search page in a real browser: a small database is built with
retrieval-build, lighttpd serves the CGI on a free loopback port, and
headless Chromium loads the pages (--dump-dom) through search, paging, the
document view, index browsing, UTF-8 queries, a character outside the
database's code page and hostile input. A screenshot of a hit list is left
in the output folder for the README.

    browser_test.py BIN_DIR OUT_DIR

Exit status 0 when every check passed, 77 when lighttpd or Chromium is
missing (the test is then reported as skipped), 1 otherwise.
"""

import html.parser
import os
import shutil
import subprocess
import sys
import time
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(SOURCE, "web"))
sys.path.insert(0, HERE)
import serve  # noqa: E402
import accessibility  # noqa: E402
import site_fixture  # noqa: E402


class Dom(html.parser.HTMLParser):
    """What the checks look at: the text of the page and of each element
    with an id, the links and list items (their texts with blanks
    collapsed), the form's inputs and every element name."""

    def __init__(self, text):
        super().__init__(convert_charrefs=True)
        self.tags, self.links, self.items, self.ids, self.inputs = [], [], [], {}, {}
        self.attrs, self.marks, self.facets = {}, [], []
        self.text = []
        self._open = []
        self._li = self._a = self._mark = None
        self._facet_prefix = None
        self.feed(text)
        self.items = [" ".join("".join(i).split()) for i in self.items]
        self.links = [(h, " ".join("".join(t).split())) for h, t in self.links]

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "a" and "href" in a:
            self._a = []
            self.links.append((a["href"], self._a))
        if tag == "input" and "name" in a:
            self.inputs[a["name"]] = a.get("value", "")
        if tag == "li":
            self._li = []
            self.items.append(self._li)
        if tag == "mark":
            self._mark = []
            self.marks.append(self._mark)
        if tag == "ul" and "data-prefix" in a:
            self._facet_prefix = a["data-prefix"]
        if tag == "a" and self._facet_prefix and "href" in a:
            self.facets.append((self._facet_prefix, a["href"], self._a))
        if "id" in a:
            self.ids[a["id"]] = []
            self.attrs[a["id"]] = a
            self._open.append((tag, a["id"]))

    def handle_endtag(self, tag):
        if self._open and self._open[-1][0] == tag:
            self._open.pop()
        if tag == "a":
            self._a = None
        if tag == "li":
            self._li = None
        if tag == "mark":
            self._mark = None
        if tag == "ul":
            self._facet_prefix = None

    def handle_data(self, data):
        self.text.append(data)
        for _, i in self._open:
            self.ids[i].append(data)
        for part in (self._li, self._a, self._mark):
            if part is not None:
                part.append(data)

    def id_text(self, name):
        """The text of the element with that id, blanks collapsed."""
        return " ".join("".join(self.ids.get(name, [])).split())

    def titles(self):
        """The texts of the hits' links to their documents."""
        return [t for h, t in self.links if "a=doc" in h and not t.endswith(" hit")]

    def mark_texts(self):
        return ["".join(m) for m in self.marks]

    def all_text(self):
        return " ".join("".join(self.text).split())


class Checks:
    def __init__(self, base, out):
        self.base, self.out, self.failures = base, out, 0

    def url(self, **params):
        return self.base + "?" + urllib.parse.urlencode(params)

    def browse(self, url):
        proc = subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
             "--user-data-dir=" + os.path.join(self.out, "profile"), "--dump-dom", url],
            capture_output=True, timeout=120)
        return Dom(proc.stdout.decode("utf-8"))

    def check(self, what, ok, detail=""):
        print("%s: %s%s" % ("ok" if ok else "FAILED", what, "" if ok else " -- " + str(detail)[:500]), flush=True)
        self.failures += 0 if ok else 1

    def no_markup_injected(self, what, dom):
        self.check(what + ": no script element", "script" not in dom.tags and "b" not in dom.tags, dom.tags)


def wait_for(port, proc):
    for _ in range(100):
        if proc.poll() is not None:
            return False
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/search.cgi" % port, timeout=5).read()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def main():
    bin_dir, out = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not shutil.which("chromium") or not os.access(serve.lighttpd(), os.X_OK):
        print("lighttpd or chromium is not installed: skipped")
        return 77
    site_fixture.build_site(bin_dir, out, extra="facets = AU\nsorts = Title\n")
    proc, port = serve.start(os.path.join(out, "site.ini"), out)
    try:
        if not wait_for(port, proc):
            print("FAILED: lighttpd did not answer")
            return 1
        return run_checks(Checks("http://127.0.0.1:%d/search.cgi" % port, out))
    finally:
        proc.terminate()
        proc.wait(timeout=10)


def run_checks(c):
    # The header of the answer, outside the browser.
    with urllib.request.urlopen(c.url(db="books", a="search", q="café")) as r:
        c.check("content type", r.headers["Content-Type"] == "text/html; charset=utf-8", r.headers["Content-Type"])

    # One box first; the database's indexes, by their labels, behind the
    # Advanced fold, which opens when one of its boxes has a value.
    dom = c.browse(c.base)
    c.check("search box and a box per index", all(k in dom.inputs for k in ("q", "f.TI", "f.AU", "f.NO")), dom.inputs)
    c.check("labels without codes", "Words of the notes" in dom.all_text() and "(NO)" not in dom.all_text())
    c.check("advanced fold closed", "open" not in dom.attrs.get("advanced", {"open": ""}), dom.attrs.get("advanced"))
    c.check("heading is the database's name, in UTF-8", "Test library" in dom.all_text())
    dom = c.browse(c.url(db="books", a="search", **{"f.AU": "anon"}))
    c.check("advanced fold open with a value", "open" in dom.attrs.get("advanced", {}), dom.attrs.get("advanced"))

    # Search and paging: 25 volumes, ten per page; the query echoed.
    dom = c.browse(c.url(db="books", a="search", q="volume AND series"))
    c.check("total", dom.id_text("total") == "25 hits", dom.id_text("total"))
    c.check("query echoed", dom.id_text("summary") == "25 hits for \u201cvolume AND series\u201d"
            or dom.id_text("summary") == '25 hits for volume AND series', dom.id_text("summary"))
    c.check("ten hits on page 1", len(dom.titles()) == 10, dom.titles())
    c.check("hit line is the title, words marked", dom.titles()[:1] == ["Volume 1 of the series"], dom.titles()[:1])
    c.check("marks are the query's words", sorted(set(m.lower() for m in dom.mark_texts())) == ["series", "volume"],
            dom.mark_texts())
    pages = {text: href for href, text in dom.links}
    c.check("pager", "Next" in pages and "3" in pages and "Previous" not in pages, sorted(pages))
    dom = c.browse(urllib.parse.urljoin(c.base, pages.get("3", "")))
    c.check("page 3 holds the last five", len(dom.titles()) == 5, dom.titles())
    c.check("page 3 links back", "Previous" in {t for _, t in dom.links})

    # The sort choice: the title order puts "Volume 10" after "Volume 1",
    # and paging keeps it.
    dom = c.browse(c.url(db="books", a="search", q="volume", s="1"))
    c.check("sorted by title", dom.titles()[:3] == ["Volume 1 of the series", "Volume 10 of the series",
                                                   "Volume 11 of the series"], dom.titles()[:3])
    nxt = {t: h for h, t in dom.links}.get("Next", "")
    c.check("paging keeps the order", "s=1" in nxt, nxt)

    # The English operator words and the database's own.
    for query in ("volume NOT series", "volume NICHT series"):
        dom = c.browse(c.url(db="books", a="search", q=query))
        c.check("operator words: " + query, dom.id_text("total") == "0 hits", dom.id_text("total"))

    # UTF-8 queries and the folding collation; the marks fold as the index.
    for query, total, first, mark in (("straße", "1 hit", "Straße der Einheit", "Straße"),
                                      ("strasse", "1 hit", "Straße der Einheit", "Straße"),
                                      ("café", "2 hits", "Café de Flore", "Café"),
                                      ("ECONOMIE", "1 hit", "Économie politique", "Économie")):
        dom = c.browse(c.url(db="books", a="search", q=query))
        c.check("query %s: total" % query, dom.id_text("total") == total, dom.id_text("total"))
        c.check("query %s: hit" % query, dom.titles()[:1] == [first], dom.titles()[:1])
        c.check("query %s: marked" % query, mark in dom.mark_texts(), dom.mark_texts())
    dom = c.browse(c.url(db="books", a="search", **{"f.AU": "WEISS"}))
    c.check("per-field box", dom.id_text("total") == "1 hit", dom.id_text("total"))

    # The snippet: the words around the match in another field.
    dom = c.browse(c.url(db="books", a="search", **{"f.NO": "ecrivains"}))
    c.check("snippet with the matched word", any("Le café des écrivains" in i for i in dom.items), dom.items)
    c.check("snippet word marked", dom.mark_texts() == ["écrivains"], dom.mark_texts())

    # Facets: counts per author within the result, each equal to the search
    # narrowed by its link.
    dom = c.browse(c.url(db="books", a="search", q="café OR volume OR cafe"))
    facets = [(p, h, " ".join("".join(t).split())) for p, h, t in dom.facets]
    counts = {}
    c.check("facet links", len(facets) >= 2 and all(p == "AU" for p, _, _ in facets), facets)
    aside = dom.id_text("facets")
    for _, href, name in facets:
        wanted = aside.split(name, 1)[1].split()[0] if name in aside else "?"
        narrowed = c.browse(urllib.parse.urljoin(c.base, href))
        got = narrowed.id_text("total").split()[0]
        counts[name] = (wanted, got)
    c.check("facet counts equal the narrowed searches", counts and all(w == g for w, g in counts.values()), counts)
    c.check("top value first", facets[:1] and facets[0][2] == "Anon", facets[:2])

    # The document view, reached from a hit: fields whole (no 79-column
    # breaks), words marked, next and previous hit.
    dom = c.browse(c.url(db="books", a="search", q="café"))
    doc = next((href for href, text in dom.links if text == "Café de Flore"), "")
    dom = c.browse(urllib.parse.urljoin(c.base, doc))
    text = dom.id_text("document")
    c.check("document view", "Café de Flore" in text and "Müller, Jürgen" in text and "écrivains" in text, text)
    c.check("document words marked", "café" in [m.lower() for m in dom.mark_texts()], dom.mark_texts())
    nav = {t: h for h, t in dom.links}
    c.check("first hit: next, no previous", "Next hit" in nav and "Previous hit" not in nav, sorted(nav))
    dom = c.browse(urllib.parse.urljoin(c.base, nav.get("Next hit", "")))
    c.check("next hit", "Hit 2 of 2" in dom.id_text("docnav") and "Previous hit" in {t for _, t in dom.links},
            dom.id_text("docnav"))
    c.check("long value whole", "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), zlib1g (>= 1:1.2.0), "
            "0ad-data-common (>= 0.0.26)" in dom.id_text("document"), dom.id_text("document"))

    # No hits: the nearest words of the index, each a search.
    dom = c.browse(c.url(db="books", a="search", q="volum"))
    c.check("nearest keys", "volume" in dom.id_text("nearest").lower(), dom.all_text()[-300:])

    # The main box reads the plain syntax: words side by side all match, a
    # phrase in quotes, and a mistake is told in English with its column and
    # a hint beside the server's code line.
    dom = c.browse(c.url(db="books", a="search", q="volume series"))
    c.check("plain: words side by side", dom.id_text("total") == "25 hits", dom.id_text("total"))
    dom = c.browse(c.url(db="books", a="search", q='"café de flore"'))
    c.check("plain: phrase", dom.titles() == ["Café de Flore"], dom.titles())
    dom = c.browse(c.url(db="books", a="search", q='"flore de café"'))
    c.check("plain: phrase in another order finds nothing", dom.id_text("total") == "0 hits", dom.id_text("total"))
    dom = c.browse(c.url(db="books", a="search", q="volume AND"))
    err = dom.id_text("error")
    c.check("plain: mistake in English with column and code line",
            "column" in err and "(code " in err and "CmdFindPfx" in err and "total" not in dom.ids, err)
    c.no_markup_injected("plain: mistake", dom)

    # Index browsing from a key, with counts; a key searches.
    dom = c.browse(c.url(db="books", a="index", i="TI", k="e"))
    text = dom.id_text("index")
    c.check("index from a key, Économie with the E's", text.startswith("1Économie 1Einheit"), text[:80])
    dom_links = {t: h for h, t in dom.links}
    dom = c.browse(urllib.parse.urljoin(c.base, dom_links.get("Économie", "")))
    c.check("a key searches", dom.id_text("total") == "1 hit", dom.id_text("total"))
    dom = c.browse(c.url(db="books", a="index", i="TI", p="100000"))
    c.check("index page beyond the end: plain error", "no entries at this position" in dom.id_text("error"),
            dom.id_text("error"))

    # Characters outside the code page: refused with where they stand, no hits.
    for query, column in (("☃", "column 1"), ("café 😀", "column 6")):
        dom = c.browse(c.url(db="books", a="search", q=query))
        err = dom.id_text("error")
        c.check("outside the code page: %s" % column, "cannot be searched" in err and column in err, err)
        c.check("outside the code page: no hits", "total" not in dom.ids and not dom.items)

    # Hostile input.
    script = "<script>alert(1)</script>"
    everything = {"db": script, "a": "search", "q": script, "f.TI": script, "f.AU": script, "f.NO": script,
                  "n": script, "i": script, "k": script}
    dom = c.browse(c.url(**everything))
    c.no_markup_injected("script in every field", dom)
    c.check("script in every field: shown as text", dom.inputs.get("q") == script, dom.inputs.get("q"))
    dom = c.browse(c.url(db="books", a="index", i=script, k=script))
    c.no_markup_injected("script in the index request", dom)
    dom = c.browse(c.url(db="books", a="search", q="script OR alert"))
    c.no_markup_injected("stored markup in a hit", dom)
    c.check("stored markup shown as text", any("<script>alert(1)</script>" in i for i in dom.titles()),
            dom.titles())
    dom = c.browse(c.url(db="books", a="search", q="x" * 10000))
    c.check("10,000-character query: clear error", "too long" in dom.id_text("error"), dom.id_text("error"))
    dom = c.browse(c.url(db="books", a="search", q="(cafe OR (volume"))
    c.check("unbalanced parentheses: error with its code", "(code 40)" in dom.id_text("error"), dom.id_text("error"))
    c.check("no settings file left behind", os.listdir(os.path.join(c.out, "tmp")) == [],
            os.listdir(os.path.join(c.out, "tmp")))

    # The accessibility pass over each screen.
    if accessibility.available():
        accessibility.check_pages(c.check, [
            ("form", c.base), ("hits", c.url(db="books", a="search", q="café OR volume")),
            ("document", c.url(db="books", a="doc", q="café", n="0")),
            ("no hits", c.url(db="books", a="search", q="volum")),
            ("index", c.url(db="books", a="index", i="TI", k="e"))], c.out)
    else:
        c.check("chromedriver for the accessibility pass", False, "not installed")

    # A screenshot of a hit list for the README.
    shot = os.path.join(c.out, "search-page.png")
    subprocess.run(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--user-data-dir=" + os.path.join(c.out, "profile"), "--window-size=1000,760",
                    "--screenshot=" + shot, c.url(db="books", a="search", q="café OR volume")],
                   capture_output=True, timeout=120)
    with open(shot, "rb") as f:
        c.check("screenshot", f.read(8) == b"\x89PNG\r\n\x1a\n")

    print("%d failure(s)" % c.failures)
    return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
