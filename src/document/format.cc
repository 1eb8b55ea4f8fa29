// format.cc - the field loop of formatted document output (see format.h).
#include "document/format.h"

#include <cstring>

#include "document/layout.h"
#include "storage/gdata.h"

namespace rt {

FieldRequest::FieldRequest(const void *request, const DocFormat &fmt) {
    if (request) {
        entries_ = static_cast<const uint8_t *>(request);
        uint16_t n;
        std::memcpy(&n, entries_, 2);
        count_ = n;
        entries_ += 2;
    } else {
        header_ = fmt.docHeader != nullptr;
        count_ = fmt.fieldCount + (header_ ? 1 : 0);
    }
}

uint16_t FieldRequest::operator[](uint32_t i) const {
    if (entries_) {
        uint16_t v;
        std::memcpy(&v, entries_ + 2 * size_t(i), 2);
        return v;
    }
    return static_cast<uint16_t>(header_ ? i : i + 1);
}

namespace {

size_t Positive(int32_t v) { return v > 0 ? static_cast<size_t>(v) : 0; }

void LineEnds(DocSink &out, size_t n) {
    for (size_t i = 0; i < n; ++i) out.LineEnd();
}

void LineEnds(WindowSink &out, size_t n) {
    for (size_t i = 0; i < n; ++i) out.LineEnd();
}

// The part of the field loop that both outputs share: an entry of the
// request that is an empty line or the document header is written here;
// a field number beyond the fields, a hidden field and an empty field that
// is not shown are passed over. Returns true with the value when field f is
// to be laid out; false otherwise, with *code set when reading failed.
template <typename Sink>
bool NextField(const DocFormat &fmt, FieldSource &src, uint16_t f, Sink &out, std::string_view *value, int *code) {
    if (f == kEmptyLineEntry) {
        out.LineEnd();
        return false;
    }
    if (f == kHeaderEntry) {
        if (fmt.docHeader) {
            out.Text(fmt.docHeader, std::strlen(fmt.docHeader));
            out.LineEnd();
        }
        return false;
    }
    if (f > fmt.fieldCount) return false;
    if (!src.Value(f, value, code)) {
        if (*code != 0 || !fmt.showEmptyFields) return false;
        *value = {};
    }
    *code = 0;
    return !src.Hidden(f);
}

}  // namespace

int FormatDocument(const DocFormat &fmt, FieldSource &src, const FieldRequest &req, DocSink &out) {
    for (uint32_t i = 0; i < req.size(); ++i) {
        const uint16_t f = req[i];
        std::string_view value;
        int code = 0;
        if (!NextField(fmt, src, f, out, &value, &code)) {
            if (code != 0) return code;
            continue;
        }
        const FieldStyle st = src.Style(f);
        if (st.linesBefore < 0) LineEnds(out, static_cast<size_t>(-int64_t(st.linesBefore)));
        if (value.empty() && !fmt.showEmptyFields) continue;
        LineEnds(out, Positive(st.linesBefore));

        const size_t m = Positive(st.margin);
        const bool showLabel = st.showLabel != 0;
        const size_t labelLen = st.label ? st.labelLen : 0;
        const bool labelOwnLine = showLabel && st.linesAfterLabel > 0;
        size_t pad = m;
        if (out.counting()) {
            // The padding is always counted as the margin; a label counts
            // where it does not lie within that padding.
            if (showLabel && (labelLen >= m || labelOwnLine)) out.Count(labelLen);
        } else if (showLabel) {
            out.Text(st.label, labelLen);
            if (!labelOwnLine) pad = labelLen < m ? m - labelLen : 0;
        }
        if (labelOwnLine) LineEnds(out, Positive(st.linesAfterLabel));

        if (!value.empty() && value[0] != '\0') {
            std::string_view converted;
            code = src.Convert(f, value, &converted);
            if (code != 0) return code;
            value = converted;
        }
        LayoutValue(out, value.data(), value.size(), st.margin, st.lineWidth, fmt.fieldLenBytes, pad, DbIsUtf8());
    }
    if (out.counting()) {
        out.Count(1);
    } else {
        out.Put('\0');
        out.Put('\0');
    }
    return 0;
}

int FormatWindow(const DocFormat &fmt, FieldSource &src, const FieldRequest &req, WindowSink &out) {
    for (uint32_t i = 0; i < req.size(); ++i) {
        const uint16_t f = req[i];
        std::string_view value;
        int code = 0;
        if (!NextField(fmt, src, f, out, &value, &code)) {
            if (code != 0) return code;
            continue;
        }
        const FieldStyle st = src.Style(f);
        LineEnds(out, Positive(st.linesBefore));
        size_t column = 0;
        if (st.showLabel && st.label) {
            out.Text(st.label, st.labelLen);
            column = st.labelLen;
        }
        if (st.linesAfterLabel > 0) {
            LineEnds(out, Positive(st.linesAfterLabel));
            column = 0;
        }
        const size_t m = Positive(st.margin);
        LayoutValue(out, value.data(), value.size(), st.margin, st.lineWidth, 0, column < m ? m - column : 0,
                    DbIsUtf8());
    }
    out.Put('\0');
    return 0;
}

}  // namespace rt
