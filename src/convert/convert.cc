// convert.cc - loading, binding and unloading the conversion plug-ins named
// in section FORMAT of a database INI file, and finding the plug-in of a
// field or prefix.
//
// The element array and the conversion buffer are movable memory blocks
// owned by the ConvertState of the open database; the active state (the one
// the lookups consult) is set by the database description when it is opened
// and cleared when it is closed.
#include "convert/convert.h"

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/memory.h"
#include "platform/plugin_path.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "retrieval/retrieval.h"

namespace rt {

namespace {

// Conversions of the open database; null while none is open.
ConvertState *gActive = nullptr;

constexpr size_t kFormatKeyList = 2048;
constexpr int kFormatValueSize = 512;

// Kind and number of a FORMAT key, or false when the key does not count.
bool ParseFormatKey(const std::string &rawKey, uint16_t *kind, uint16_t *number) {
    char key[256];
    // Copies the key into a 256-byte buffer, so a longer key is cut short before its blanks are
    // scanned off and its letter and number are parsed.
    snprintf(key, sizeof key, "%s", rawKey.c_str());
    ScanOffBlanks(key);
    char first = char(toupper(static_cast<unsigned char>(key[0])));
    if (first != 'F' && first != 'P') return false;
    unsigned short n;
    if (sscanf(key + 1, "%hu", &n) != 1) return false;
    // Field numbers run 1..256 and prefix numbers 1..220, either letter case; for example "f12"
    // gives kind field, number 12, while "P0" or "P221" is not counted.
    if (first == 'F' ? (n < 1 || n > 256) : (n < 1 || n > 220)) return false;
    *kind = first == 'F' ? kConvertField : kConvertPrefix;
    *number = n;
    return true;
}

std::string Trimmed(const std::string &s) {
    // Only spaces are trimmed; an all-space string gives an empty string.
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return std::string();
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

// Linear search that returns the first match, so when two keys bind the same field the earlier
// line wins; empty elements never match because kConvertEmpty is neither kind.
ConvertElement *FindElement(uint16_t kind, int number) {
    if (gActive == nullptr || gActive->elements == nullptr) return nullptr;
    for (uint32_t i = 0; i < gActive->elementCount; ++i) {
        ConvertElement *e = &gActive->elements[i];
        if (e->kind == kind && e->number == number) return e;
    }
    return nullptr;
}

}  // namespace

int QVLoadLib(const char *path, ConvertElement *el) {
    el->library = nullptr;
    el->FormatInput = nullptr;
    el->FormatOutput = nullptr;
    el->FormatSearch = nullptr;
    // Only a file in a plug-in folder is ever loaded (plugin_path.h).
    std::string file, why;
    if (!ResolvePluginPath(path, &file, &why)) {
        NoteFailedPlugin(path, why);
        return RT_LibNotLoaded;
    }
    void *lib = dlopen(file.c_str(), RTLD_NOW);
    if (lib == nullptr) {
        const char *err = dlerror();
        NoteFailedPlugin(path, err != nullptr ? err : "cannot be loaded");
        return RT_LibNotLoaded;
    }
    void *in = dlsym(lib, "FormatInput");
    void *out = dlsym(lib, "FormatOutput");
    void *search = dlsym(lib, "FormatSearch");
    // A library is accepted when it exports at least one of the three names; each missing name
    // stays a null pointer that callers must check.
    if (in == nullptr && out == nullptr && search == nullptr) {
        dlclose(lib);
        NoteFailedPlugin(path, "exports no conversion function");
        return RT_FctNotInLib;
    }
    el->library = lib;
    el->FormatInput = reinterpret_cast<FormatInputFn>(in);
    el->FormatOutput = reinterpret_cast<FormatOutputFn>(out);
    el->FormatSearch = reinterpret_cast<FormatSearchFn>(search);
    return 0;
}

bool IsStandardPlugin(const char *path) {
    const char *slash = std::strrchr(path, '/');
    // Compares only the part after the last '/', ignoring case, so "x/standard.dll" matches too.
    return strcasecmp(slash != nullptr ? slash + 1 : path, "STANDARD.DLL") == 0;
}

void QVUnloadLib(ConvertElement *el) {
    if (el->library != nullptr) dlclose(el->library);
    el->library = nullptr;
    el->FormatInput = nullptr;
    el->FormatOutput = nullptr;
    el->FormatSearch = nullptr;
    el->kind = kConvertEmpty;
    el->number = 0;
}

void FreeConvertState(ConvertState *cs) {
    if (cs == nullptr) return;
    if (cs->elements != nullptr)
        for (uint32_t i = cs->elementCount; i-- > 0;) QVUnloadLib(&cs->elements[i]);
    if (cs->elementHandle != 0) {
        GlobalUnlock(cs->elementHandle);
        GlobalFree(cs->elementHandle);
    }
    if (cs->bufferHandle != 0) {
        GlobalUnlock(cs->bufferHandle);
        GlobalFree(cs->bufferHandle);
    }
    *cs = ConvertState{};
}

int ScanFormatSection(const char *iniPath, ConvertState *cs, InsertStringFn insert) {
    *cs = ConvertState{};
    std::vector<char> list(kFormatKeyList, '\0');
    GetPrivateProfileString("FORMAT", nullptr, "", list.data(), int32_t(list.size()), iniPath);
    std::vector<std::string> keys = SplitKeyList(list.data(), list.size());

    // Counting pass.
    uint32_t counted = 0;
    uint16_t kind, number;
    for (const std::string &k : keys)
        if (ParseFormatKey(k, &kind, &number)) ++counted;
    // Without a valid key, cs stays all zero and no buffer is allocated, so GetConvertBuffer later
    // returns null.
    if (counted == 0) return 0;

    cs->elementHandle = GlobalAlloc(0, uint32_t(counted * sizeof(ConvertElement)));
    if (cs->elementHandle == 0) return RT_MemShort;
    cs->elements = static_cast<ConvertElement *>(GlobalLock(cs->elementHandle));
    if (cs->elements == nullptr) {
        GlobalFree(cs->elementHandle);
        *cs = ConvertState{};
        return RT_MemShort;
    }
    cs->elementCount = counted;
    // Every slot starts empty, so slots left over after skipped keys stay invisible to the
    // lookups.
    for (uint32_t i = 0; i < counted; ++i) {
        cs->elements[i] = ConvertElement{};
        cs->elements[i].kind = kConvertEmpty;
    }

    // Loading pass, in the order of the lines.
    int rc = 0;
    uint32_t filled = 0;
    for (const std::string &k : keys) {
        // Guards the array bound in case the second walk over the keys yields more valid keys than
        // the counting pass did.
        if (filled >= counted) break;
        if (!ParseFormatKey(k, &kind, &number)) continue;
        std::vector<char> buf(kFormatValueSize, '\0');
        GetPrivateProfileString("FORMAT", k.c_str(), "", buf.data(), kFormatValueSize, iniPath);
        // Appending ",," makes both commas exist: "lib.so" becomes "lib.so,,", c1 is 6 and c2 is
        // 7, so the path is "lib.so" and the parameter is empty.
        std::string value = std::string(buf.data()) + ",,";
        size_t c1 = value.find(',');
        size_t c2 = value.find(',', c1 + 1);
        std::string path = Trimmed(value.substr(0, c1));
        std::string param = Trimmed(value.substr(c1 + 1, c2 - c1 - 1));
        const size_t slash = path.rfind('/');
        // When the path has no '/', npos + 1 wraps to 0, so an empty path is skipped as well as
        // one ending in '/'; the built-in conversion takes no slot either.
        if (slash + 1 == path.size() || IsStandardPlugin(path.c_str())) continue;
        ConvertElement *el = &cs->elements[filled];
        // The first load failure stops the scan; the code below then unloads everything loaded so
        // far.
        if ((rc = QVLoadLib(path.c_str(), el)) != 0) break;
        if (!param.empty() && insert != nullptr) el->parameter = insert(param.data(), param.size());
        el->kind = kind;
        el->number = number;
        ++filled;
    }
    if (rc == 0) {
        // The buffer is allocated only after every library has loaded, with one byte more than the
        // size plug-ins are given.
        cs->bufferHandle = GlobalAlloc(0, kConvertBufferSize + 1);
        cs->buffer = cs->bufferHandle != 0 ? static_cast<char *>(GlobalLock(cs->bufferHandle)) : nullptr;
        if (cs->buffer == nullptr) rc = RT_MemShort;
    }
    if (rc != 0) {
        FreeConvertState(cs);
        return rc;
    }
    return 0;
}

void SetActiveConvertState(ConvertState *cs) { gActive = cs; }

// Indexes are 0-based and element numbers 1-based: prefix index 0 finds key P1.
ConvertElement *GetConvertElementForIndex(int prefixIndex) {
    return FindElement(kConvertPrefix, prefixIndex + 1);
}

// Field index 11 finds key F12.
ConvertElement *GetConvertElementForField(int fieldIndex) {
    return FindElement(kConvertField, fieldIndex + 1);
}

char *GetConvertBuffer() { return gActive != nullptr ? gActive->buffer : nullptr; }

}  // namespace rt
