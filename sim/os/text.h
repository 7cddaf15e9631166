// Text helpers shared by the registry and the file system: CE strings are
// UTF-16, the host's files and names are UTF-8, and CE compares names
// without regard to case.
#pragma once

#include <string>
#include <string_view>

namespace sim::os {

// UTF-8 of a UTF-16 string. An unpaired surrogate is kept as its own
// three-byte sequence, so that any string of code units comes back whole.
std::string ToUtf8(std::u16string_view text);
// UTF-16 of UTF-8 text (the surrogate form above included). A byte that does
// not start a valid sequence stands for itself (Latin-1), so 8-bit text of
// the older code pages reads as it was meant.
std::u16string FromUtf8(std::string_view text);

// Case folding as CE's name comparison does it, for every letter of Unicode.
char16_t FoldCase(char16_t c);
bool SameNameNoCase(std::u16string_view a, std::u16string_view b);
// <0, 0 or >0, ordering names as the registry lists them.
int CompareNoCase(std::u16string_view a, std::u16string_view b);

// Length of a NUL-terminated wide string (0 for null).
std::size_t WideLength(const char16_t* text);

}  // namespace sim::os
