#!/usr/bin/python3 -S
"""The search page: a CGI program that searches the databases named in the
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import retrieval_site as rs  # noqa: E402

INDEX_PAGE = 20
STYLE = """
body{font-family:sans-serif;margin:1.5em auto;max-width:60em;padding:0 1em;color:#222}
h1{font-size:1.5em} h1 a{color:inherit;text-decoration:none}
form.search{background:#f3f5f8;padding:1em;border-radius:6px}
form label{display:inline-block;min-width:11em}
form input[type=text]{width:28em;max-width:95%}
.row{margin:.3em 0} .hits li{margin:.25em 0}
.error{background:#fde8e8;border:1px solid #e0a0a0;padding:.6em 1em;border-radius:4px}
.error code{color:#733}
.pager a,.pager strong{margin:0 .25em} dl.doc dt{font-weight:bold;margin-top:.6em}
dl.doc dd{white-space:pre-wrap;margin-left:1.5em} table.index td{padding:.1em .8em}
table.index td.n{text-align:right;color:#555}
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

    def w(self, text):
        self.out.append(text)

    def link(self, **params):
        return "?" + urlencode([("db", self.db.key)] + [(k, v) for k, v in params.items() if v != ""])

    def query_params(self):
        params = {"q": self.req.get("q")}
        for prefix in self.db.prefix_names():
            params["f." + prefix] = self.req.get("f." + prefix)
        return params

    def form(self):
        req, db = self.req, self.db
        self.w('<form class="search" method="get" action="">')
        if len(self.site.databases) > 1:
            self.w('<div class="row"><label for="db">Database</label><select name="db" id="db">')
            for d in self.site.databases:
                sel = " selected" if d.key == db.key else ""
                self.w('<option value="%s"%s>%s</option>' % (esc(d.key), sel, esc(d.key)))
            self.w("</select></div>")
        else:
            self.w('<input type="hidden" name="db" value="%s">' % esc(db.key))
        self.w('<input type="hidden" name="a" value="search">')
        self.w('<div class="row"><label for="q">Search</label><input type="text" name="q" id="q" value="%s" '
               'placeholder="words, AND, OR, NOT, (...), trunc*"></div>' % esc(req.get("q")))
        for prefix, label in db.prefixes:
            name = "f." + prefix
            self.w('<div class="row"><label for="%s">%s (%s)</label><input type="text" name="%s" id="%s" '
                   'value="%s"></div>' % (esc(name), esc(label), esc(prefix), esc(name), esc(name),
                                          esc(req.get(name))))
        self.w('<div class="row"><button type="submit">Search</button> '
               '<small>Operators: AND, OR, NOT or %s, %s, %s</small></div></form>'
               % (esc(db.words[1]), esc(db.words[0]), esc(db.words[2])))
        self.w('<form class="browse" method="get" action=""><p><input type="hidden" name="db" value="%s">'
               '<input type="hidden" name="a" value="index">Browse the index '
               '<select name="i" id="i">' % esc(db.key))
        for prefix, label in db.prefixes:
            sel = " selected" if prefix == req.get("i") else ""
            self.w('<option value="%s"%s>%s</option>' % (esc(prefix), sel, esc(label)))
        self.w('</select> from <input type="text" name="k" id="k" value="%s"> '
               '<button type="submit">Browse</button></p></form>' % esc(req.get("k")))

    def error(self, failure):
        code = " <code>(code %d)</code>" % failure.code if failure.code is not None else ""
        self.w('<div class="error" id="error"><p>%s%s</p>' % (esc(failure.text), code))
        if failure.line:
            self.w("<p><small><code>%s</code></small></p>" % esc(failure.line))
        self.w("</div>")

    def field_values(self):
        return [(p, self.req.get("f." + p)) for p in self.db.prefix_names()]

    def title_of(self, text):
        """The short line of a hit: its title field's value without label."""
        name, label = self.db.fields.get(self.db.title_field, ("", ""))
        line = " ".join(text.split())
        for head in (label.strip(), name + ":"):
            if head and line.startswith(head):
                line = line[len(head):].strip()
                break
        return line[:200] + ("..." if len(line) > 200 else "") or "(untitled)"

    def hits(self):
        size = self.db.page_size
        start = self.req.number("n")
        total, found = self.site.search(self.db, self.req.get("q"), self.field_values(), start, size,
                                        str(self.db.title_field))
        self.w('<p id="total">%d hit%s</p>' % (total, "" if total == 1 else "s"))
        if not found:
            if start >= total > 0:
                last = (total - 1) // size * size
                self.w('<div class="error" id="error"><p>There is no hit number %d: the search found %d. '
                       '<a href="%s">Show the last hits</a></p></div>'
                       % (start + 1, total, esc(self.link(a="search", n=last, **self.query_params()))))
            return
        self.w('<ol class="hits" start="%d">' % (start + 1))
        for position, text in found:
            href = self.link(a="doc", n=position, **self.query_params())
            self.w('<li><a href="%s">%s</a></li>' % (esc(href), esc(self.title_of(text))))
        self.w("</ol>")
        self.pager(start, size, total)

    def pager(self, start, size, total):
        pages = (total + size - 1) // size
        here = start // size
        self.w('<p class="pager">')
        if here > 0:
            self.w('<a rel="prev" href="%s">Previous</a>'
                   % esc(self.link(a="search", n=(here - 1) * size, **self.query_params())))
        for page in range(max(0, here - 5), min(pages, here + 6)):
            if page == here:
                self.w("<strong>%d</strong>" % (page + 1))
            else:
                self.w('<a href="%s">%d</a>' % (esc(self.link(a="search", n=page * size, **self.query_params())),
                                                page + 1))
        if here + 1 < pages:
            self.w('<a rel="next" href="%s">Next</a>'
                   % esc(self.link(a="search", n=(here + 1) * size, **self.query_params())))
        self.w("</p>")

    def document(self):
        position = self.req.number("n")
        total, found = self.site.search(self.db, self.req.get("q"), self.field_values(), position, 1,
                                        self.db.fields_shown)
        if not found:
            raise rs.ServerFailure("There is no hit number %d." % (position + 1))
        self.w('<p><a href="%s">Back to the hits</a> &middot; hit %d of %d</p>'
               % (esc(self.link(a="search", n=position - position % self.db.page_size, **self.query_params())),
                  position + 1, total))
        labels = sorted({label.strip() for _, label in self.db.fields.values() if label.strip()}, key=len,
                        reverse=True)
        self.w('<dl class="doc" id="document">')
        entries = []
        for line in found[0][1].split("\n"):
            head = next((lab for lab in labels if line.startswith(lab)), None)
            if head is not None:
                entries.append([head.rstrip(":"), line[len(head):].strip()])
            elif entries:
                entries[-1][1] += "\n" + line.strip()
            elif line.strip():
                entries.append(["", line.strip()])
        for label, value in entries:
            self.w("<dt>%s</dt><dd>%s</dd>" % (esc(label), esc(value.strip("\n"))))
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
        body = []
        try:
            self.db.describe()
            self.form()
            if action == "search":
                self.hits()
            elif action == "doc":
                self.document()
            elif action == "index":
                self.index()
        except rs.ServerFailure as failure:
            self.error(failure)
        body, self.out = self.out, []
        title = getattr(self.db, "title", self.db.key)
        return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>%s</title>'
                '<meta name="viewport" content="width=device-width, initial-scale=1">'
                "<style>%s</style></head><body><h1><a href=\"%s\">%s</a></h1>%s</body></html>\n"
                % (esc(title), STYLE, esc(self.link()), esc(title), "\n".join(body)))


def failure_page(text):
    """The page of a fault that keeps the search page from working: styled
    as every page, with the English sentence that says what to change."""
    return ('<!DOCTYPE html>\n<html lang="en"><head><meta charset="utf-8"><title>Search</title>'
            '<meta name="viewport" content="width=device-width, initial-scale=1"><style>%s</style></head><body>'
            '<h1>Search</h1><div class="error" id="error"><p>%s</p></div></body></html>\n' % (STYLE, esc(text)))


def main():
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


if __name__ == "__main__":
    main()
