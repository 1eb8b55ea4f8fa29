// evaluate.h - query evaluation: a parse tree becomes a set of documents.
//
// A set is named by a set identifier: a bit-set buffer of the client data
// (0 or more) or one of three reserved values that are never materialised.
// Term leaves are looked up in their prefix's index, step leaves load a stored
// step, and AND, OR and AND NOT combine the sets. Intermediate sets are parked
// in the temporary result store, so that memory holds only the operands of the
// operator in hand.
#ifndef RT_QUERY_EVALUATE_H
#define RT_QUERY_EVALUATE_H

#include <cstdint>

#include "query/scanner.h"
#include "storage/client.h"
#include "storage/sparse.h"

namespace rt {

constexpr int32_t kSetAll = -59;   // all documents of the database
constexpr int32_t kSetNone = -60;  // no document
constexpr int32_t kSetErr = -61;   // no result

// Evaluates the tree; *result receives the set (a buffer the caller releases
// with ReleaseBuf, or a reserved value). *leaf counts the evaluated leaves;
// leaves is the number of step and term nodes of the tree.
int Berechne(ClientData *dt, ParseNode *root, int32_t *result, uint32_t *leaf, uint32_t leaves);
// Evaluates one term leaf (leafNo counts from 1). hits may be null. With
// `within` (sorted documents) the set of a key or key range may be cut to
// the documents `within` holds: for an operand that is ANDed with `within`.
int DoQuery(ClientData *dt, ParseNode *term, int32_t *set, uint32_t *hits, uint32_t leafNo, uint32_t leaves,
            const DocList *within = nullptr);
// Loads the stored set of a step.
int LadeSchritt(ClientData *dt, uint32_t step, int32_t *set);
// Set operations; both operands are consumed.
int32_t Undiere(ClientData *dt, int32_t a, int32_t b);
int32_t Oderiere(ClientData *dt, int32_t a, int32_t b);
// Complement, in place for a buffer.
int32_t Negiere(ClientData *dt, int32_t a);

}  // namespace rt

#endif  // RT_QUERY_EVALUATE_H
