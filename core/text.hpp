// Text handling shared by the whole plug-in: trimming and field splitting over
// UTF-8, with the interpreter's own idea of white space.
#pragma once

#include <string_view>
#include <vector>

namespace velmora {

// The 29 code points that the interpreter's text type counts as white space
// (str.isspace / str.strip / str.split on 3.x).
bool is_space(char32_t c);

// `s` without leading and trailing white space; inner white space stays.
std::string_view trim(std::string_view s);

// `s` split at runs of white space; white space at either end gives no field.
std::vector<std::string_view> split_fields(std::string_view s);

// `s` split at every `sep`; an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep);

}  // namespace velmora
