"""The search page's back end: the site configuration, what a database
tells about itself (its fields and prefixes, read from its own INI file),
requests to retrieval-server and the reading of its answers.

retrieval-server is started once per request, the way a gateway runs it:
its folder argument is the database's folder (where retrieve.ini is), it
writes "OK", reads one command line and answers. Visitor text only ever
reaches the server inside a settings file that has no name in any folder
(an anonymous memory file the server reads as /dev/fd/N); it never reaches
a shell, a command line or a file name, and a request killed at any moment
leaves nothing of it behind. Answers are judged by the exit status and the error line, never by
the position of a line alone: some failures are reported after the first
lines of an answer were written.

The page is started once per request, so this module imports nothing
beyond os and select (no re, subprocess or urllib): their import costs
more than the rest of a request.
"""

import os
import select

# Bytes of one value in a settings file: the server's profile reader takes
# lines of at most 4096 bytes and would read the rest of a longer line as a
# line of its own.
MAX_VALUE_BYTES = 2000

PLAIN_ERRORS = {
    1: "The search engine ran out of memory.",
    4: "The answer did not fit into the search engine's buffer.",
    6: "A file of the database was not found.",
    7: "A file of the database could not be opened.",
    30: "There is no such search step.",
    31: "The search was cancelled.",
    32: "There are no entries at this position.",
    34: "The document could not be read.",
    39: "The query contains a character that is not allowed there.",
    40: "A closing parenthesis is missing in the query.",
    41: "A closing quotation mark is missing in the query.",
    42: "The query is empty: please enter a search term.",
    43: "A search term is missing in the query.",
    44: "An equals sign is missing after the index name in the query.",
    45: "A reference to an earlier search lacks its number.",
    46: "A reference to an earlier search has too large a number.",
    47: "A reference to an earlier search is not valid.",
    48: "The query names an index that this database does not have.",
    49: "A range in the query lacks its second key.",
    50: "The query has an error.",
    51: "The query is too complex.",
    52: "Truncation cannot be combined with this relation.",
    53: "Truncation cannot be combined with this relation.",
    54: "Truncation cannot be combined with this relation.",
    55: "Truncation cannot be combined with this relation.",
    56: "The query could not be resolved.",
    57: "The query uses an unknown relation.",
    58: "The query uses a relation that this index does not support.",
    59: "The query is too long.",
    61: "The query is too long.",
    62: "The database is not set up on this server.",
    101: "A text of the request is too long or missing.",
    111: "A conversion library of the database could not be loaded.",
    115: "An index key could not be shown in its readable form.",
    116: "The search term does not have the form this index expects.",
}


class SiteError(Exception):
    """A fault of the site's configuration (shown to the visitor plainly)."""


class ServerFailure(Exception):
    """A request the server answered with a failure: a plain-English text,
    the result code (or None) and the server's own error line."""

    def __init__(self, text, code=None, line=""):
        super().__init__(text)
        self.text = text
        self.code = code
        self.line = line


def _split_values(value):
    """Splits a line of a database INI file at commas; a text in single
    quotes may hold commas."""
    parts, cur, quoted = [], [], False
    for ch in value:
        if ch == "'":
            quoted = not quoted
        elif ch == "," and not quoted:
            parts.append("".join(cur).strip())
            cur = []
        else:
            cur.append(ch)
    parts.append("".join(cur).strip())
    return parts


def read_profile(path, encoding):
    """A profile file as {section: {key: value}}, names upper-cased."""
    sections, current = {}, None
    with open(path, "rb") as f:
        for raw in f:
            line = raw.decode(encoding, "replace").strip()
            if not line or line.startswith(";"):
                continue
            if line.startswith("["):
                current = sections.setdefault(line[1:line.find("]")].strip().upper(), {})
            elif current is not None and "=" in line:
                key, value = line.split("=", 1)
                current.setdefault(key.strip().upper(), value.strip())
    return sections


class Database:
    """One database the site offers, with what its INI file describes."""

    def __init__(self, key, section, base):
        self.key = key
        self.name = section.get("name", key)
        folder = section.get("folder", "")
        if not folder:
            raise SiteError("database %s: no folder" % key)
        self.folder = os.path.join(base, folder)
        self.title_field = int(section.get("titlefield", "1") or "1")
        self.fields_shown = section.get("fields", "").replace(" ", "")
        self.page_size = max(1, min(100, int(section.get("pagesize", "10") or "10")))
        self.facet_names = section.get("facets", "").replace("+", " ").split()
        # The boxes are read in the plain syntax unless the site asks for the
        # query language (syntax = native).
        self.plain = section.get("syntax", "").strip().lower() != "native"
        noun = [w.strip() for w in section.get("noun", "").split(",") if w.strip()]
        self.noun = (noun[0], noun[-1] if len(noun) > 1 else noun[0] + "s") if noun else ("hit", "hits")
        self.sort_labels = [w.strip() for w in section.get("sorts", "").split(",") if w.strip()]
        self.advanced_names = section.get("advanced", "").replace("+", " ").split()
        self.words = [w.strip() for w in section.get("operators", "ODER,UND,NICHT,-,*,?").split(",")]
        while len(self.words) < 6:
            self.words.append("")
        self._described = False

    def describe(self):
        """Reads the database's INI file (named in section PATH of its
        folder's retrieve.ini): title, fields, prefixes, standard prefix."""
        if self._described:
            return
        retrieve = read_profile(os.path.join(self.folder, "retrieve.ini"), "cp1252")
        ini = retrieve.get("PATH", {}).get(self.name.upper())
        if not ini:
            raise SiteError("database %s is not named in retrieve.ini" % self.name)
        if not os.path.isabs(ini):
            ini = os.path.join(self.folder, ini)
        raw = read_profile(ini, "latin-1")
        encoding = "cp1252" if raw.get("MISC", {}).get("DBCHARS", "1")[:1] != "0" else "cp850"
        desc = read_profile(ini, encoding)
        misc = desc.get("MISC", {})
        self.title = misc.get("DBNAME", self.name)
        self.fields = {}
        for key, value in desc.get("FIELDS", {}).items():
            if key[:1] == "F" and key[1:].isdigit():
                parts = _split_values(value)
                self.fields[int(key[1:])] = (parts[0], parts[1] if len(parts) > 1 else parts[0])
        self.prefixes = []
        numbered = []
        inverse = set()
        for key, value in desc.get("INDEX", {}).items():
            if key[:1] == "P" and key[1:].isdigit():
                parts = _split_values(value)
                searchable = len(parts) < 3 or parts[2].upper() != "N"
                numbered.append((int(key[1:]), parts[0], parts[1] if len(parts) > 1 else parts[0], searchable))
                # The fifth value names the prefix that holds this one's keys
                # reversed (for searches on word ends): an internal index.
                if len(parts) > 4 and parts[4].strip().isdigit():
                    inverse.add(int(parts[4]))
        numbered.sort()
        self.prefixes = [(name, label) for _, name, label, ok in numbered if ok and name]
        # The boxes of the advanced search: the site's choice, else every
        # searchable index but the internal ones.
        labels = dict(self.prefixes)
        if self.advanced_names:
            self.advanced = [(n, labels[n]) for n in self.advanced_names if n in labels]
        else:
            self.advanced = [(n, lab) for num, n, lab, ok in numbered if ok and n and num not in inverse]
        self.facets = [(n, labels[n]) for n in self.facet_names if n in labels]
        # Typed indexes (numbers, dates, ...): those with a conversion plug-in
        # in section FORMAT; their boxes take ranges and relations.
        by_number = {num: n for num, n, _, _ in numbered}
        self.typed = {by_number[int(k[1:])] for k in desc.get("FORMAT", {})
                      if k[:1] == "P" and k[1:].isdigit() and int(k[1:]) in by_number}
        # The sort files: the SORTn keys of section INDEX of the database INI.
        numbers = sorted(int(k[4:]) for k in desc.get("INDEX", {}) if k[:4] == "SORT" and k[4:].isdigit())
        self.sorts = [(n, self.sort_labels[n - 1] if n <= len(self.sort_labels) else "Order %d" % n)
                      for n in numbers if 0 < n < 100]
        std = int(misc.get("STD", "1") or "1")
        self.standard = next((n for num, n, _, _ in numbered if num == std), None)
        if self.standard is None and self.prefixes:
            self.standard = self.prefixes[0][0]
        self._described = True

    def prefix_names(self):
        return [p for p, _ in self.prefixes]

    def only_operator_words(self, text):
        """True when the text's words (outside double quotes) are all
        operator words: it then names no term to search for."""
        words = self.english_to_own(text).replace('"', " ").replace("(", " ").replace(")", " ").split()
        own = {w.upper() for w in self.words[:3] if w}
        return bool(words) and '"' not in text and all(w.upper() in own for w in words)

    def english_to_own(self, query):
        """The English operator words AND, OR, NOT (whole words outside
        double quotes) in the database's own words; the database's own
        words stay as they are."""
        own = {"OR": self.words[0], "AND": self.words[1], "NOT": self.words[2]}
        out, word, quoted = [], [], [False]

        def flush():
            text = "".join(word)
            out.append(text if quoted[0] else own.get(text) or text)
            word.clear()

        for ch in query:
            if ch.isalnum() or ch == "_":
                word.append(ch)
                continue
            flush()
            if ch == '"':
                quoted[0] = not quoted[0]
            out.append(ch)
        flush()
        return "".join(out)


class Site:
    """The site configuration: where retrieval-server is and the databases
    offered, in the order of the file."""

    def __init__(self, path):
        sections = read_profile(path, "utf-8")
        base = os.path.dirname(os.path.abspath(path))
        site = sections.get("SITE", {})
        self.server = os.path.join(base, site.get("SERVER", "retrieval-server"))
        self.title = site.get("TITLE", "Search")
        self.tmp = os.path.join(base, site.get("TMP", "")) if site.get("TMP") else "/tmp"
        self.databases = []
        for name, section in sections.items():
            if name.startswith("DATABASE "):
                key = name[len("DATABASE "):].strip().lower()
                self.databases.append(Database(key, {k.lower(): v for k, v in section.items()}, base))
        if not self.databases:
            raise SiteError("the site configuration names no database")

    def database(self, key):
        for db in self.databases:
            if db.key == key:
                return db
        return self.databases[0]

    # --- requests ---------------------------------------------------------

    def work_folder(self):
        """Makes the work folder (the server's TMP) private to the page when
        it does not exist; a folder that cannot be made is a set-up fault."""
        try:
            os.mkdir(self.tmp, 0o700)
        except FileExistsError:
            if not os.path.isdir(self.tmp):
                raise SiteError("the work folder %s is not a folder: set tmp in the [site] section of the "
                                "site configuration to a folder the page may write to" % self.tmp)
        except OSError as e:
            raise SiteError("the work folder %s could not be made (%s): set tmp in the [site] section of the "
                            "site configuration to a folder the page may write to" % (self.tmp, e.strerror))

    def _settings_file(self, values):
        """A settings file with section "all" that has no name in any
        folder: an anonymous memory file (a file opened in the work folder
        and unlinked at once where memory files are not offered). Returns its
        descriptor, inheritable; the server reads it as /dev/fd/N. A page
        killed at any moment therefore leaves no file with the visitor's
        query behind. Values are single lines."""
        lines = ["[all]"]
        for key, value in values:
            clean = value.replace("\r", " ").replace("\n", " ").replace("\0", " ")
            if len(clean.encode("utf-8")) > MAX_VALUE_BYTES:
                raise ServerFailure("The query is too long (%d characters; at most %d bytes are taken)."
                                    % (len(clean), MAX_VALUE_BYTES))
            lines.append("%s=%s" % (key, clean))
        data = ("\n".join(lines) + "\n").encode("utf-8")
        try:
            fd = os.memfd_create("rtweb-settings", os.MFD_CLOEXEC)
        except (AttributeError, OSError):
            try:
                fd = os.open(self.tmp, os.O_TMPFILE | os.O_RDWR, 0o600)
            except (AttributeError, OSError) as e:
                raise SiteError("no settings file could be made in %s (%s)" % (self.tmp, e.strerror or e))
        # Descriptors 0-2 become the server's standard streams.
        low = []
        while fd < 3:
            low.append(fd)
            fd = os.dup(fd)
        for extra in low:
            os.close(extra)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            os.set_inheritable(fd, True)
        except OSError:
            os.close(fd)
            raise
        return fd

    def run(self, db, command, values, options):
        """Runs one command line on retrieval-server with a settings file
        made of values; returns the answer's lines after "OK". A failed
        request raises ServerFailure."""
        self.work_folder()
        fd = self._settings_file([("qvdb", db.name), ("charset", "utf-8")] + values)
        try:
            line = "%s -f /dev/fd/%d %s\n" % (command, fd, " ".join(options))
            status, out, err = spawn([self.server, db.folder], line.encode("ascii"),
                                {"TMP": self.tmp, "PATH": "/usr/bin:/bin"}, 20)
        finally:
            os.close(fd)
        lines = out.decode("utf-8", "replace").split("\n")
        if not lines or lines[0] != "OK":
            raise ServerFailure("The search engine did not start properly.")
        lines = lines[1:]
        if status != 0:
            raise failure_from(lines, status, err.decode("utf-8", "replace"))
        return lines

    def search(self, db, query, field_values, start, count, field_list=None, facets=(), sort=0):
        """SHOW: the hits start.. of the AND of the free-text query (under
        the standard prefix) and the per-prefix values, each document as its
        fields, with the facet counts of the prefixes named. Returns (total,
        [(position, [(field number, value)])], [(prefix, [(count, key)])])."""
        values = {}
        for text in [query] + [value for _, value in field_values]:
            if text.strip() and db.only_operator_words(text):
                raise ServerFailure(PLAIN_ERRORS[43], 43)
        # The plain syntax (syntax = plain) knows the English words and takes
        # relations and ranges itself.
        translate = (lambda text: text) if db.plain else db.english_to_own
        if query.strip():
            values[db.standard] = translate(query.strip())
        for prefix, value in field_values:
            if not value.strip():
                continue
            own = translate(value.strip())
            if prefix in db.typed and not db.plain:
                own = self.typed_value(db, prefix, own)
            values[prefix] = "(%s) %s (%s)" % (values[prefix], db.words[1], own) if prefix in values else own
        if not values:
            raise ServerFailure(PLAIN_ERRORS[42], 42)
        settings = [("operators", ",".join(db.words)), ("fields", " ".join(values))] + list(values.items())
        settings += [("layout", "fields")]
        if db.plain:
            settings.append(("syntax", "plain"))
        if sort:
            settings.append(("sort", str(sort)))
        if facets:
            settings.append(("facets", " ".join(facets)))
        options = ["-v", "-n", str(start), "-c", str(count)]
        if field_list:
            options += ["-p", field_list]
        lines = self.run(db, "SHOW", settings, options)
        total = int(lines[1])
        docs, counts = [], []
        for marker, number, text in answer_records(lines[4:]):
            if marker == "DOC":
                docs.append((number, field_records(text)))
            elif marker == "FACET":
                prefix, _, rest = text.partition("\n")
                keys = []
                for line in rest.split("\n"):
                    n, _, key = line.partition(" ")
                    if n.isdigit() and key:
                        keys.append((int(n), key))
                counts.append((prefix, keys))
        return total, docs, counts

    def typed_value(self, db, prefix, value):
        """A value typed into a number or date box in the query language: a
        range without blanks ("10-20") gets the blanks the range word needs;
        a relation (<, <=, >, >=) becomes a range to the index's first or
        last key, without the bound itself for < and >."""
        to, not_word = db.words[3] or "-", db.words[2]
        for op in ("<=", ">=", "<", ">"):
            if value.startswith(op) and value[len(op):].strip():
                bound = value[len(op):].strip()
                if " " in bound and '"' not in bound:
                    bound = '"%s"' % bound
                position = 0 if op[0] == "<" else None
                _, total, first = self.browse(db, prefix, None, 0, 1)
                if total == 0:
                    return bound
                if position is None:
                    _, _, first = self.browse(db, prefix, None, total - 1, 1)
                edge = key_term(first[0][2]) if first else bound
                lo, hi = (edge, bound) if op[0] == "<" else (bound, edge)
                text = "%s %s %s" % (lo, to, hi)
                return text if op.endswith("=") else "(%s) %s %s" % (text, not_word, bound)
        left, sep, right = value.partition(to)
        if sep and left.strip() and right.strip() and " " not in value and '"' not in value:
            return "%s %s %s" % (left, to, right)
        return value

    def browse(self, db, prefix, key, position, count, before=0):
        """ABSX (when a key is given) and DISP: index entries of prefix from
        the key's line (less `before` lines) or from position. Returns
        (position, total, entries [(position, count, key)])."""
        if key is not None:
            clean = key.replace('"', "").strip()
            lines = self.run(db, "ABSX", [("jumpkey", '%s="%s"' % (prefix, clean) if clean else prefix + "=")], [])
            position = max(0, int(lines[2]) - before) if clean else 0
        lines = self.run(db, "DISP", [("qvidx", prefix)], ["-v", "-n", str(position), "-c", str(count)])
        total = int(lines[1])
        entries = []
        for number, text in records(lines[4:], "IDX"):
            hits, _, name = text.partition(" ")
            entries.append((number, int(hits), name))
        return position, total, entries


def key_term(key):
    """An index key as a term of the query language (in quotes unless it
    is a plain word)."""
    return key if key.replace("-", "").replace(".", "").isalnum() else '"%s"' % key.replace('"', "")


def spawn(argv, data, env, timeout):
    """Runs argv with data on its standard input; returns (exit
    status, standard output, standard error). A program that runs longer
    than timeout seconds is killed."""
    in_r, in_w = os.pipe()
    out_r, out_w = os.pipe()
    err_r, err_w = os.pipe()
    try:
        pid = os.posix_spawn(argv[0], argv, env, file_actions=[
            (os.POSIX_SPAWN_DUP2, in_r, 0), (os.POSIX_SPAWN_DUP2, out_w, 1), (os.POSIX_SPAWN_DUP2, err_w, 2),
            (os.POSIX_SPAWN_CLOSE, in_w), (os.POSIX_SPAWN_CLOSE, out_r), (os.POSIX_SPAWN_CLOSE, err_r)])
    except OSError as e:
        for fd in (in_r, in_w, out_r, out_w, err_r, err_w):
            os.close(fd)
        raise ServerFailure("The search engine could not be run (%s)." % type(e).__name__)
    for fd in (in_r, out_w, err_w):
        os.close(fd)
    try:
        os.write(in_w, data)  # one short line: the pipe takes it at once
    except OSError:
        pass
    os.close(in_w)
    chunks = {out_r: [], err_r: []}
    open_fds = [out_r, err_r]
    deadline = os.times().elapsed + timeout
    while open_fds:
        left = deadline - os.times().elapsed
        ready = select.select(open_fds, [], [], left)[0] if left > 0 else []
        if not ready:
            os.kill(pid, 9)
            break
        for fd in ready:
            chunk = os.read(fd, 65536)
            if chunk:
                chunks[fd].append(chunk)
            else:
                open_fds.remove(fd)
    os.close(out_r)
    os.close(err_r)
    code = os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1])
    if code < 0:
        raise ServerFailure("The search engine did not answer in time." if code == -9
                            else "The search engine failed (signal %d)." % -code)
    return code, b"".join(chunks[out_r]), b"".join(chunks[err_r])


def answer_records(lines):
    """The records of an answer: [(marker, number, text)] from lines such as
    "<!--DOC n-->", "<!--IDX n-->" or "<!--FACET n-->" and the lines up to
    the next marker."""
    out, current, text = [], None, []
    for line in lines:
        marker, _, number = line[4:-3].partition(" ") if line.startswith("<!--") and line.endswith("-->") else ("", "", "")
        if marker in ("DOC", "IDX", "FACET") and number.lstrip("-").isdigit():
            if current is not None:
                out.append(current + ("\n".join(text),))
            current, text = (marker, int(number)), []
        elif current is not None:
            text.append(line)
    if current is not None:
        out.append(current + ("\n".join(text).rstrip("\n"),))
    return out


def records(lines, marker):
    """The records of one kind: [(number, text)]."""
    return [(number, text) for kind, number, text in answer_records(lines) if kind == marker]


def field_records(text):
    """The fields of a document written with layout=fields: [(field number,
    value)], the lines of a value joined by newlines."""
    fields = []
    for line in text.split("\n"):
        digits = 0
        while digits < len(line) and line[digits].isdigit() and line[digits].isascii():
            digits += 1
        if not digits or digits == len(line):
            continue
        number, sign, value = int(line[:digits]), line[digits], line[digits + 1:]
        if sign == "+" and fields and fields[-1][0] == number:
            fields[-1] = (number, fields[-1][1] + "\n" + value)
        elif sign == "=":
            fields.append((number, value))
    return fields


def parse_error_line(line):
    """(operation, code, name) of a verbose error line such as
    "CmdFindPfx: 40, P_CloseBrackExp, text", or None."""
    op, sep, rest = line.partition(": ")
    if not sep or not op.startswith("Cmd") or not op.isalnum():
        return None
    parts = rest.split(", ", 2)
    if len(parts) < 2 or not parts[0].isdigit():
        return None
    return op, int(parts[0]), parts[1]


def failure_from(lines, status, err=""):
    """The failure of an answer that ended with a non-zero status: from its
    error line, wherever in the answer it stands. For a query mistake the
    server's standard error says in English what is wrong, where and how to
    mend it ("PREFIX: message (column N); hint"); that becomes the text."""
    for line in reversed(lines):
        if line.startswith("UTF-8: "):
            detail = line[len("UTF-8: "):]
            return ServerFailure(detail[:1].upper() + detail[1:] + ".", None, line)
        parsed = parse_error_line(line)
        if parsed:
            code = parsed[1]
            text = PLAIN_ERRORS.get(code, "The search engine reported an error.")
            detail = plain_detail(err) if 39 <= code <= 61 else ""
            return ServerFailure(detail or text, code, line)
    return ServerFailure("The search engine failed (exit status %d)." % status)


def plain_detail(err):
    """The English account of a query mistake from the server's standard
    error: the last line of the form "PREFIX: message", without the prefix
    (the page names no index codes), bounded in length."""
    for line in reversed(err.strip().split("\n")):
        prefix, sep, detail = line.partition(": ")
        if sep and prefix and " " not in prefix and detail.strip():
            detail = detail.strip()[:400]
            return detail[:1].upper() + detail[1:] + ("" if detail.endswith(".") else ".")
    return ""
