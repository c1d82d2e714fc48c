// What the scanner fuzz targets share: the ASCII classes of a 2.7 pattern,
// which are also those of std::regex in the classic locale (the oracle), and a
// wider set for units beyond bytes.
#pragma once

#include <cstdlib>

#include "core/scan.hpp"

namespace velmora::fuzz {

inline void require(bool ok) {
    if (!ok) std::abort();
}

inline bool space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool word(char32_t c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

inline const char_classes& ascii() {
    static const char_classes classes(space, digit, word);
    return classes;
}

// Beyond ASCII, as a 3.x interpreter has some of it.
inline bool wide_space(char32_t c) { return space(c) || c == 0x85 || c == 0xA0 || c == 0x3000; }
inline bool wide_digit(char32_t c) { return digit(c) || (c >= 0x660 && c <= 0x669); }
inline bool wide_word(char32_t c) { return word(c) || wide_digit(c) || (c >= 0x4E00 && c < 0x9FFF); }

inline const char_classes& wide() {
    static const char_classes classes(wide_space, wide_digit, wide_word);
    return classes;
}

}  // namespace velmora::fuzz
