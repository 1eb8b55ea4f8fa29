#!/usr/bin/env python3
"""Requests per second with 1 and 2 concurrent clients: SRU searchRetrieve
requests (10 records each, one kept-alive HTTP connection per client) to
retrieval-zserver, next to the command server started afresh per request
(SHOW -c 10, the way a gateway runs it). Each client cycles through the
queries of bench/zserver/queries for SECONDS.

  rate.py sru PORT DATABASE QUERIES SECONDS
  rate.py server SERVER DBDIR DATABASE QUERIES SECONDS WORKDIR
"""
import http.client
import multiprocessing
import os
import subprocess
import sys
import time
import urllib.parse


def read_queries(path):
    out = []
    for line in open(path):
        if line.startswith("#") or not line.strip():
            continue
        name, native, pqf, cql = line.rstrip("\n").split("\t")
        out.append((name, native, cql))
    return out


def sru_client(port, db, queries, seconds, result):
    conn = http.client.HTTPConnection("127.0.0.1", port)
    done, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        for _, _, cql in queries:
            q = urllib.parse.urlencode({"version": "1.1", "operation": "searchRetrieve", "query": cql,
                                        "maximumRecords": "10"})
            conn.request("GET", "/%s?%s" % (db, q))
            body = conn.getresponse().read()
            if b"numberOfRecords" not in body or b"diagnostic" in body:
                raise SystemExit("bad answer for " + cql)
            done += 1
    result.put(done)


def server_client(server, dbdir, settings, seconds, result):
    done, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        for path in settings:
            p = subprocess.run([server, dbdir], input=b"SHOW -f %s -c 10\n" % path.encode(), capture_output=True)
            if p.returncode != 0:
                raise SystemExit("server failed: %r" % p.stdout[-200:])
            done += 1
    result.put(done)


def measure(target, args, clients, seconds):
    result = multiprocessing.Queue()
    procs = [multiprocessing.Process(target=target, args=args + (seconds, result)) for _ in range(clients)]
    start = time.monotonic()
    for p in procs:
        p.start()
    total = sum(result.get() for _ in procs)
    for p in procs:
        p.join()
    return total / (time.monotonic() - start)


def main():
    mode = sys.argv[1]
    if mode == "sru":
        port, db, queries, seconds = int(sys.argv[2]), sys.argv[3], read_queries(sys.argv[4]), float(sys.argv[5])
        target, args = sru_client, (port, db, queries)
    else:
        server, dbdir, db, queries, seconds, work = sys.argv[2:8]
        seconds = float(seconds)
        settings = []
        for name, native, _ in read_queries(queries):
            path = os.path.join(work, name + ".ini")
            with open(path, "w", encoding="latin-1") as f:
                f.write("[all]\nqvdb=%s\noperators=OR,AND,NOT,TO,*,?\nfields=AB\nAB=%s\n" % (db, native))
            settings.append(path)
        target, args = server_client, (server, dbdir, settings)
    for clients in (1, 2):
        print("%-28s %d client%s: %8.1f requests/s" % (
            "retrieval-zserver SRU" if mode == "sru" else "retrieval-server per request", clients,
            "" if clients == 1 else "s", measure(target, args, clients, seconds)))


if __name__ == "__main__":
    main()
