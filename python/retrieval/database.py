"""An open database: search, documents, index display and description.

The library serves one open database per process (it keeps all its state
process-wide), so `open` refuses a second database while one is open, with
an Error that says so; close the first (or leave its `with` block) first.
Texts cross the library in the database's own character set and are turned
into Python str here.
"""
import datetime
import os
import re

from ._lib import ffi, has, lib
from .errors import DatabaseError, Error, QueryError

RT_SERVICE_RETRIEVAL = 3
ReturnError = 3
_QUERY_CODES = set(range(39, 62)) | {30, 114, 116}

_open_database = None
# The library keeps 99 numbered search steps and renumbers them when more are
# made; before that happens the steps are cleared and older Results refuse to
# be read instead of showing another search's documents.
_MAX_STEPS = 99
_ZERO_BLOCK = bytes(ffi.sizeof("ParmStruct"))


def _call(operation, block):
    return lib.RTFunction(RT_SERVICE_RETRIEVAL, operation, block)


def _english(code):
    return ffi.string(lib.RTEnglishText(code)).decode("utf-8")


def _raise(result, block, context=""):
    code = block.us[0] if result == ReturnError else 0
    message = _english(code) if result == ReturnError else "The library refused the call (service result %d)." % result
    if context:
        message = "%s: %s" % (context, message)
    raise (QueryError if code in _QUERY_CODES else DatabaseError)(message, code)


_ISO_DATE = re.compile(r"^(\d{4})-(\d{2})-(\d{2})$")
_DOT_DATE = re.compile(r"^(\d{1,2})\.(\d{1,2})\.(\d{4})$")
_INTEGER = re.compile(r"^[+-]?\d+$")


def _to_int(text):
    return int(text) if _INTEGER.match(text.strip()) else text


def _to_date(text):
    m = _ISO_DATE.match(text.strip())
    try:
        if m:
            return datetime.date(int(m.group(1)), int(m.group(2)), int(m.group(3)))
        m = _DOT_DATE.match(text.strip())
        if m:
            return datetime.date(int(m.group(3)), int(m.group(2)), int(m.group(1)))
    except ValueError:
        pass
    return text


# Conversion plug-ins whose values have a Python type.
_TYPED = {"libqvlong.so": _to_int, "libdatum.so": _to_date}


class Record(dict):
    """A document: field name -> value (str, or int / datetime.date for typed
    fields); `document` is its number."""

    def __init__(self, document, values):
        super().__init__(values)
        self.document = document


class IndexEntry(tuple):
    """A key of an index and its number of documents."""

    __slots__ = ()

    def __new__(cls, key, documents):
        return super().__new__(cls, (key, documents))

    key = property(lambda self: self[0])
    documents = property(lambda self: self[1])

    def __repr__(self):
        return "IndexEntry(key=%r, documents=%d)" % self


class Result:
    """The hits of a search: len(), indexing, slicing and iteration give
    Records in hit order. Valid while its database is open."""

    def __init__(self, db, step, hits, query):
        self._db, self.step, self.hits, self.query = db, step, hits, query
        self._generation = db._generation

    def _fetch(self, position):
        if self._generation != self._db._generation:
            raise Error("This result is no longer available: the library keeps %d searches; search again."
                        % _MAX_STEPS)
        return self._db._record(self.step, position)

    def __len__(self):
        return self.hits

    def __iter__(self):
        for i in range(self.hits):
            yield self._fetch(i)

    def __getitem__(self, item):
        if isinstance(item, slice):
            return [self._fetch(i) for i in range(*item.indices(self.hits))]
        if item < 0:
            item += self.hits
        if not 0 <= item < self.hits:
            raise IndexError("hit %d of %d" % (item, self.hits))
        return self._fetch(item)

    def __repr__(self):
        return "<Result %r: %d hits>" % (self.query, self.hits)


class Database:
    """An open database; use as a context manager or call close()."""

    def __init__(self, path, typed=True):
        global _open_database
        if _open_database is not None:
            raise Error("Only one database can be open per process: %s is open; close it first."
                        % _open_database.path)
        self.path = str(path)
        self.typed = typed
        self._generation, self._steps = 0, 0
        b = ffi.new("ParmStruct *")
        path_bytes = self.path.encode("utf-8")
        keep = ffi.new("char[]", path_bytes)
        b.ptr[0] = keep
        b.us[0] = 1
        result = lib.RTOpenPath(b)
        if result != 0:
            code = b.us[0]
            if code == 62:
                raise DatabaseError("No database at %s (give the folder retrieval-build made, or its .ini file)."
                                    % self.path, code)
            _raise(result, b, self.path)
        _open_database = self
        self._open = True
        self.charset = b.us[1]
        self._table = {i: lib.RTCharSetCodePoint(self.charset, i) for i in range(256)}
        # Kept for the reads of documents, which most often fit.
        self._stream = ffi.new("char[]", 65536)
        self._block = ffi.new("ParmStruct *")
        try:
            b = ffi.new("ParmStruct *")
            b.us[0] = 0
            result = _call(lib.CmdEnableDBChars, b)
            if result != 0:
                _raise(result, b)
            self._describe()
        except BaseException:
            self.close()
            raise

    # -- life ---------------------------------------------------------------

    def close(self):
        """Closes the database; harmless when closed."""
        global _open_database
        if getattr(self, "_open", False):
            b = ffi.new("ParmStruct *")
            _call(lib.CmdExit, b)
            self._open = False
            if _open_database is self:
                _open_database = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _check(self):
        if not self._open:
            raise Error("The database %s is closed." % self.path)

    # -- texts --------------------------------------------------------------

    def _text(self, data):
        # A UTF-8 database's texts are UTF-8 (RT_CHARSET_UTF8). In an 8-bit
        # set every byte is one character: a table made once from the
        # library's own mapping turns bytes into str.
        if self.charset == 2:
            return data.decode("utf-8", errors="replace")
        return data.decode("latin-1").translate(self._table)

    def _bytes(self, text):
        src = text.encode("utf-8")
        out = ffi.new("char[]", len(src) + 1)
        bad, ch = ffi.new("size_t *"), ffi.new("uint32_t *")
        rc = lib.RTUtf8ToCharSet(self.charset, src, out, len(src) + 1, bad, ch)
        if rc == 1:
            raise QueryError('The character "%s" (U+%04X) is not in the database\'s character set.'
                             % (chr(ch[0]), ch[0]))
        if rc != 0:
            raise QueryError("The text is not valid UTF-8.")
        return ffi.string(out)

    def _setting(self, section, key, path=False):
        value = ffi.new("char[]", 4096)
        keep = [ffi.new("char[]", section.encode()), ffi.new("char[]", key.encode()), ffi.new("char[]", b"-")]
        b = ffi.new("ParmStruct *")
        b.ptr[0], b.ptr[1], b.ptr[2], b.ptr[3] = keep[0], keep[1], keep[2], value
        b.us[1] = 4096
        if _call(lib.CmdGetPPSDB, b) != 0:
            return ""
        v = ffi.string(value)
        if v == b"-":
            return ""
        # File names are bytes of the file system, not of the database's set.
        return os.fsdecode(v) if path else self._text(v)

    # -- description --------------------------------------------------------

    def _describe(self):
        sorts = []
        for i in range(1, 10):
            v = self._setting("INDEX", "SORT%d" % i)
            if "," not in v:
                break
            sorts.append(v.split(",", 1)[1])
        texts = [self._setting("KAVEL", "DOCFILE"), "", self._setting("INDEX", "IDXFILE"),
                 self._setting("INDEX", "ACCFILE"), "", "", str(len(sorts))] + sorts
        data = b"".join(self._bytes(t) + b"\0" for t in texts)
        inp = ffi.new("char[]", data)
        out = ffi.new("char[]", 1 << 17)
        b = ffi.new("ParmStruct *")
        b.ptr[0], b.ptr[1] = inp, out
        b.ul[0] = 1 << 17
        result = _call(lib.CmdDBInfo, b)
        if result != 0:
            _raise(result, b)
        items = [self._text(t) for t in ffi.buffer(out, b.ul[1])[:].split(b"\0")]
        at = 0

        def take():
            nonlocal at
            at += 1
            return items[at - 1] if at - 1 < len(items) else ""

        self.fields = []
        for n in range(1, int(take() or 0) + 1):
            name, label = take(), take()
            self.fields.append({"number": n, "name": name, "label": label.strip(" ':")})
        self.indexes = []
        for n in range(1, int(take() or 0) + 1):
            name, label = take(), take()
            take(), take()
            if label == "Index %d" % n:
                parts = self._setting("INDEX", "P%d" % n).split(",")
                if len(parts) > 1 and parts[1].strip():
                    label = parts[1].strip()
            self.indexes.append({"name": name, "label": label})
        self.sorts = [take() for _ in range(int(take() or 0))]
        # Typed fields: a plug-in of the field (FORMAT Fn), or of an index
        # labelled like the field (as retrieval-build --auto writes them).
        self._convert = {}
        for f in self.fields:
            plugin = self._setting("FORMAT", "F%d" % f["number"]).split(",")[0].strip().lower()
            if plugin in _TYPED:
                self._convert[f["name"]] = _TYPED[plugin]
        for n, ix in enumerate(self.indexes, 1):
            plugin = self._setting("FORMAT", "P%d" % n).split(",")[0].strip().lower()
            if plugin in _TYPED:
                for f in self.fields:
                    if f["name"] == ix["label"] and f["name"] not in self._convert:
                        self._convert[f["name"]] = _TYPED[plugin]

    def info(self):
        """The description: documents, charset, fields, indexes (with their
        numbers of keys), sort orders, files with their sizes."""
        self._check()
        indexes = []
        for ix in self.indexes:
            keys = 0
            expr = ffi.new("char[]", self._bytes(ix["name"] + "="))
            b = ffi.new("ParmStruct *")
            b.ptr[0] = expr
            if _call(lib.CmdDisplay0, b) == 0:
                keys = b.ul[4]
            indexes.append(dict(ix, keys=keys))
        files = [("documents", "KAVEL", "DOCFILE"), ("references", "KAVEL", "REFFILE"),
                 ("index", "INDEX", "IDXFILE"), ("access lists", "INDEX", "ACCFILE")]
        paths = [(role, self._setting(section, key, path=True)) for role, section, key in files]
        for i in range(1, len(self.sorts) + 1):
            paths.append(("sort %d" % i, self._setting("INDEX", "SORT%d" % i, path=True).split(",", 1)[-1]))
        # Relative names are taken from the INI file's folder, as the library
        # opens them.
        folder = os.path.dirname(os.fsdecode(ffi.string(lib.RTOpenIniFile())))
        paths = [(role, os.path.join(folder, p.strip()) if p else p) for role, p in paths]
        return {"documents": self._document_count(), "charset": {2: "UTF-8", 1: "Windows-1252"}.get(self.charset, "CP850"),
                "fields": [dict(f, typed=f["name"] in self._convert) for f in self.fields],
                "indexes": indexes, "sorts": list(self.sorts),
                "files": [{"role": role, "path": path, "bytes": os.path.getsize(path) if os.path.exists(path) else 0}
                          for role, path in paths if path]}

    def _exists(self, number):
        probe = ffi.new("char[]", 16)
        b = ffi.new("ParmStruct *")
        b.ptr[3] = probe
        b.ul[1], b.ul[3], b.ul[4], b.ul[5] = number, 16, 0, 15
        return _call(lib.CmdShowUnformatted, b) == 0

    def _document_count(self):
        # Numbers run from 0; the highest that shows is found by halving.
        if not self._exists(0):
            return 0
        low, high = 0, 1
        while high < 0x80000000 and self._exists(high):
            low, high = high, high * 2
        while high - low > 1:
            mid = (low + high) // 2
            low, high = (mid, high) if self._exists(mid) else (low, mid)
        return low + 1

    # -- searching ----------------------------------------------------------

    def search(self, text, syntax=None, field=None):
        """Searches text and returns a Result. syntax "plain" (as people type;
        the default where the library has it) or "native" (the query
        language). field: with the plain syntax, the field or index that bare
        words search (default: the database's standard index)."""
        self._check()
        if syntax is None:
            syntax = "plain" if has("RTPlainFind") else "native"
        if syntax not in ("plain", "native"):
            raise ValueError("syntax is 'plain' or 'native'")
        if field is not None and syntax != "plain":
            raise ValueError("field= goes with the plain syntax; the query language names indexes itself")
        if self._steps >= _MAX_STEPS:
            b = ffi.new("ParmStruct *")
            _call(lib.CmdDeleteAll, b)
            self._generation += 1
            self._steps = 0
        self._steps += 1
        if syntax == "plain":
            if not has("RTPlainFind"):
                raise Error("This library has no plain query syntax; use syntax='native'.")
            answer = ffi.new("RTPlainAnswer *")
            rc = lib.RTPlainFind(text.encode("utf-8"), field.encode("utf-8") if field else ffi.NULL, answer)
            if rc != 0:
                message = ffi.string(answer.message).decode("utf-8") or _english(rc)
                if answer.column:
                    message += " (at character %d)" % answer.column
                hint = ffi.string(answer.hint).decode("utf-8")
                if hint:
                    message += ": " + hint
                raise (QueryError if rc in _QUERY_CODES else DatabaseError)(message, rc)
            return Result(self, answer.step, answer.hits, text)
        query = ffi.new("char[]", self._bytes(text))
        b = ffi.new("ParmStruct *")
        b.ptr[0] = query
        result = _call(lib.CmdFind, b)
        if result != 0:
            _raise(result, b)
        return Result(self, b.ul[0], b.ul[1], text)

    def sort(self, name=None):
        """Orders hit lists by a sort file (its name or number); None: the
        database's order."""
        self._check()
        number = 0
        if isinstance(name, int):
            number = name
        elif name:
            for i, s in enumerate(self.sorts, 1):
                base = s.rsplit("/", 1)[-1]
                if name.lower() in (s.lower(), base.lower(), base.rsplit(".", 1)[0].lower()):
                    number = i
            if not number:
                raise QueryError("The database has no sort order %r." % name)
        b = ffi.new("ParmStruct *")
        b.ul[0] = number
        result = _call(lib.CmdSetSortNr, b)
        if result != 0:
            _raise(result, b)

    # -- documents ----------------------------------------------------------

    def _record(self, step, position):
        self._check()
        # Most documents fit the first buffer; a longer one is fetched whole
        # once its length is known.
        size = len(self._stream)
        stream = self._stream
        b = self._block
        ffi.memmove(b, _ZERO_BLOCK, len(_ZERO_BLOCK))
        b.ptr[3] = stream
        b.ul[0], b.ul[1], b.ul[3], b.ul[4], b.ul[5] = step, position, size, 0, size - 1
        result = _call(lib.CmdShowUnformatted, b)
        if result != 0:
            _raise(result, b)
        total = b.ul[6]
        if b.ul[3] < total:
            stream = ffi.new("char[]", total + 1)
            b.ptr[3] = stream
            b.ul[3], b.ul[4], b.ul[5] = total + 1, 0, total
            result = _call(lib.CmdShowUnformatted, b)
            if result != 0:
                _raise(result, b)
        data = ffi.buffer(stream, b.ul[3])[:]
        values, at = {}, 0
        while at + 6 <= len(data):
            field = int.from_bytes(data[at:at + 2], "little")
            if field == 0:
                break
            length = int.from_bytes(data[at + 2:at + 6], "little")
            at += 6
            raw = data[at:at + length].split(b"\0", 1)[0]
            at += length + (length & 1)
            text = self._text(raw.replace(b"\r\n", b"\r").replace(b"\r", b"\n")).rstrip("\n")
            name = self.fields[field - 1]["name"] if 1 <= field <= len(self.fields) else "F%d" % field
            if self.typed and name in self._convert:
                text = self._convert[name](text)
            values[name] = text
        return Record(b.ul[2], values)

    def show(self, number):
        """The document numbered number (from 0) as a Record."""
        return self._record(0, number)

    # -- index display ------------------------------------------------------

    def browse(self, index, key="", limit=20):
        """Up to limit IndexEntry(key, documents) of index from key on."""
        self._check()
        expr = ffi.new("char[]", self._bytes("%s=%s" % (index, key)))
        b = ffi.new("ParmStruct *")
        b.ptr[0] = expr
        result = _call(lib.CmdDisplay0, b)
        if result == ReturnError and b.us[0] in (31, 48):
            raise QueryError("The database has no index %r." % index, b.us[0])
        if result != 0:
            _raise(result, b)
        n = min(limit, b.ul[1])
        # In pieces: the library lists at most 64,512 bytes of entries per
        # call, which holds 240 entries of the longest index lines.
        piece = min(n, 240)
        out = ffi.new("char[]", piece * 261 + 6)
        entries = []
        for first in range(0, n, piece or 1):
            b = ffi.new("ParmStruct *")
            b.ptr[0] = out
            b.ul[1], b.ul[2] = first, min(first + piece, n) - 1
            result = _call(lib.CmdDisplay1, b)
            if result != 0:
                _raise(result, b)
            data = ffi.buffer(out, piece * 261 + 6)[:]
            at = 0
            while at < len(data) and data[at] != 0:
                end = data.index(b"\0", at)
                entries.append(IndexEntry(self._text(data[at:end]),
                                          int.from_bytes(data[end + 1:end + 5], "little")))
                at = end + 5
        return entries

    def __repr__(self):
        return "<Database %s%s>" % (self.path, "" if self._open else " (closed)")
