// Character classes and code units for the scanner tests: ASCII as a 2.7
// pattern has them, plus a few characters beyond ASCII that a 3.x interpreter
// counts, so that both the table and the questions beyond it are tried.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/scan.hpp"

namespace velmora::test {

inline bool space(char32_t c) { return c == ' ' || (c >= '\t' && c <= '\r') || c == 0xA0 || c == 0x3000; }
inline bool digit(char32_t c) { return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669); }
inline bool word(char32_t c) {
    return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == 0xE9 || c == 0x4E00;
}

inline const char_classes& classes() {
    static const char_classes classes(space, digit, word);
    return classes;
}

// The code points of a text, as units of each width.
template <class Unit>
std::vector<Unit> units_of(std::u32string_view text) {
    return std::vector<Unit>(text.begin(), text.end());
}

template <class Unit>
units<Unit> view(const std::vector<Unit>& u) {
    return {u.data(), u.size()};
}

// The text of a span, in UTF-8 for readable failures.
template <class Unit>
std::string text_of(const std::vector<Unit>& u, span s) {
    std::string out;
    for (std::size_t i = s.begin; i < s.end(); ++i) {
        const char32_t c = u[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Whether every code point of the text fits units of that type.
template <class Unit>
bool fits(std::u32string_view text) {
    for (char32_t c : text)
        if (c > static_cast<char32_t>(static_cast<Unit>(~Unit{0}))) return false;
    return true;
}

// The same result from units of every width that the text fits:
// scan(Unit{}, text) scans it as units of that type.
template <class Result, class Scan>
void expect_every_width(std::u32string_view text, const Result& expected, Scan scan) {
    SCOPED_TRACE(text_of(units_of<char32_t>(text), {0, text.size()}));
    if (fits<std::uint8_t>(text)) {
        EXPECT_EQ(scan(std::uint8_t{}, text), expected);
    }
    if (fits<std::uint16_t>(text)) {
        EXPECT_EQ(scan(std::uint16_t{}, text), expected);
    }
    EXPECT_EQ(scan(std::uint32_t{}, text), expected);
}

}  // namespace velmora::test
