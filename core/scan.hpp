// What the report scanners share: the character classes of the interpreter's
// regular expressions, a span of code units, and the code units themselves.
//
// The scanners read a text as the interpreter's `re` does: one code unit at a
// time (a byte of a 2.7 str; a code point of a 3.x str; a UTF-16 unit of a
// narrow 2.7 unicode), so that lengths and positions are the interpreter's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora {

// Which characters \s, \d and \w stand for. That is the interpreter's to say
// (Unicode on 3.x, ASCII on 2.7, each with its own Unicode version), so its
// answers come in as predicates: asked once for each of the first 256 code
// points, and at each use beyond them.
class char_classes {
public:
    using predicate = bool (*)(char32_t);
    char_classes(predicate space, predicate digit, predicate word);

    enum : unsigned char { space_bit = 1, digit_bit = 2, word_bit = 4, number_bit = 8 };
    // The classes of `c`, as bits: \s, \d, \w, and [\d.] (a character of a
    // number as the I/O report's expression has it).
    unsigned char of(char32_t c) const { return c < 256 ? table_[c] : asked(c); }

    bool space(char32_t c) const { return (of(c) & space_bit) != 0; }
    bool digit(char32_t c) const { return (of(c) & digit_bit) != 0; }
    bool word(char32_t c) const { return (of(c) & word_bit) != 0; }
    bool number(char32_t c) const { return (of(c) & number_bit) != 0; }
    // A blank is white space to every interpreter; asked all the same.
    bool blank_is_space() const { return space(U' '); }

private:
    unsigned char asked(char32_t c) const;
    predicate space_, digit_, word_;
    unsigned char table_[256];
};

// Code units [begin, begin + size) of the scanned text.
struct span {
    std::size_t begin = 0;
    std::size_t size = 0;
    std::size_t end() const { return begin + size; }
};

// The code units of a text, each one character to the interpreter's `re`.
template <class Unit>
struct units {
    const Unit* data;
    std::size_t size;

    char32_t operator[](std::size_t i) const { return static_cast<char32_t>(data[i]); }
    // Whether the units at `at` are exactly the ASCII text `s`.
    bool has_at(std::size_t at, const char* s, std::size_t n) const {
        if (at > size || size - at < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (data[at + i] != static_cast<Unit>(static_cast<unsigned char>(s[i]))) return false;
        return true;
    }
    template <std::size_t N>
    bool has_at(std::size_t at, const char (&s)[N]) const { return has_at(at, s, N - 1); }
    template <std::size_t N>
    bool is(span s, const char (&text)[N]) const { return s.size == N - 1 && has_at(s.begin, text, N - 1); }
};

// The end of the run of white space that starts at `i`, no further than
// `end`; `each(c)` is told every character of it that is not a blank. The
// reports set their columns apart by runs of blanks, which bytes pass eight
// at a time.
template <class Unit, class Each>
std::size_t end_of_spaces(units<Unit> text, const char_classes& classes, std::size_t i, std::size_t end, Each each) {
    const bool blanks = classes.blank_is_space();
    while (i < end) {
        const char32_t c = text[i];
        if (c == ' ' && blanks) {
            if constexpr (sizeof(Unit) == 1) {
                constexpr std::uint64_t eight_blanks = 0x2020202020202020ull;
                for (std::uint64_t eight; i + 8 <= end; i += 8) {
                    std::memcpy(&eight, text.data + i, 8);
                    if (eight != eight_blanks) break;
                }
            }
            while (i < end && text.data[i] == ' ') ++i;
            continue;
        }
        if (!classes.space(c)) break;
        each(c);
        ++i;
    }
    return i;
}

}  // namespace velmora
