// Text from outside the program (a stored name, a path) made safe to show: in the log, on a
// terminal, in the desktop's dialogs. A name can then neither move the cursor, nor rewrite or
// add lines, nor pass for another name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace OS {

// The length of the well-formed UTF-8 sequence of two to four bytes at `at` (its code point in
// `codePoint`), or 0: a byte below 0x80, an overlong form, a surrogate, past U+10FFFF, cut short.
std::size_t Utf8Sequence(const std::string& text, std::size_t at,
                         std::uint32_t* codePoint = nullptr);
// Whether every byte of `text` belongs to well-formed UTF-8.
bool IsUtf8(const std::string& text);

enum EscapeFlags : unsigned {
    kKeepLines = 1,    // line feeds and tabs stay (a message of several lines)
    kUnambiguous = 2,  // a backslash becomes "\\", so that no escape can be forged by a name
};

// C0 controls, DEL, ESC, C1 controls and bytes that are not UTF-8 become visible "\x1b" or
// "\u009b" (upper-case hex digits with kUnambiguous); the rest stays as it is.
std::string EscapeControls(const std::string& text, unsigned flags = 0);

}  // namespace OS
