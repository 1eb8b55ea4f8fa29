#!/usr/bin/env python3
"""gateway.cgi - a small CGI gateway in front of retrieval-server.

A web server runs this script once per HTTP request. It turns the request's
parameters into a settings file of its own, starts retrieval-server in the
database's folder, waits for "OK", writes one SHOW command line, reads the
whole answer and turns it into an HTML page.

    GET /cgi-bin/gateway.cgi?TX=editor&SE=editors&start=0

Parameters: one search text per prefix of PREFIXES (empty ones are left
out), and "start", the first hit to show. Nothing the visitor sends reaches
the command line: the line is made of fixed words, the private settings
file's name and numbers checked here; texts go into the settings file only,
one line each, with line breaks removed.

Set RETRIEVAL_SERVER and RETRIEVAL_DB (the folder holding retrieve.ini) in
the web server's environment for this script.
"""
import html
import os
import subprocess
import sys
import tempfile
import urllib.parse

SERVER = os.environ.get("RETRIEVAL_SERVER", "/usr/local/bin/retrieval-server")
DB_DIR = os.environ.get("RETRIEVAL_DB", "/srv/retrieval/sample")
TMP_BASE = os.environ.get("RETRIEVAL_TMP", "/tmp")  # a folder without blanks in its path
DATABASE = "packages"
PREFIXES = ["TX", "SE", "MA"]  # the prefixes a visitor may search
PAGE = 10                      # documents per page


def one_line(text):
    """A settings value: no line breaks, no control characters, at most 4096."""
    return "".join(c for c in text if c >= " ")[:4096]


def ask_server(settings_lines, words):
    """Runs one request; returns (answer lines after OK, exit status)."""
    with tempfile.TemporaryDirectory(prefix="rtgw", dir=TMP_BASE) as folder:
        settings = os.path.join(folder, "request.ini")
        if " " in settings:  # the command line is split at blanks
            return [], -1
        with open(settings, "w", encoding="latin-1", errors="replace") as f:
            f.write("[all]\n" + "".join(line + "\n" for line in settings_lines))
        env = dict(os.environ, TMP=folder)  # the server's temporary files go here too
        proc = subprocess.Popen([SERVER, DB_DIR], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=env)
        if proc.stdout.readline() != b"OK\n":
            proc.kill()
            proc.wait()
            return [], -1
        line = " ".join([words[0], "-f", settings] + words[1:]) + "\n"
        out, _ = proc.communicate(line.encode("ascii"), timeout=30)
        return out.decode("latin-1").split("\n"), proc.returncode


def main():
    params = urllib.parse.parse_qs(os.environ.get("QUERY_STRING", ""))
    start = params.get("start", ["0"])[0]
    start = int(start) if start.isdigit() and len(start) < 9 else 0
    searches = {p: one_line(params.get(p, [""])[0]) for p in PREFIXES}
    settings = ["qvdb=" + DATABASE, "fields=" + " ".join(PREFIXES)]
    settings += [p + "=" + text for p, text in searches.items()]

    # -t: texts come back as HTML entity text; -v: a failure says why.
    lines, status = ask_server(settings, ["SHOW", "-n", str(start), "-c", str(PAGE), "-t", "-v"])
    print("Content-Type: text/html; charset=iso-8859-1\n")
    print("<html><body>")
    if status != 0 or len(lines) < 4:
        # Error reply: the search, three lines "-1", the reason.
        reason = lines[4] if len(lines) > 4 else "the server did not answer"
        print("<p>Search failed: %s</p></body></html>" % html.escape(reason))
        return
    heading, total = lines[0], lines[1]
    print("<h1>%s: %s hits</h1>" % (html.escape(heading), html.escape(total)))
    in_record = False
    for line in lines[4:]:
        if line.startswith("<!--DOC "):
            # A record's text follows, already entity text.
            print(("</pre>" if in_record else "") + "<hr><pre>")
            in_record = True
        elif in_record:
            print(line)
    print(("</pre>" if in_record else "") + "</body></html>")


if __name__ == "__main__":
    sys.exit(main())
