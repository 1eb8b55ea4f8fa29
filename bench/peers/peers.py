#!/usr/bin/env python3
"""peers.py - the job list and the report of the per-request comparison.

  peers.py jobs CORPUS QUERIES SERVER FTS_QUERY JOBS
      writes a settings file per query into CORPUS/q/ and the job file that
      runner reads: per query one retrieval-server request (SHOW, count and
      the first 10 documents) and one fts_query run, plus /bin/true.
  peers.py report CORPUS QUERIES OUT TIMES
      checks that both sides found the same number of hits for every query
      and prints the medians per query and their geometric means.

A query line of QUERIES: NAME, the engine's search text (standard prefix
given by the settings), KIND and the SQL text, separated by tabs. KIND fts:
the SQL text is an FTS5 MATCH expression; KIND where: a condition on the
table docs (alias d).
"""
import math
import os
import sys

COLUMNS = {"deb": "d.id, d.pkg, d.version, d.section, d.size, d.maintainer, d.descr",
           "syn": "d.id, d.title, d.author, d.year, d.abstract"}
PREFIX = {"deb": "TX", "syn": "AB"}


def read_queries(path):
    out = []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        name, text, kind, sql = line.split("\t")
        out.append((name, text, kind, sql))
    return out


def corpus_name(corpus):
    return "syn" if os.path.exists(os.path.join(corpus, "db", "syn.ini")) else "deb"


def jobs(corpus, queries, server, fts_query, job_path):
    corpus = os.path.abspath(corpus)
    name = corpus_name(corpus)
    qdir = os.path.join(corpus, "q")
    os.makedirs(qdir, exist_ok=True)
    cols = COLUMNS[name]
    with open(job_path, "w") as jf:
        jf.write(f"true\t{corpus}\t-\t/bin/true\n")
        for qn, text, kind, sql in read_queries(queries):
            settings = os.path.join(qdir, qn + ".ini")
            with open(settings, "w", encoding="latin-1") as f:
                f.write(f"[all]\nqvdb={name}\noperators=OR,AND,NOT,TO,*,?\n"
                        f"fields={PREFIX[name]}\n{PREFIX[name]}={text}\n")
            jf.write(f"e-{qn}\t{corpus}/db\tSHOW -f {settings} -c 10\\n\t{server}\t{corpus}/db\n")
            if kind == "fts":
                match = sql.replace("'", "''")
                count = f"SELECT count(*) FROM fts WHERE fts MATCH '{match}'"
                rows = (f"SELECT {cols} FROM docs d WHERE d.id IN (SELECT rowid FROM fts WHERE fts "
                        f"MATCH '{match}' ORDER BY rowid LIMIT 10) ORDER BY d.id")
            else:
                count = f"SELECT count(*) FROM docs d WHERE {sql}"
                rows = f"SELECT {cols} FROM docs d WHERE {sql} ORDER BY d.id LIMIT 10"
            jf.write(f"s-{qn}\t{corpus}\t-\t{fts_query}\t{corpus}/fts.db\t{count}\t{rows}\n")


def first_lines(path, n):
    try:
        with open(path, encoding="latin-1") as f:
            return [f.readline().rstrip("\n") for _ in range(n)]
    except OSError:
        return [""] * n


def report(corpus, queries, out, times):
    t = {}
    for line in open(times):
        n, med, mn, status = line.rstrip("\n").split("\t")
        t[n] = (float(med), float(mn), int(status))
    floor = t["true"][0]
    rows, bad = [], 0
    for qn, text, kind, sql in read_queries(queries):
        e = first_lines(os.path.join(out, f"e-{qn}.out"), 3)
        s = first_lines(os.path.join(out, f"s-{qn}.out"), 1)
        ecount = e[2] if e[0] == "OK" else "error"
        scount = s[0]
        ok = ecount == scount and t[f"e-{qn}"][2] == 0 and t[f"s-{qn}"][2] == 0
        bad += not ok
        rows.append((qn, text, ecount, scount, ok, t[f"e-{qn}"][0], t[f"s-{qn}"][0]))
    print(f"{'query':<14} {'hits':>9} {'engine ms':>10} {'FTS5 ms':>9}  search text")
    for qn, text, ec, sc, ok, em, sm in rows:
        hits = ec if ok else f"{ec}!={sc}"
        print(f"{qn:<14} {hits:>9} {em / 1000:>10.2f} {sm / 1000:>9.2f}  {text}")
    ge = math.exp(sum(math.log(r[5]) for r in rows) / len(rows))
    gs = math.exp(sum(math.log(r[6]) for r in rows) / len(rows))
    print(f"{'geometric mean':<14} {'':>9} {ge / 1000:>10.2f} {gs / 1000:>9.2f}  "
          f"({len(rows)} queries; engine/FTS5 = {ge / gs:.2f})")
    print(f"{'/bin/true':<14} {'':>9} {floor / 1000:>10.2f}")
    if bad:
        print(f"{bad} queries with different hit counts or a failed run (marked !=)")


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "jobs":
        jobs(*sys.argv[2:])
    elif len(sys.argv) == 6 and sys.argv[1] == "report":
        report(*sys.argv[2:])
    else:
        sys.exit(__doc__)
