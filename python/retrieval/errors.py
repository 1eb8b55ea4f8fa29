"""The exceptions of the package: each carries the library's result code
(0 when the fault is not the library's) and an English message."""


class Error(Exception):
    """A failure of the library or of a call: `code` and `message`."""

    def __init__(self, message, code=0):
        super().__init__(message)
        self.code = code
        self.message = message

    def __str__(self):
        return "%s (code %d)" % (self.message, self.code) if self.code else self.message


class QueryError(Error):
    """A mistake in a query, an unknown index or field."""


class DatabaseError(Error):
    """A database that cannot be opened or read."""
