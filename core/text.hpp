// Text handling shared by the whole plug-in: trimming and field splitting over
// UTF-8, with the interpreter's own idea of white space.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora {

// The 29 code points that the interpreter's text type counts as white space
// (str.isspace / str.strip / str.split on 3.x).
bool is_space(char32_t c);

// Whether every byte of `s` is ASCII (below 0x80).
bool is_ascii(std::string_view s);

// `s` without leading and trailing white space; inner white space stays.
std::string_view trim(std::string_view s);

// `s` split at runs of white space; white space at either end gives no field.
std::vector<std::string_view> split_fields(std::string_view s);

// The same into `fields`, which is cleared first: a caller splitting many lines
// keeps one vector and allocates once.
void split_fields(std::string_view s, std::vector<std::string_view>& fields);

// `s` split at every `sep`; an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep);

// visit(line) for each piece of `s.split("\n")`, in order, without a vector.
template <class Visit>
void for_each_line(std::string_view s, Visit visit) {
    for (std::size_t start = 0; start <= s.size();) {
        std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) end = s.size();
        visit(s.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace velmora
