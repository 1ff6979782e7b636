#include "os/Escape.h"

namespace OS {

std::size_t Utf8Sequence(const std::string& text, std::size_t at, std::uint32_t* codePoint) {
    if (at >= text.size())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t cp = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (byte(at + i) & 0x3F);
    }
    static const std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (codePoint)
        *codePoint = cp;
    return length;
}

bool IsUtf8(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = Utf8Sequence(text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

std::string EscapeControls(const std::string& text, unsigned flags) {
    const char* const hexDigits = (flags & kUnambiguous) ? "0123456789ABCDEF" : "0123456789abcdef";
    const bool keepLines = (flags & kKeepLines) != 0;
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](const char* prefix, unsigned v, int digits) {
        out += prefix;
        for (int d = digits - 1; d >= 0; --d)
            out += hexDigits[(v >> (4 * d)) & 0xF];
    };
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if ((c < 0x20 && !(keepLines && (c == '\n' || c == '\t'))) || c == 0x7F)
                hex("\\x", c, 2);
            else if (c == '\\' && (flags & kUnambiguous))
                out += "\\\\";
            else
                out += char(c);
            ++i;
            continue;
        }
        // A whole UTF-8 sequence, or each byte of a broken one escaped on its own.
        std::uint32_t cp = 0;
        const std::size_t len = Utf8Sequence(text, i, &cp);
        if (len == 0) {
            hex("\\x", c, 2);
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp <= 0x9F)
            hex("\\u", cp, 4);
        else
            out.append(text, i, len);
        i += len;
    }
    return out;
}

}  // namespace OS
