// file_names.cpp: file names made safe to print, and kept exact where the
// record cannot hold them as they are.
//   terminalName  a name quoted and escaped when it holds what a terminal
//                 would act on
//   terminalText  any text with those characters escaped, unquoted
//
// A file name is whatever bytes its maker chose: an escape sequence can
// retitle or rewrite the terminal it is printed on, a newline splits one
// record into two, and a right-to-left override shows the name's end as its
// start. Such a name is printed as ls and git print it, in double quotes
// with C escapes, octal for bytes without a letter of their own; every
// other name is printed as it is.
#include "file_names.h"

#include <cstdint>

#include "Page.h"

namespace pageanalyzer {

namespace {

uint8_t byteAt(std::string_view text, size_t at) { return static_cast<uint8_t>(text[at]); }

bool continuation(std::string_view text, size_t at) {
    return at < text.size() && (byteAt(text, at) & 0xc0) == 0x80;
}

// The code point of the valid sequence of `length` bytes at `at`.
uint32_t codePoint(std::string_view text, size_t at, size_t length) {
    static const uint8_t leadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    uint32_t value = byteAt(text, at) & leadMask[length];
    for (size_t i = 1; i < length; ++i)
        value = (value << 6) | (byteAt(text, at + i) & 0x3f);
    return value;
}

// Characters a terminal acts on or draws out of place: the C0 and C1
// controls, DEL, the line and paragraph separators, and the marks that turn
// the direction of the text around them.
bool actedOn(uint32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 ||
           (c >= 0x200e && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

void escapeByte(uint8_t byte, std::string& out) {
    static const char* const named = "\a\b\t\n\v\f\r";
    static const char letters[] = "abtnvfr";
    for (int i = 0; named[i] != 0; ++i) {
        if (byte == static_cast<uint8_t>(named[i])) {
            out += '\\';
            out += letters[i];
            return;
        }
    }
    out += '\\';
    out += static_cast<char>('0' + ((byte >> 6) & 7));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

// `text` with every byte a terminal would act on escaped, or of a sequence
// that is no UTF-8; false in `changed` when nothing needed escaping. With
// `quoting`, backslashes and double quotes are escaped too, for the text to
// stand between quotes.
std::string escaped(std::string_view text, bool quoting, bool& changed) {
    std::string out;
    out.reserve(text.size());
    changed = false;
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length == 0 || actedOn(codePoint(text, at, length))) {
            const size_t end = at + (length == 0 ? 1 : length);
            for (; at < end; ++at)
                escapeByte(byteAt(text, at), out);
            changed = true;
            continue;
        }
        if (quoting && (text[at] == '\\' || text[at] == '"')) out += '\\';
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

}  // namespace

size_t utf8Length(std::string_view text, size_t at) {
    const uint8_t lead = byteAt(text, at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i)
        if (!continuation(text, at + i)) return 0;
    const uint32_t c = codePoint(text, at, length);
    if ((length == 3 && c < 0x800) || (length == 4 && (c < 0x10000 || c > 0x10ffff)) ||
        (c >= 0xd800 && c <= 0xdfff))
        return 0;
    return length;
}

bool isUtf8(std::string_view text) {
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text, at);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string base64Of(std::string_view bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t at = 0; at < bytes.size(); at += 3) {
        const size_t n = bytes.size() - at < 3 ? bytes.size() - at : 3;
        uint32_t group = 0;
        for (size_t i = 0; i < 3; ++i)
            group = (group << 8) | (i < n ? byteAt(bytes, at + i) : 0u);
        for (size_t i = 0; i < 4; ++i)
            out += i <= n ? alphabet[(group >> (18 - 6 * i)) & 0x3f] : '=';
    }
    return out;
}

std::string terminalName(std::string_view name) {
    bool changed = false;
    std::string quoted = escaped(name, true, changed);
    if (!changed && (name.empty() || name.front() != '"')) return std::string(name);
    return '"' + quoted + '"';
}

std::string terminalText(std::string_view text) {
    bool changed = false;
    return escaped(text, false, changed);
}

}  // namespace pageanalyzer
