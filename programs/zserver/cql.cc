// cql.cc - CQL queries (SRU) in the engine's query language.
//
// YAZ's CQL parser reads the query; this module walks its tree. An index
// is looked up in the configuration (dc.title, bath.any, cql.serverChoice,
// ... mean Bib-1 use attributes) or taken as a prefix name of the database
// (TX=python). Relations: =, ==, <, <=, >, >=, all, any, adj; masks * and ?.
#include <yaz/cql.h>
#include <yaz/diagbib1.h>

#include <cctype>
#include <cstdlib>
#include <memory>

#include "query.h"
#include "records.h"

namespace rt::zserver {

namespace {

// Limits the recursion of Node: the root has depth 0 and each boolean or sort level adds one, so a
// tree nested more than 64 levels deep is refused with a diagnostic instead of recursing further.
constexpr int kMaxDepth = 64;

// Lowercases byte by byte; the cast to unsigned char keeps bytes above 127 out of the negative
// range that std::tolower does not accept.
std::string Lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A clause without an index means cql.serverChoice. The configuration turns the index into
// "use:N", which goes through PrefixForUse, or into a prefix name. When the answer is "-", the
// index itself is taken as a prefix name, so TX=python looks up the prefix TX. On failure the
// addinfo is the index as the client wrote it.
Diag IndexPrefix(const QueryContext &ctx, const char *index, std::string *prefix) {
    std::string name = index ? index : "cql.serverChoice";
    std::string meaning = ctx.config.CqlIndex(ctx.db.name, name);
    if (meaning.rfind("use:", 0) == 0) {
        // The number after "use:" is read as the attribute; "use:1016" gives 1016.
        Diag d = PrefixForUse(ctx, std::atoi(meaning.c_str() + 4), prefix);
        if (d) d.addinfo = name;
        return d;
    }
    Diag d = PrefixByName(ctx.db, meaning == "-" ? name : meaning, prefix);
    if (d) d.addinfo = name;
    return d;
}

// The term with CQL's escapes resolved; * and ? stay masks. An escaped
// mask or an anchor (^) cannot be searched by the engine.
Diag Unescape(const char *term, std::string *out) {
    // A backslash makes the next character literal, and a backslash at the very end is dropped.
    // Any unescaped character other than ^ is copied, including * and ?, which stay masks.
    for (const char *p = term; *p; ++p) {
        if (*p == '\\') {
            ++p;
            if (*p == 0) break;
            if (*p == '*' || *p == '?')
                return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "* and ? cannot be searched as characters");
            *out += *p;
        } else if (*p == '^') {
            return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "anchoring (^) is not supported");
        } else {
            *out += *p;
        }
    }
    return Diag{};
}

// Builds a TermQuery from one search clause. Truncation starts as Masked so that * and ? in the
// term act as masks, and the relation then picks the structure and may turn the truncation off.
Diag SearchClause(const QueryContext &ctx, const cql_node *node, std::string *out) {
    TermQuery search;
    if (Diag d = IndexPrefix(ctx, node->u.st.index, &search.prefix)) return d;
    // Every relation modifier is refused; the addinfo names only the first one.
    if (node->u.st.modifiers)
        return MakeDiag(YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, std::string("relation modifier /") +
                                                                 (node->u.st.modifiers->u.st.index
                                                                      ? node->u.st.modifiers->u.st.index
                                                                      : ""));
    // A clause without a relation counts as "="; relations match regardless of case.
    std::string relation = Lower(node->u.st.relation ? node->u.st.relation : "=");
    search.truncation = Truncation::Masked;
    if (relation == "=" || relation == "adj" || relation == "scr") {
        search.structure = Structure::Phrase;
    } else if (relation == "==" || relation == "exact") {
        search.structure = Structure::Key;
    } else if (relation == "all") {
        search.structure = Structure::AllWords;
    } else if (relation == "any") {
        search.structure = Structure::AnyWord;
    } else if (relation == "<" || relation == "<=" || relation == ">" || relation == ">=") {
        search.structure = Structure::Key;
        search.truncation = Truncation::None;
        search.relation = relation == "<"    ? Relation::Less
                        : relation == "<=" ? Relation::LessEqual
                        : relation == ">"  ? Relation::Greater
                                           : Relation::GreaterEqual;
    } else {
        return MakeDiag(YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, relation);
    }
    if (Diag d = Unescape(node->u.st.term, &search.term)) return d;
    // Escaped masks were already refused in Unescape, so any * or ? left here is a mask, and a
    // mask cannot be combined with an ordering relation.
    if (search.truncation == Truncation::None && search.term.find_first_of("*?") != std::string::npos)
        return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_COMBI, "masking with an ordering relation");
    return BuildTerm(search, ctx.cut, out);
}

// Translates the tree recursively; out is written only when the whole subtree succeeds.
Diag Node(const QueryContext &ctx, const cql_node *node, int depth, std::string *out) {
    if (depth > kMaxDepth) return MakeDiag(YAZ_BIB1_TOO_MANY_BOOLEAN_OPERATORS, "the query nests too deep");
    switch (node->which) {
        case CQL_NODE_ST:
            return SearchClause(ctx, node, out);
        case CQL_NODE_BOOL: {
            std::string op = Lower(node->u.boolean.value);
            // Only and, or and not have an engine word; prox and any other operator are refused.
            const char *word = op == "and" ? "AND" : op == "or" ? "OR" : op == "not" ? "NOT" : nullptr;
            if (word == nullptr) return MakeDiag(YAZ_BIB1_OPERATOR_UNSUPP, op);
            std::string left, right;
            // The left side is translated before the right, and the first failure is returned
            // without translating the rest.
            if (Diag d = Node(ctx, node->u.boolean.left, depth + 1, &left)) return d;
            if (Diag d = Node(ctx, node->u.boolean.right, depth + 1, &right)) return d;
            *out = Combine(left, word, right);
            return Diag{};
        }
        case CQL_NODE_SORT:
            // The sort keys hang on the root; the search is the last one's.
            while (node->which == CQL_NODE_SORT && node->u.sort.next) node = node->u.sort.next;
            if (node->which != CQL_NODE_SORT || node->u.sort.search == nullptr)
                return MakeDiag(YAZ_BIB1_MALFORMED_QUERY, "sortby without a search");
            return Node(ctx, node->u.sort.search, depth + 1, out);
        default:
            return MakeDiag(YAZ_BIB1_MALFORMED_QUERY, "");
    }
}

// Deleter that lets unique_ptr destroy the parser on every return path; the tree from
// cql_parser_result belongs to the parser.
struct ParserFree {
    void operator()(cql_parser *p) const { cql_parser_destroy(p); }
};

}  // namespace

// The sort key of a "sortby" clause: its index names a field (a dc.*
// index the field of that Dublin Core element), sort.descending the order.
Diag SortClause(const QueryContext &ctx, const cql_node *node, SortKey *sort) {
    // Only one key is accepted: a following sort node that has its own index is a second key and
    // is refused.
    if (node->u.sort.next && node->u.sort.next->which == CQL_NODE_SORT && node->u.sort.next->u.sort.index)
        return MakeDiag(YAZ_BIB1_TOO_MANY_SORT_KEYS, "one sort key");
    std::string index = node->u.sort.index ? node->u.sort.index : "";
    sort->field = index;
    // For a dc.* index, the first field DublinCoreFields gives is a 1-based field number. For
    // example, dc.title giving 3 sorts on db.fields[2].name. When the list is empty or the number
    // is out of range, the index text stays as the field name.
    if (Lower(index).rfind("dc.", 0) == 0) {
        std::vector<uint16_t> fields = DublinCoreFields(ctx.config, ctx.db, Lower(index.substr(3)));
        if (!fields.empty() && fields[0] <= ctx.db.fields.size()) sort->field = ctx.db.fields[fields[0] - 1].name;
    }
    // Sort modifiers are chained through u.st.modifiers. Descending wins once it appears,
    // ascending changes nothing, and any other modifier is refused.
    for (const cql_node *m = node->u.sort.modifiers; m; m = m->u.st.modifiers) {
        std::string name = Lower(m->u.st.index ? m->u.st.index : "");
        if (name == "sort.descending" || name == "descending")
            sort->descending = true;
        else if (name != "sort.ascending" && name != "ascending")
            return MakeDiag(YAZ_BIB1_ILLEGAL_SORT_RELATION, name);
    }
    return Diag{};
}

// When the root is a sort node, the sort key is read first, and Node then descends to the search.
// Both finish before the parser, and with it the tree, is destroyed.
Diag CqlToQuery(const QueryContext &ctx, const char *cql, std::string *out, SortKey *sort) {
    std::unique_ptr<cql_parser, ParserFree> parser(cql_parser_create());
    if (!parser || cql_parser_string(parser.get(), cql) != 0)
        return MakeDiag(YAZ_BIB1_MALFORMED_QUERY, "CQL syntax error");
    const cql_node *root = cql_parser_result(parser.get());
    if (root->which == CQL_NODE_SORT)
        if (Diag d = SortClause(ctx, root, sort)) return d;
    return Node(ctx, root, 0, out);
}

// A scan takes exactly one search clause; only its index and its unescaped term are used, and its
// relation is not looked at.
Diag CqlScanTerm(const QueryContext &ctx, const char *clause, std::string *prefix, std::string *term) {
    std::unique_ptr<cql_parser, ParserFree> parser(cql_parser_create());
    if (!parser || cql_parser_string(parser.get(), clause) != 0)
        return MakeDiag(YAZ_BIB1_SCAN_MALFORMED_SCAN, "CQL syntax error");
    const cql_node *node = cql_parser_result(parser.get());
    if (node->which != CQL_NODE_ST) return MakeDiag(YAZ_BIB1_SCAN_MALFORMED_SCAN, "a scan takes one search clause");
    if (Diag d = IndexPrefix(ctx, node->u.st.index, prefix)) return d;
    return Unescape(node->u.st.term, term);
}

}  // namespace rt::zserver
