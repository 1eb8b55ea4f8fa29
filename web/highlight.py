"""What the search page highlights: the words of a query, folded the way
the index folds keys (letters without case, accents removed, "ß" as "ss"),
marked with <mark> wherever a word of a text folds to one of them (a word
ending in "*" marks every word that begins with it), and the snippet of a
hit: a short stretch of its text around the first matched word.

The page derives the words itself instead of asking the engine for the keys
a search matched: a query's terms are the words a visitor typed, and
folding them as the index does marks the same words the search found.
"""

_folded = {}


def fold(word):
    """The word as the folding index compares it. ASCII words (most of any
    text) only need lower case; the Unicode tables are loaded for the first
    other word, and every folded word is remembered for the request."""
    if word.isascii():
        return word.lower()
    folded = _folded.get(word)
    if folded is None:
        import unicodedata
        text = unicodedata.normalize("NFKD", word.casefold())
        folded = _folded[word] = "".join(c for c in text if not unicodedata.combining(c))
    return folded


def query_terms(texts, operator_words):
    """The folded words of the query texts, without operator words, index
    names before "=" and step references: [(word, truncated)]."""
    skip = {w.upper() for w in operator_words if w}
    terms = []
    for text in texts:
        for word, after in words_of(text):
            if word.upper() in skip or after == "=":
                continue
            folded = fold(word)
            if folded and (folded, after == "*") not in terms:
                terms.append((folded, after == "*"))
    return terms


def words_of(text):
    """Each word (a run of letters and digits) of text with the character
    that follows it."""
    word = []
    for ch in text + " ":
        if ch.isalnum():
            word.append(ch)
        elif word:
            yield "".join(word), ch
            word = []


def spans(text, terms):
    """[(start, end)] of the words of text that match a term."""
    out, start = [], None
    for i, ch in enumerate(text + " "):
        if ch.isalnum():
            if start is None:
                start = i
        elif start is not None:
            folded = fold(text[start:i])
            if any(folded == t or (trunc and folded.startswith(t)) for t, trunc in terms):
                out.append((start, i))
            start = None
    return out


def marked(text, terms, esc):
    """text as HTML (esc escapes) with the matching words in <mark>."""
    out, at = [], 0
    for start, end in spans(text, terms) if terms else ():
        out.append(esc(text[at:start]))
        out.append("<mark>%s</mark>" % esc(text[start:end]))
        at = end
    out.append(esc(text[at:]))
    return "".join(out)


def snippet(texts, terms, width=180):
    """A stretch of about width characters around the first matched word of
    the text with the most matched words (the longer one on a tie; the
    longest text from its start when none matches), with "…" where it was
    cut."""
    best = None
    for text in texts:
        line = " ".join(text.split())
        if not line:
            continue
        found = spans(line, terms) if terms else []
        rank = (len(found), len(line))
        if best is None or rank > best[0]:
            best = (rank, line, found[0][0] if found else 0)
    if best is None:
        return ""
    _, line, at = best
    begin = max(0, at - width // 3)
    if begin > 0:
        blank = line.rfind(" ", 0, begin + 1)
        begin = blank + 1 if blank >= 0 and begin - blank < 25 else begin
    end = min(len(line), begin + width)
    if end < len(line):
        blank = line.rfind(" ", begin, end)
        end = blank if blank > at else end
    return ("…" if begin > 0 else "") + line[begin:end] + ("…" if end < len(line) else "")
