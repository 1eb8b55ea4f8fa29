// layout.h - the line layout of one field value in formatted document output.
//
// A value is laid out from a left margin up to a line width: long lines are
// broken after the last break character written on the line (or hard at the
// width when there is none), a carriage return inside the value starts a new
// line, and every continuation line is indented by the margin. No character
// of the value is lost. The same layout serves the whole-document output
// (which writes or only counts bytes) and the windowed output (which numbers
// characters), so it is written once over a sink:
//
//   void Put(char c);          one character of output
//   void TakeBack(size_t n);   removes the last n characters put
//   void LineEnd();            carriage return and line feed
//   void Blanks(size_t n);     n blanks
#ifndef RT_DOCUMENT_LAYOUT_H
#define RT_DOCUMENT_LAYOUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace rt {

// Characters after which a long line may be broken.
inline bool IsBreakChar(unsigned char c) {
    return c == ' ' || c == '\t' || c == '-' || c == '/' || c == '.' || c == ',' || c == ';' || c == '+';
}

// Lays out value[0..len) with margin m and width (0 means 79), dropping the
// first `drop` characters of the value and of every line that follows a
// carriage return inside it. `pad` blanks are written before the value (the
// caller works them out from the label standing on the line). The value ends
// with a line end.
//
// A width not above the margin would leave no room on a line; such a line
// still takes one character, so that the layout always moves on.
//
// With utf8 (the value is UTF-8 text) columns count characters, not bytes:
// the continuation bytes of a character take no column, and a line is never
// broken inside a character.
template <class Sink>
void LayoutValue(Sink &out, const char *value, size_t len, int32_t margin, int32_t width, int32_t drop,
                 size_t pad, bool utf8 = false) {
    auto continues = [&](size_t k) { return utf8 && (static_cast<unsigned char>(value[k]) & 0xC0) == 0x80; };
    auto columns = [&](size_t from, size_t to) {
        int64_t n = 0;
        for (size_t k = from; k < to; ++k) n += continues(k) ? 0 : 1;
        return n;
    };
    const int64_t m = margin < 0 ? 0 : margin;
    const int64_t w = width == 0 ? 79 : width;
    const int64_t dropCount = drop < 0 ? 0 : drop;
    out.Blanks(pad);
    int64_t col = m, lastBreak = m, dropLeft = dropCount;
    size_t breakIndex = 0;
    size_t i = 0;
    while (i < len) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (dropLeft > 0) {
            --dropLeft;
            ++i;
            continue;
        }
        if (c == '\r') {
            if (i + 1 < len) {
                out.LineEnd();
                out.Blanks(static_cast<size_t>(m));
                dropLeft = dropCount;
                col = lastBreak = m;
            }
            ++i;
            continue;
        }
        if (col < w) {
            // The characters up to the line's width (or a carriage return,
            // or the end) all fit: put them at once, noting the last break
            // character among them as the loop below would.
            size_t end = i + static_cast<size_t>(std::min<int64_t>(w - col, int64_t(len - i)));
            if (utf8) {
                end = i;
                for (int64_t left = w - col; end < len && left > 0; --left)
                    for (++end; end < len && continues(end);) ++end;
            }
            if (const void *cr = std::memchr(value + i, '\r', end - i))
                end = static_cast<size_t>(static_cast<const char *>(cr) - value);
            for (size_t j = end; j-- > i;) {
                if (IsBreakChar(static_cast<unsigned char>(value[j]))) {
                    lastBreak = col + (utf8 ? columns(i, j + 1) : int64_t(j - i) + 1);
                    breakIndex = j;
                    break;
                }
            }
            out.Text(value + i, end - i);
            col += utf8 ? columns(i, end) : int64_t(end - i);
            i = end;
            continue;
        }
        if (continues(i)) {
            // The rest of the character whose first byte is on the line.
            out.Put(static_cast<char>(c));
            ++i;
            continue;
        }
        ++col;
        if (col <= w || i + 1 == len || col == m + 1) {
            out.Put(static_cast<char>(c));
            if (IsBreakChar(c)) {
                lastBreak = col;
                breakIndex = i;
            }
            ++i;
            continue;
        }
        // The line is full: break after the last break character written on
        // it, giving back what followed it, or hard before c.
        if (lastBreak != m) {
            // Everything put after the break character (bytes, not columns).
            out.TakeBack(i - breakIndex - 1);
            i = breakIndex + 1;
        }
        out.LineEnd();
        out.Blanks(static_cast<size_t>(m));
        col = lastBreak = m;
    }
    out.LineEnd();
}

}  // namespace rt

#endif  // RT_DOCUMENT_LAYOUT_H
