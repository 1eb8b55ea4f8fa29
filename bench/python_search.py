"""Times db.search + the first 10 records in process with the Python
package, per query: median and minimum in microseconds over 50 rounds.

    python_search.py DATABASE QUERY...      (queries in the query language)
"""
import statistics
import sys
import time

import retrieval


def main():
    path, queries = sys.argv[1], sys.argv[2:]
    with retrieval.open(path) as db:
        for q in queries:
            times = []
            for _ in range(50):
                t = time.perf_counter()
                hits = db.search(q, syntax="native")
                records = hits[0:10]
                times.append((time.perf_counter() - t) * 1e6)
            print("Python db.search + %d records %-12s median %8.0f us  min %8.0f us  (%d hits)"
                  % (len(records), q, statistics.median(times), min(times), len(hits)))


main()
