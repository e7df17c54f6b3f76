// UTF-8 and UTF-16 conversion for file names and console text. Windows holds
// names as 16-bit units that need not pair up; inside the program they are
// UTF-8. An unpaired surrogate is carried as its own three-byte sequence, so
// every name the system can hold survives the round trip and names no other
// file.
#pragma once

#include <string>

namespace vo {

// UTF-16 (any sequence of units) to UTF-8.
std::string utf16ToUtf8(const std::u16string& text);

// UTF-8 to UTF-16. False, with out cleared, for bytes that are not UTF-8: a
// stray or missing continuation byte, an overlong form, a value past
// U+10FFFF, or a NUL inside the text.
bool utf8ToUtf16(const std::string& text, std::u16string& out);

}  // namespace vo
