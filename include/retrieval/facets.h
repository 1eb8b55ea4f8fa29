/*
 * facets.h - facet counts: how the documents of a search result spread over
 * the keys of an index (for example how many hits lie in each section, each
 * year or each priority), for lists that narrow a search.
 *
 * The result is a numbered search step of the open database (the ul[0] of
 * CmdFind or CmdFindPfx). Each key's count is the number of the step's
 * documents in the key's access list: the step's bit set ANDed with the
 * list. The counts are the same as searching each key and ANDing it with the
 * step, at the cost of one pass over the index's access lists.
 *
 * This header is plain C and may be included from C and C++ programs.
 */
#ifndef RETRIEVAL_FACETS_H
#define RETRIEVAL_FACETS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One key of an index with the documents of the result filed under it. */
typedef struct RTFacetCount {
    char key[256];  /* the key as the index display shows it, zero-terminated,
                       in the caller's character set (as CmdDisplay1 gives it) */
    uint32_t count; /* documents of the step under the key (at least 1) */
} RTFacetCount;

/* Counts the documents of search step `step` (0: every document of the
 * database) per key of the index of the prefix named `prefix` (its short
 * name, case ignored; null: the database's standard prefix). The keys with
 * at least one document are written to out in index order, at most outSize
 * of them; *found (if not null) receives how many such keys there are,
 * which may be more than were written. An index of more than maxKeys keys is
 * refused before anything is read, so that a word index is not counted by
 * mistake.
 *
 * Returns 0 or a result code of retrieval.h: RT_FNotOpen (no database
 * open), P_NoLegalPfx (no such prefix), RT_InvOrderNo (no such step),
 * RT_2ManyRecs (more than maxKeys keys), RT_IllPara (out null while outSize
 * is not 0), and the codes of reading the index and its access lists
 * (RT_ReadPfx, RT_ReadAcc, RT_WrongDoc, ...). */
int RTFacetCounts(uint32_t step, const char *prefix, uint32_t maxKeys, RTFacetCount *out, uint32_t outSize,
                  uint32_t *found);

#ifdef __cplusplus
}
#endif

#endif /* RETRIEVAL_FACETS_H */
