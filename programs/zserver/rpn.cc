// rpn.cc - Z39.50 type-1 queries in the engine's query language.
//
// Bib-1 attributes: use (1) names the prefix, a string value directly
// ("@attr 1=TX"), a number through the configuration (4 title, 1003
// author, ...); relation (2) the relation; structure (4) how the words of
// the term are searched; truncation (5) the masks; position (3) and
// completeness (6) are accepted as the engine's keys satisfy them anyway.
// Result-set operands are the search steps of the session's named sets.
#include <yaz/diagbib1.h>
#include <yaz/oid_db.h>

#include <cctype>

#include "query.h"

namespace rt::zserver {

namespace {

// Operands nest at most this deep (a query deeper than any person writes
// must not exhaust the stack).
constexpr int kMaxDepth = 64;

// The defaults hold when a type is absent: relation 3 is equality, truncation 100 is none, and
// structure 0 later counts as a phrase.
struct Attributes {
    bool haveUse = false;
    int useNumber = 0;
    std::string useString;
    int relation = 3;
    int structure = 0;  // 0: not given
    int truncation = 100;
};

// An attribute set with no identifier counts as Bib-1.
bool IsBib1(const Odr_oid *oid) { return oid == nullptr || oid_oidcmp(oid, yaz_oid_attset_bib_1) == 0; }

// A later attribute of the same type overrides an earlier one, so "@attr 1=4 @attr 1=21" searches
// use 21; position and completeness are range-checked but change nothing.
Diag ReadAttributes(const Z_AttributeList *list, Attributes *a) {
    if (list == nullptr) return Diag{};
    for (int i = 0; i < list->num_attributes; ++i) {
        const Z_AttributeElement *e = list->attributes[i];
        if (!IsBib1(e->attributeSet)) return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_SET, "");
        int type = static_cast<int>(*e->attributeType);
        int number = 0;
        std::string text;
        if (e->which == Z_AttributeValue_numeric) {
            number = static_cast<int>(*e->value.numeric);
        } else if (e->which == Z_AttributeValue_complex && e->value.complex->num_list > 0) {
            const Z_StringOrNumeric *v = e->value.complex->list[0];
            if (v->which == Z_StringOrNumeric_string)
                text = v->u.string;
            else if (v->which == Z_StringOrNumeric_numeric)
                number = static_cast<int>(*v->u.numeric);
        } else {
            // A complex value with an empty list falls here too.
            return MakeDiag(YAZ_BIB1_TYPE_1_QUERY_COMPLEX_ATTRIBUTEVALUE_UNSUPP, "");
        }
        // Only the use attribute takes a string value, so "@attr 2=foo" fails with the text
        // "2=foo".
        if (!text.empty() && type != 1)
            return MakeDiag(YAZ_BIB1_TYPE_1_QUERY_COMPLEX_ATTRIBUTEVALUE_UNSUPP, std::to_string(type) + "=" + text);
        switch (type) {
            case 1:
                a->haveUse = true;
                a->useNumber = number;
                a->useString = text;
                break;
            case 2:
                a->relation = number;
                break;
            case 3:
                if (number < 1 || number > 3) return MakeDiag(YAZ_BIB1_UNSUPP_POSITION_ATTRIBUTE, std::to_string(number));
                break;
            case 4:
                a->structure = number;
                break;
            case 5:
                a->truncation = number;
                break;
            case 6:
                if (number < 1 || number > 3)
                    return MakeDiag(YAZ_BIB1_UNSUPP_COMPLETENESS_ATTRIBUTE, std::to_string(number));
                break;
            default:
                return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_TYPE, std::to_string(type));
        }
    }
    return Diag{};
}

Diag TermText(const Z_Term *term, std::string *out) {
    switch (term->which) {
        case Z_Term_general:
            out->assign(term->u.general->buf, static_cast<size_t>(term->u.general->len));
            break;
        case Z_Term_characterString:
            *out = term->u.characterString;
            break;
        case Z_Term_numeric:
            *out = std::to_string(static_cast<long long>(*term->u.numeric));
            break;
        default:
            return MakeDiag(YAZ_BIB1_TERM_TYPE_UNSUPP, "");
    }
    // An octet term may carry zero bytes; such a term is refused rather than passed on.
    if (out->find('\0') != std::string::npos) return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "zero byte in term");
    return Diag{};
}

// The prefix, relation, structure and truncation of an operand.
Diag MakeTermQuery(const QueryContext &ctx, const Attributes &a, TermQuery *search) {
    // A string use such as "TX" is looked up by name, and a numeric use goes through the
    // configuration; with no use at all, 1016 is handed to the configuration.
    if (!a.useString.empty()) {
        if (Diag d = PrefixByName(ctx.db, a.useString, &search->prefix)) return d;
    } else {
        if (Diag d = PrefixForUse(ctx, a.haveUse ? a.useNumber : 1016, &search->prefix)) return d;
    }
    switch (a.relation) {
        case 1: search->relation = Relation::Less; break;
        case 2: search->relation = Relation::LessEqual; break;
        // Relation 102 is searched like 3.
        case 3: case 102: search->relation = Relation::Equal; break;  // relevance: the plain match
        case 4: search->relation = Relation::GreaterEqual; break;
        case 5: search->relation = Relation::Greater; break;
        default: return MakeDiag(YAZ_BIB1_UNSUPP_RELATION_ATTRIBUTE, std::to_string(a.relation));
    }
    // Structure 0, an operand without a structure attribute, is searched as a phrase.
    switch (a.structure) {
        case 0: case 1: case 2: case 101: case 102:  // phrase, word, names
            search->structure = Structure::Phrase;
            break;
        case 3: case 4: case 5: case 100: case 108: case 109:  // key, dates, string, numeric string
            search->structure = Structure::Key;
            break;
        case 6: case 105: case 106:  // word list, free-form and document text
            search->structure = Structure::AllWords;
            break;
        default:
            return MakeDiag(YAZ_BIB1_UNSUPP_STRUCTURE_ATTRIBUTE, std::to_string(a.structure));
    }
    switch (a.truncation) {
        case 100: search->truncation = Truncation::None; break;
        case 1: search->truncation = Truncation::Right; break;
        case 2: search->truncation = Truncation::Left; break;
        case 3: search->truncation = Truncation::Both; break;
        // Truncation 101 and 104 only select masked terms here; Masks rewrites their characters
        // afterwards.
        case 101:  // '#' stands for any run of characters
            search->truncation = Truncation::Masked;
            break;
        case 104:  // Z39.58: '?' any run of characters, '#' one character
            search->truncation = Truncation::Masked;
            break;
        default: return MakeDiag(YAZ_BIB1_UNSUPP_TRUNCATION_ATTRIBUTE, std::to_string(a.truncation));
    }
    return Diag{};
}

// The term with the masking characters of truncation 101 and 104 in the
// engine's masks (* any run, ? one character); other * and ? are refused,
// since the engine has no literal form of them.
Diag Masks(int truncation, std::string *term) {
    // Under any other truncation the term keeps every character, '*' and '?' included.
    if (truncation != 101 && truncation != 104) return Diag{};
    std::string out;
    for (char c : *term) {
        // Under 101 "comp#er" becomes "comp*er" and a '?' is refused; under 104 "col#r?" becomes
        // "col?r*" and a '*' is refused.
        if (c == '*' || (truncation == 101 && c == '?'))
            return MakeDiag(YAZ_BIB1_MALFORMED_SEARCH_TERM, "* and ? cannot be searched as characters");
        if (truncation == 101)
            out += c == '#' ? '*' : c;
        else
            out += c == '?' ? '*' : c == '#' ? '?' : c;
    }
    *term = out;
    return Diag{};
}

Diag Rpn(const QueryContext &ctx, const Z_RPNStructure *s, int depth, std::string *out);

Diag Operand(const QueryContext &ctx, const Z_Operand *op, std::string *out) {
    // An unknown set name fails with the callback's diagnostic, before any attribute is read.
    if (op->which == Z_Operand_resultSetId) {
        unsigned step = 0;
        if (Diag d = ctx.resultSet(op->u.resultSetId, &step)) return d;
        *out = StepOperand(step);
        return Diag{};
    }
    if (op->which != Z_Operand_APT)
        return MakeDiag(YAZ_BIB1_TYPE_1_QUERY_RESTRICTION_RESULTATTR_OPERAND_UNSUPP, "");
    const Z_AttributesPlusTerm *apt = op->u.attributesPlusTerm;
    Attributes a;
    // The order matters: attributes give the prefix and modes, the term is read afterwards, and
    // masks are applied last, under the truncation the attributes chose.
    if (Diag d = ReadAttributes(apt->attributes, &a)) return d;
    TermQuery search;
    if (Diag d = MakeTermQuery(ctx, a, &search)) return d;
    if (Diag d = TermText(apt->term, &search.term)) return d;
    if (Diag d = Masks(a.truncation, &search.term)) return d;
    return BuildTerm(search, ctx.cut, out);
}

// The root is depth 0 and each boolean node adds one, so operands nest up to 64 levels below the
// root before diagnostic 20 stops the recursion.
Diag Rpn(const QueryContext &ctx, const Z_RPNStructure *s, int depth, std::string *out) {
    if (depth > kMaxDepth) return MakeDiag(YAZ_BIB1_TOO_MANY_BOOLEAN_OPERATORS, "the query nests too deep");
    if (s->which == Z_RPNStructure_simple) return Operand(ctx, s->u.simple, out);
    const Z_Complex *c = s->u.complex;
    const char *op = nullptr;
    switch (c->roperator->which) {
        case Z_Operator_and: op = "AND"; break;
        case Z_Operator_or: op = "OR"; break;
        // Type-1 and-not, "A and-not B", becomes the engine's NOT between the two sides.
        case Z_Operator_and_not: op = "NOT"; break;
        // The only other operator type-1 defines is proximity.
        default: return MakeDiag(YAZ_BIB1_OPERATOR_UNSUPP, "proximity");
    }
    std::string left, right;
    // The left side is built first, and its failure ends the query before the right side is read.
    if (Diag d = Rpn(ctx, c->s1, depth + 1, &left)) return d;
    if (Diag d = Rpn(ctx, c->s2, depth + 1, &right)) return d;
    *out = Combine(left, op, right);
    return Diag{};
}

std::string Upper(std::string s) {
    for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// An empty name means the standard prefix; otherwise the match ignores case and returns the
// database's spelling, so "tx" gives "TX".
Diag PrefixByName(const DbInfo &db, const std::string &name, std::string *prefix) {
    if (name.empty()) {
        if (db.stdPrefix.empty()) return MakeDiag(YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, "the database has no standard prefix");
        *prefix = db.stdPrefix;
        return Diag{};
    }
    for (const PrefixInfo &p : db.prefixes) {
        if (Upper(p.name) == Upper(name)) {
            *prefix = p.name;
            return Diag{};
        }
    }
    return MakeDiag(YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, name);
}

Diag PrefixForUse(const QueryContext &ctx, int use, std::string *prefix) {
    std::string name = ctx.config.PrefixForUse(ctx.db.name, use);
    // "-" from the configuration marks a use number that has no mapping.
    if (name == "-") return MakeDiag(YAZ_BIB1_UNSUPP_USE_ATTRIBUTE, std::to_string(use));
    // The diagnostic names the use number rather than the prefix: use 4 mapped to a prefix the
    // database lacks reports "4".
    if (Diag d = PrefixByName(ctx.db, name, prefix)) return MakeDiag(d.code, std::to_string(use));
    return Diag{};
}

Diag RpnToQuery(const QueryContext &ctx, const Z_RPNQuery *query, std::string *out) {
    // The query's default set must be Bib-1; a missing identifier counts as Bib-1.
    if (!IsBib1(query->attributeSetId)) return MakeDiag(YAZ_BIB1_UNSUPP_ATTRIBUTE_SET, "");
    return Rpn(ctx, query->RPNStructure, 0, out);
}

// Relation, structure and truncation are validated as for a search, though only the prefix is
// kept; the scan term gets no masks.
Diag RpnScanTerm(const QueryContext &ctx, const Z_AttributesPlusTerm *apt, std::string *prefix, std::string *term) {
    Attributes a;
    if (Diag d = ReadAttributes(apt->attributes, &a)) return d;
    TermQuery search;
    if (Diag d = MakeTermQuery(ctx, a, &search)) return d;
    if (Diag d = TermText(apt->term, term)) return d;
    *prefix = search.prefix;
    return Diag{};
}

}  // namespace rt::zserver
