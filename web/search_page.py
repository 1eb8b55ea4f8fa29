"""The search page (run by search.cgi): a CGI program that searches the databases named in the
site configuration through retrieval-server and answers in HTML (UTF-8).

Requests (GET): without "a" the search form; a=search the hit list
(q free text, f.<prefix> per index, n first hit); a=doc one document
(the same query and n its position); a=index the index of prefix i from
key k or position p. Every value written into the page is HTML-escaped;
visitor text goes to the server only inside a settings file (see
retrieval_site.py).

The site configuration is the file named by the environment variable
RT_WEB_CONFIG, else site.ini beside this program.
"""

import os
import sys

import highlight as hl
import retrieval_site as rs

INDEX_PAGE = 20
STYLE = """
body{font-family:system-ui,sans-serif;margin:1.5em auto;max-width:62em;padding:0 1em;color:#1d1d1d;line-height:1.45}
h1{font-size:1.5em;margin:.2em 0 .6em} h1 a{color:inherit;text-decoration:none} h2{font-size:1.05em;margin:.2em 0}
a{color:#0b4fa8} mark{background:#ffe27a;color:inherit;padding:0 .1em;border-radius:2px}
form.search{background:#f2f4f7;padding:1em;border-radius:8px}
.box{display:flex;gap:.5em} .box input{flex:1;font-size:1.1em;padding:.45em .6em;border:1px solid #8a94a3;border-radius:6px}
.box button{font-size:1.05em;padding:.4em 1.1em;border-radius:6px;border:1px solid #0b4fa8;background:#0b4fa8;color:#fff}
details{margin-top:.7em} summary{cursor:pointer;color:#0b4fa8}
.fields{display:grid;grid-template-columns:minmax(9em,max-content) 1fr;gap:.35em .8em;margin-top:.6em;align-items:center}
.fields input{padding:.3em .5em;border:1px solid #8a94a3;border-radius:4px}
.hint{color:#4d5562;font-size:.9em}
.error{background:#fdecec;border:1px solid #d9a0a0;padding:.6em 1em;border-radius:6px}
.error code{color:#6b2222}
.layout{display:flex;gap:2em;align-items:flex-start} .results{flex:1;min-width:0}
aside.facets{width:14em;flex-shrink:0} aside.facets ul{list-style:none;padding:0;margin:.2em 0 1em}
aside.facets li{margin:.15em 0} .count{color:#4d5562;font-size:.9em}
ol.hits{padding-left:1.6em} ol.hits li{margin:.2em 0 1em} .snippet{margin:.15em 0 0;color:#333}
.pager a,.pager strong{margin:0 .3em} .summary q{font-weight:600}
dl.doc{display:grid;grid-template-columns:max-content 1fr;gap:.3em 1.2em} dl.doc dt{font-weight:600;color:#333}
dl.doc dd{margin:0;white-space:pre-line;overflow-wrap:anywhere} .docnav{display:flex;gap:1.2em;flex-wrap:wrap}
table.index td{padding:.1em .8em} table.index td.n{text-align:right;color:#4d5562}
form.browse{margin-top:.6em} .sort{margin:.6em 0 0} main{display:block;margin-top:1em}
@media (max-width:42em){.layout{flex-direction:column} aside.facets{width:auto}}
"""


# The page is started once per request: it imports nothing beyond os and sys
# (and the select module of retrieval_site), and runs without site
# packages (-S), because imports cost more than the rest of a request.


def esc(text):
    """Text for HTML content and attribute values."""
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;").replace("'", "&#x27;"))


UNRESERVED = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~")


HEX_DIGITS = frozenset(b"0123456789abcdefABCDEF")


def quote(text):
    return "".join(chr(b) if b in UNRESERVED else "%%%02X" % b for b in str(text).encode("utf-8"))


def urlencode(pairs):
    return "&".join(quote(k) + "=" + quote(v) for k, v in pairs)


def unquote(text):
    """Form encoding: '+' is a blank, %XX a byte; the bytes are UTF-8
    (anything else becomes U+FFFD, which the search engine then refuses)."""
    raw = text.replace("+", " ").encode("utf-8", "replace")
    out = bytearray()
    i = 0
    while i < len(raw):
        digits = raw[i + 1:i + 3]
        if raw[i] == 0x25 and len(digits) == 2 and all(c in HEX_DIGITS for c in digits):
            out.append(int(digits, 16))
            i += 3
        else:
            out.append(raw[i])
            i += 1
    return out.decode("utf-8", "replace")


def parse_query(text):
    for piece in text.split("&"):
        if piece:
            key, _, value = piece.partition("=")
            yield unquote(key), unquote(value)


class Request:
    def __init__(self, query_string):
        self.params = {}
        for key, value in parse_query(query_string):
            self.params.setdefault(key, value)

    def get(self, key, default=""):
        return self.params.get(key, default)

    def number(self, key, default=0):
        value = self.params.get(key, "")
        # isdigit() also takes digits such as "²" that int() refuses.
        return int(value) if value.isascii() and value.isdigit() and len(value) < 10 else default


class Page:
    def __init__(self, site, db, req):
        self.site, self.db, self.req = site, db, req
        self.out = []
        self._terms = None

    def w(self, text):
        self.out.append(text)

    def link(self, **params):
        return "?" + urlencode([("db", self.db.key)] + [(k, v) for k, v in params.items() if v != ""])

    def sort(self):
        """The sort order asked for, when the database has it (else 0)."""
        number = self.req.number("s")
        return number if number in [n for n, _ in self.db.sorts] else 0

    def query_params(self, **changed):
        params = {"q": self.req.get("q"), "s": self.sort() or ""}
        for prefix in self.db.prefix_names():
            params["f." + prefix] = self.req.get("f." + prefix)
        params.update(changed)
        return params

    def terms(self):
        """The folded words of the visitor's query, for highlighting."""
        if self._terms is None:
            texts = [self.req.get("q")] + [v for _, v in self.field_values()]
            self._terms = hl.query_terms(texts, ["AND", "OR", "NOT"] + self.db.words[:3] + self.db.prefix_names())
        return self._terms

    def form(self):
        req, db = self.req, self.db
        self.w('<form class="search" method="get" action="" role="search">')
        if len(self.site.databases) > 1:
            self.w('<p><label for="db">Database</label> <select name="db" id="db">')
            for d in self.site.databases:
                sel = " selected" if d.key == db.key else ""
                self.w('<option value="%s"%s>%s</option>' % (esc(d.key), sel, esc(d.key)))
            self.w("</select></p>")
        else:
            self.w('<input type="hidden" name="db" value="%s">' % esc(db.key))
        self.w('<input type="hidden" name="a" value="search">')
        self.w('<div class="box">'
               '<input type="search" name="q" id="q" value="%s" aria-label="Search" '
               'placeholder="Words to find, e.g. editor NOT emacs">'
               '<button type="submit">Search</button></div>' % esc(req.get("q")))
        if db.sorts:
            self.w('<p class="sort"><label for="s">Sort by</label> <select name="s" id="s">'
                   '<option value="">Database order</option>')
            for number, label in db.sorts:
                sel = " selected" if number == self.sort() else ""
                self.w('<option value="%d"%s>%s</option>' % (number, sel, esc(label)))
            self.w("</select></p>")
        opened = any(req.get("f." + p) for p in db.prefix_names())
        self.w('<details id="advanced"%s><summary>Advanced search</summary><div class="fields">'
               % (" open" if opened else ""))
        for prefix, label in db.advanced:
            name = "f." + prefix
            self.w('<label for="%s">%s</label><input type="text" name="%s" id="%s" value="%s">'
                   % (esc(name), esc(label), esc(name), esc(name), esc(req.get(name))))
        if self.db.plain:
            hint = ('All boxes must match. Words side by side must all match; "a phrase" in quotes; -word leaves '
                    'a word out; OR, NOT, (...), a * at a word\'s end. Number and date boxes also take ranges '
                    '(10..20) and &lt;, &lt;=, &gt;, &gt;=.')
        else:
            hint = ('All boxes must match. Words: AND, OR, NOT, (...), a * at a word\'s end. '
                    'Number and date boxes also take ranges (10-20) and &lt;, &lt;=, &gt;, &gt;=.')
        self.w('</div><p class="hint">%s</p></details></form>' % hint)

    def browse_form(self):
        req, db = self.req, self.db
        self.w('<form class="browse" method="get" action=""><input type="hidden" name="db" value="%s">'
               '<input type="hidden" name="a" value="index"><label for="i">Browse the index</label> '
               '<select name="i" id="i">' % esc(db.key))
        for prefix, label in db.advanced:
            sel = " selected" if prefix == req.get("i") else ""
            self.w('<option value="%s"%s>%s</option>' % (esc(prefix), sel, esc(label)))
        self.w('</select> <label for="k">from</label> <input type="text" name="k" id="k" value="%s"> '
               '<button type="submit">Browse</button></form>' % esc(req.get("k")))

    def error(self, failure):
        code = " <code>(code %d)</code>" % failure.code if failure.code is not None else ""
        self.w('<div class="error" id="error" role="alert"><p>%s%s</p>' % (esc(failure.text), code))
        if failure.line:
            self.w("<p><small><code>%s</code></small></p>" % esc(failure.line))
        self.w("</div>")

    def field_values(self):
        return [(p, self.req.get("f." + p)) for p in self.db.prefix_names()]

    def title_of(self, fields):
        """The short line of a hit: its title field's value."""
        value = next((v for n, v in fields if n == self.db.title_field), "")
        line = " ".join(value.split())
        return line[:200] + ("…" if len(line) > 200 else "") or "(untitled)"

    def query_echo(self):
        parts = [self.req.get("q").strip()] if self.req.get("q").strip() else []
        labels = dict(self.db.prefixes)
        parts += ["%s: %s" % (labels[p], v.strip()) for p, v in self.field_values() if v.strip()]
        return "; ".join(parts)

    def hits(self):
        size = self.db.page_size
        start = self.req.number("n")
        total, found, facets = self.site.search(self.db, self.req.get("q"), self.field_values(), start, size,
                                                None, [p for p, _ in self.db.facets], self.sort())
        one, many = self.db.noun
        self.w('<p class="summary" id="summary"><span id="total">%d %s</span> for <q>%s</q></p>'
               % (total, esc(one if total == 1 else many), esc(self.query_echo())))
        if total == 0:
            self.nearest_keys()
            return
        if not found:
            last = (total - 1) // size * size
            self.w('<div class="error" id="error"><p>There is no hit number %d: the search found %d. '
                   '<a href="%s">Show the last hits</a></p></div>'
                   % (start + 1, total, esc(self.link(a="search", n=last, **self.query_params()))))
            return
        self.w('<div class="layout"><div class="results">')
        self.w('<ol class="hits" id="hits" start="%d">' % (start + 1))
        terms = self.terms()
        for position, fields in found:
            href = self.link(a="doc", n=position, **self.query_params())
            texts = [v for n, v in fields if n != self.db.title_field]
            self.w('<li><a class="title" href="%s">%s</a><p class="snippet">%s</p></li>'
                   % (esc(href), hl.marked(self.title_of(fields), terms, esc),
                      hl.marked(hl.snippet(texts, terms), terms, esc)))
        self.w("</ol>")
        self.pager(start, size, total)
        self.w("</div>")
        self.facet_lists(facets)
        self.w("</div>")

    def facet_lists(self, facets):
        """The facet counts as links that narrow the search, the most
        frequent values first."""
        shown = [(p, keys) for p, keys in facets if keys]
        if not shown:
            return
        labels = dict(self.db.prefixes)
        self.w('<aside class="facets" id="facets" aria-label="Narrow the search">')
        for prefix, keys in shown:
            self.w('<h2>%s</h2><ul data-prefix="%s">' % (esc(labels.get(prefix, prefix)), esc(prefix)))
            for count, key in sorted(keys, key=lambda k: (-k[0], k[1]))[:12]:
                term = key if key.replace("-", "").isalnum() else '"%s"' % key.replace('"', "")
                old = self.req.get("f." + prefix).strip()
                value = "(%s) AND %s" % (old, term) if old else term
                href = self.link(a="search", **self.query_params(**{"f." + prefix: value}))
                self.w('<li><a href="%s">%s</a> <span class="count">%d</span></li>' % (esc(href), esc(key), count))
            self.w("</ul>")
        self.w("</aside>")

    def nearest_keys(self):
        """For a search without hits: the keys of the standard index nearest
        to the query's first word, as searches."""
        words = [w for w, _ in hl.words_of(self.req.get("q"))
                 if w.upper() not in {"AND", "OR", "NOT"} | {x.upper() for x in self.db.words[:3] if x}]
        if not words or not self.db.standard:
            return
        try:
            _, _, entries = self.site.browse(self.db, self.db.standard, words[0], 0, 6, before=3)
        except rs.ServerFailure:
            return
        if not entries:
            return
        self.w('<p id="nearest">Nearest words in the index: ')
        links = []
        for _, hits, name in entries:
            term = name if name.replace("-", "").isalnum() else '"%s"' % name.replace('"', "")
            links.append('<a href="%s">%s</a> <span class="count">(%d)</span>'
                         % (esc(self.link(a="search", q=term)), esc(name), hits))
        self.w(", ".join(links) + "</p>")

    def pager(self, start, size, total):
        pages = (total + size - 1) // size
        here = start // size
        if pages <= 1:
            return
        self.w('<nav class="pager" aria-label="Pages">')
        if here > 0:
            self.w('<a rel="prev" href="%s">Previous</a>'
                   % esc(self.link(a="search", n=(here - 1) * size, **self.query_params())))
        for page in range(max(0, here - 5), min(pages, here + 6)):
            if page == here:
                self.w('<strong aria-current="page">%d</strong>' % (page + 1))
            else:
                self.w('<a href="%s">%d</a>' % (esc(self.link(a="search", n=page * size, **self.query_params())),
                                                page + 1))
        if here + 1 < pages:
            self.w('<a rel="next" href="%s">Next</a>'
                   % esc(self.link(a="search", n=(here + 1) * size, **self.query_params())))
        self.w("</nav>")

    def document(self):
        position = self.req.number("n")
        total, found, _ = self.site.search(self.db, self.req.get("q"), self.field_values(), position, 1,
                                           self.db.fields_shown, (), self.sort())
        if not found:
            raise rs.ServerFailure("There is no hit number %d." % (position + 1))
        fields = found[0][1]
        nav = ['<a href="%s">Back to the hits</a>'
               % esc(self.link(a="search", n=position - position % self.db.page_size, **self.query_params()))]
        if position > 0:
            nav.append('<a rel="prev" href="%s">Previous hit</a>'
                       % esc(self.link(a="doc", n=position - 1, **self.query_params())))
        nav.append("<span>Hit %d of %d</span>" % (position + 1, total))
        if position + 1 < total:
            nav.append('<a rel="next" href="%s">Next hit</a>'
                       % esc(self.link(a="doc", n=position + 1, **self.query_params())))
        self.w('<nav class="docnav" id="docnav" aria-label="Hits">%s</nav>' % "".join(nav))
        terms = self.terms()
        self.w('<h2 id="doctitle">%s</h2><dl class="doc" id="document">' % hl.marked(self.title_of(fields), terms, esc))
        for number, value in fields:
            name = self.db.fields.get(number, ("Field %d" % number, ""))[0]
            self.w("<dt>%s</dt><dd>%s</dd>" % (esc(name), hl.marked(value, terms, esc)))
        self.w("</dl>")

    def index(self):
        prefix = self.req.get("i")
        if prefix not in self.db.prefix_names():
            raise rs.ServerFailure("Please choose an index to browse.")
        key = self.req.get("k") if "p" not in self.req.params else None
        position, total, entries = self.site.browse(self.db, prefix, key, self.req.number("p"), INDEX_PAGE)
        label = dict(self.db.prefixes)[prefix]
        self.w('<h2>Index: %s</h2><table class="index" id="index">' % esc(label))
        for number, hits, name in entries:
            term = '"%s"' % name if not name.replace("-", "").isalnum() and '"' not in name else name
            href = self.link(a="search", **{"f." + prefix: term})
            self.w('<tr><td class="n">%d</td><td><a href="%s">%s</a></td></tr>' % (hits, esc(href), esc(name)))
        self.w("</table><p class=\"pager\">")
        if position > 0:
            self.w('<a rel="prev" href="%s">Previous</a>'
                   % esc(self.link(a="index", i=prefix, p=max(0, position - INDEX_PAGE))))
        if position + INDEX_PAGE < total:
            self.w('<a rel="next" href="%s">Next</a>' % esc(self.link(a="index", i=prefix, p=position + INDEX_PAGE)))
        self.w("</p>")

    def render(self):
        action = self.req.get("a")
        self.db.describe()
        self.form()
        self.w("<main>")
        try:
            if action == "search":
                self.hits()
            elif action == "doc":
                self.document()
            elif action == "index":
                self.index()
        except rs.ServerFailure as failure:
            self.error(failure)
        self.w("</main>")
        if action in ("", "index"):
            self.browse_form()
        body, self.out = self.out, []
        title = getattr(self.db, "title", self.db.key)
        return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>%s</title>'
                '<meta name="viewport" content="width=device-width, initial-scale=1">'
                "<style>%s</style></head><body><header><h1><a href=\"%s\">%s</a></h1></header>%s</body></html>\n"
                % (esc(title), STYLE, esc(self.link()), esc(title), "\n".join(body)))


def failure_page(text):
    """The page of a fault that keeps the search page from working: styled
    as every page, with the English sentence that says what to change."""
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Search</title>'
            '<meta name="viewport" content="width=device-width, initial-scale=1"><style>%s</style></head><body>'
            '<h1>Search</h1><div class="error" id="error"><p>%s</p></div></body></html>\n' % (STYLE, esc(text)))


def main():
    # site.ini beside search.cgi (this module lies in the same folder).
    config = os.environ.get("RT_WEB_CONFIG") or os.path.join(os.path.dirname(os.path.abspath(__file__)), "site.ini")
    status = "200 OK"
    try:
        site = rs.Site(config)
        req = Request(os.environ.get("QUERY_STRING", ""))
        page = Page(site, site.database(req.get("db")), req).render()
    except (rs.SiteError, OSError) as e:
        status = "500 Internal Server Error"
        page = failure_page("The search page is not set up properly: %s" % e)
    except Exception as e:  # never a traceback to the visitor
        status = "500 Internal Server Error"
        page = failure_page("The search page failed (%s)." % type(e).__name__)
    data = page.encode("utf-8")
    sys.stdout.buffer.write(("Status: %s\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: %d\r\n\r\n"
                             % (status, len(data))).encode("ascii") + data)
