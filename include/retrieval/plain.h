/*
 * plain.h - searching with the plain query syntax: what people type into a
 * search box, translated by the library into the query language of the
 * open database.
 *
 *   editor vim            both words (words side by side are ANDed)
 *   editor OR vim         AND, OR, NOT in capitals, and the database's own
 *   editor -vim           operator words; -word and NOT word exclude
 *   (a OR b) c            parentheses group
 *   "united kingdom"      a phrase: the words next to each other, in order
 *   title:editor          a field: prefix name, its label or the record
 *   SE=editors            field's name, in any case
 *   SZ<100  SZ>=900       relations; SZ:1000..1999 a range
 *   edit*  gcc-1?         truncation and wildcard as in the query language
 *
 * A typed word is cut into keys by the same rule the database's builder
 * used for that index (Schleswig-Holstein finds the two keys of a word
 * index, standing next to each other). A bare word searches the box's field
 * when one is given, else the database's standard index.
 *
 * Texts in and out are UTF-8; the library converts to and from the
 * database's character set. Every function needs an open database
 * (CmdInit) and returns the result code it also puts into answer->code:
 * 0, a code of the query language (P_...) for a mistake in the text, with
 * an English message, the 1-based character column and a hint, or a code
 * of the search.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_PLAIN_H
#define RETRIEVAL_PLAIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RTPlainAnswer {
    uint16_t code;      /* 0 or a result code */
    uint32_t step;      /* RTPlainFind: the new numbered search step (0 none) */
    uint32_t hits;      /* RTPlainFind: its number of documents */
    uint32_t column;    /* 1-based character column of a mistake, 0 none */
    char message[256];  /* what is wrong, in English (UTF-8); empty when code is 0 */
    char hint[256];     /* how to mend it (UTF-8), may be empty */
} RTPlainAnswer;

/* Searches text (field: the name of the box's field, or NULL for all text)
 * on the open database. On success the result is a new numbered search step
 * (answer->step, answer->hits), usable with CmdShow and in later queries as
 * S<step>. */
uint16_t RTPlainFind(const char *text, const char *field, RTPlainAnswer *answer);

/* Translates text into the query language of the open database, into out
 * (outSize bytes, always terminated when outSize > 0; UTF-8). Phrases come
 * out as the AND of their words, as the query language has no adjacency. */
uint16_t RTPlainTranslate(const char *text, const char *field, char *out, size_t outSize, RTPlainAnswer *answer);

/* The keys text searches for (not those after NOT), each once, one per
 * line, as typed (a truncated key keeps its '*'), for highlighting matched
 * words. UTF-8 into out as RTPlainTranslate. */
uint16_t RTPlainTerms(const char *text, const char *field, char *out, size_t outSize, RTPlainAnswer *answer);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_PLAIN_H */
