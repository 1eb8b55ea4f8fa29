/*
 * limits.h - the limits of the database file format, for programs that
 * build databases or report on them.
 *
 * Access lists store a document as its number plus one in 24 bits, and the
 * value FF FF FF marks a stored bit set, so a database holds at most
 * RT_LIMIT_DOCUMENTS documents. An index line counts the documents of its
 * key in 24 bits. Positions in the document, reference, index and
 * access-list files are 32-bit, so each file ends at RT_LIMIT_FILE_BYTES.
 * A larger collection is split into several databases.
 */
#ifndef RETRIEVAL_LIMITS_H
#define RETRIEVAL_LIMITS_H

#define RT_LIMIT_DOCUMENTS 16777214u
#define RT_LIMIT_DOCS_PER_KEY 16777215u
#define RT_LIMIT_FILE_BYTES 4294967295ull

#endif
