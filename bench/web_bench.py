#!/usr/bin/python3
"""Speed of the search page end to end: a page of 10 hits on a database of
1,000,000 documents, requested in a loop through lighttpd and the CGI on
loopback, beside the share of retrieval-server's own process (the same
SHOW request run directly) and of the CGI program without the web server.
Prints figures and fails nothing.

    web_bench.py BIN_DIR DATA_DIR [DOCS] [ROUNDS]
"""

import os
import statistics
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "web"))
import serve  # noqa: E402


def make_database(bin_dir, data, docs):
    """Deterministic records: six title words from a vocabulary of 20,000,
    every tenth title with "haus", every twentieth author Meier, some
    accented words; built with the accent-folding collation."""
    if os.path.exists(os.path.join(data, "done")):
        return
    os.makedirs(data, exist_ok=True)
    print("building the benchmark database of %d documents in %s" % (docs, data), flush=True)
    x = 2463534242
    letters = "abcdefghijklmnopqrstuvwxyz"
    accents = ["café", "straße", "économie", "müller", "øre"]

    def word(v):
        w = ""
        for _ in range(3):
            w += letters[v % 26]
            v //= 26
        return w + "o" + letters[v % 26]

    with open(os.path.join(data, "records.txt"), "w", encoding="utf-8") as f:
        out = []
        for i in range(docs):
            ws = []
            for _ in range(6):
                x ^= (x << 13) & 0xFFFFFFFF
                x ^= x >> 17
                x ^= (x << 5) & 0xFFFFFFFF
                ws.append(word(x % 20000))
            if i % 10 == 0:
                ws.append("haus")
            if i % 7 == 0:
                ws.append(accents[i % 5])
            author = "Meier" if i % 20 == 0 else "Author%d" % (x % 2000)
            out.append("Title: %s\nAuthor: %s\nYear: %d\n\n" % (" ".join(ws), author, 1950 + i % 70))
            if len(out) == 10000:
                f.write("".join(out))
                out = []
        f.write("".join(out))
    with open(os.path.join(data, "build.ini"), "w") as f:
        f.write("[DATABASE]\nName=bench\nOutput=%s\nInput=%s/records.txt\nCharSet=ANSI\nDbName=Benchmark\n"
                "StdPrefix=1\n[STORAGE]\nCollation=fold\n[FIELDS]\n"
                "F1=Title, Title, 'Title:  ', 1, 0, 8, 0, 79\nF2=Author, Author, 'Author: ', 1, 0, 8, 0, 79\n"
                "F3=Year, Year, 'Year:   ', 1, 0, 8, 0, 79\n[PREFIXES]\n"
                "P1=TI, Title words, S, Title, cut=words\nP2=AU, Author, S, Author\n" % (data, data))
    subprocess.run([os.path.join(bin_dir, "retrieval-build"), "-q", os.path.join(data, "build.ini")], check=True)
    open(os.path.join(data, "done"), "w").close()


def timed(fn, rounds):
    fn()  # warm the caches
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append((time.perf_counter() - t) * 1000)
    return times


def report(name, times):
    times = sorted(times)
    print("  %-44s median %6.1f ms  mean %6.1f ms  p90 %6.1f ms" %
          (name, statistics.median(times), statistics.mean(times), times[int(len(times) * 0.9)]))
    return statistics.median(times)


def main():
    bin_dir, data = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    docs = int(sys.argv[3]) if len(sys.argv) > 3 else 1000000
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 100
    make_database(bin_dir, data, docs)
    run_dir = os.path.join(data, "web")
    os.makedirs(os.path.join(run_dir, "tmp"), exist_ok=True)
    site = os.path.join(run_dir, "site.ini")
    with open(site, "w") as f:
        f.write("[site]\nserver = %s\ntmp = %s\n[database bench]\nfolder = %s\ntitlefield = 1\npagesize = 10\n"
                % (os.path.join(bin_dir, "retrieval-server"), os.path.join(run_dir, "tmp"), data))
    query = "db=bench&a=search&q=haus&f.AU=meier"

    # The engine's own process: the SHOW request the page makes.
    settings = os.path.join(run_dir, "show.ini")
    with open(settings, "w") as f:
        f.write("[all]\nqvdb=bench\ncharset=utf-8\noperators=ODER,UND,NICHT,-,*,?\nfields=TI AU\nTI=haus\nAU=meier\n")
    line = ("SHOW -f %s -v -n 0 -c 10 -p 1\n" % settings).encode()

    def engine():
        subprocess.run([os.path.join(bin_dir, "retrieval-server"), data], input=line, capture_output=True,
                       check=True, env={"TMP": os.path.join(run_dir, "tmp")})

    env = dict(os.environ, RT_WEB_CONFIG=site, QUERY_STRING=query)

    def cgi():
        subprocess.run([os.path.join(SOURCE, "web", "search.cgi")], capture_output=True,
                       check=True, env=env)

    proc, port = serve.start(site, run_dir)
    url = "http://127.0.0.1:%d/search.cgi?%s" % (port, query)
    try:
        for _ in range(100):
            try:
                body = urllib.request.urlopen(url, timeout=10).read().decode()
                break
            except OSError:
                time.sleep(0.1)
        hits = body.count("<li>")
        print("== search page with %d hits on %d documents (%d rounds each)" % (hits, docs, rounds))
        page = report("through lighttpd and the CGI", timed(lambda: urllib.request.urlopen(url).read(), rounds))
    finally:
        proc.terminate()
        proc.wait()
    program = report("the CGI program alone (no web server)", timed(cgi, rounds))
    server = report("retrieval-server alone (the SHOW request)", timed(engine, rounds))
    print("  engine's share of the page: %.0f %%; Python CGI: %.0f %%; web server and loopback: %.0f %%"
          % (100 * server / page, 100 * (program - server) / page, 100 * (page - program) / page))
    print("  target: 30 ms end to end -> %s" % ("met" if page <= 30 else "not met"))


if __name__ == "__main__":
    main()
