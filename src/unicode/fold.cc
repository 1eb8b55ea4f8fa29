// fold.cc - key folding and accent-free stand-ins on ICU (see fold.h).
//
// The ICU objects are made on first use and kept until the process ends
// (they are immutable once built; the library is single-threaded and the
// builder folds on one thread). When ICU cannot make them (its data
// missing), folding falls back to normalising and case folding alone.
#include "unicode/fold.h"

#include <unicode/normalizer2.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <memory>

#include "unicode/utf8_text.h"

namespace rt {

namespace {

struct Folders {
    const icu::Normalizer2 *nfkcCasefold = nullptr;
    std::unique_ptr<icu::Transliterator> strip;     // marks off, Latin to ASCII, lower case
    std::unique_ptr<icu::Transliterator> accentFree;  // the same, case kept
};

std::unique_ptr<icu::Transliterator> MakeTransliterator(const char *rules) {
    UErrorCode ec = U_ZERO_ERROR;
    UParseError pe;
    std::unique_ptr<icu::Transliterator> t(icu::Transliterator::createFromRules(
        "rt-fold", icu::UnicodeString::fromUTF8(rules), UTRANS_FORWARD, pe, ec));
    if (U_FAILURE(ec)) t.reset();
    return t;
}

const Folders &TheFolders() {
    static const Folders f = [] {
        Folders r;
        UErrorCode ec = U_ZERO_ERROR;
        r.nfkcCasefold = icu::Normalizer2::getNFKCCasefoldInstance(ec);
        if (U_FAILURE(ec)) r.nfkcCasefold = nullptr;
        r.strip = MakeTransliterator(
            ":: NFD; :: [:Nonspacing Mark:] Remove; :: [:Latin:] Latin-ASCII; :: Lower; :: NFC;");
        r.accentFree = MakeTransliterator(":: NFD; :: [:Nonspacing Mark:] Remove; :: [:Latin:] Latin-ASCII; :: NFC;");
        return r;
    }();
    return f;
}

void FoldPiece(std::string_view piece, std::string *out) {
    bool ascii = true;
    for (char c : piece)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        for (char c : piece) out->push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
        return;
    }
    const Folders &f = TheFolders();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), int32_t(piece.size())));
    if (f.nfkcCasefold) {
        UErrorCode ec = U_ZERO_ERROR;
        icu::UnicodeString n = f.nfkcCasefold->normalize(u, ec);
        if (U_SUCCESS(ec)) u = n;
    }
    if (f.strip) f.strip->transliterate(u);
    // Removing marks can leave text that case folding would change again
    // (a letter whose folded form was only reachable through a mark).
    if (f.nfkcCasefold) {
        UErrorCode ec = U_ZERO_ERROR;
        icu::UnicodeString n = f.nfkcCasefold->normalize(u, ec);
        if (U_SUCCESS(ec)) u = n;
    }
    u.toUTF8String(*out);
}

}  // namespace

void FoldKey(std::string_view in, std::string *out, std::string_view keep) {
    size_t start = 0, i = 0;
    auto flush = [&](size_t end) {
        if (end > start) FoldPiece(in.substr(start, end - start), out);
    };
    while (i < in.size()) {
        uint32_t cp;
        const size_t n = Utf8Decode(in, i, &cp);
        const bool opaque = n == 0 || (cp < 0x80 && cp != 0 && keep.find(char(cp)) != std::string_view::npos);
        if (!opaque) {
            i += n;
            continue;
        }
        flush(i);
        out->push_back(in[i]);
        start = ++i;
    }
    flush(i);
}

std::string Folded(std::string_view in, std::string_view keep) {
    std::string out;
    FoldKey(in, &out, keep);
    return out;
}

void AccentFree(uint32_t cp, std::string *out) {
    const Folders &f = TheFolders();
    icu::UnicodeString u(static_cast<UChar32>(cp));
    if (f.accentFree) f.accentFree->transliterate(u);
    u.toUTF8String(*out);
}

}  // namespace rt
