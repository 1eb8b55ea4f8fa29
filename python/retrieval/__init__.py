"""Search retrieval databases from Python.

    import retrieval
    with retrieval.open("mydb") as db:
        hits = db.search("zebra")
        print(len(hits), hits[0]["title"])

One database is open per process at a time (the library keeps its state
process-wide); opening a second one while one is open raises Error.
"""
from .database import Database, IndexEntry, Record, Result
from .errors import DatabaseError, Error, QueryError

__all__ = ["open", "Database", "Result", "Record", "IndexEntry", "Error", "QueryError", "DatabaseError"]


def open(path, typed=True):  # noqa: A001 (the package's open, as sqlite3.connect)
    """Opens the database at path (its folder or its .ini file) from any
    working directory. typed=False leaves every value a str."""
    return Database(path, typed=typed)
