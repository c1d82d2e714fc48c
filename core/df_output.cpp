#include "core/df_output.hpp"

#include <algorithm>
#include <cstddef>

#include "core/text.hpp"

namespace velmora {

namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The text from the start of `first` to the end of `last`, both fields of one line.
std::string_view span(std::string_view first, std::string_view last) {
    return std::string_view(first.data(), static_cast<std::size_t>(last.data() + last.size() - first.data()));
}

// A line of more than seven fields: a source or a mount point with a blank.
// The type is the first field after the start followed by three fields of
// digits, a percentage and at least one field of the mount point.
bool read_around_numbers(const std::vector<std::string_view>& f, df_line& line) {
    for (std::size_t t = 1; t + 5 < f.size(); ++t) {
        if (!all_digits(f[t + 1]) || !all_digits(f[t + 2]) || !all_digits(f[t + 3]) || f[t + 4].back() != '%')
            continue;
        line = {span(f[0], f[t - 1]), f[t], f[t + 1], f[t + 2], f[t + 3], f[t + 4], span(f[t + 5], f.back())};
        return true;
    }
    return false;
}

}  // namespace

std::vector<df_line> parse_df(std::string_view output) {
    std::vector<df_line> lines;
    std::vector<std::string_view> f;
    for_each_line(output, [&](std::string_view text) {
        // The heading and empty lines hold no "/".
        if (text.find('/') == std::string_view::npos) return;
        split_fields(text, f);
        if (f.size() == 7) {
            lines.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
        } else if (df_line line; f.size() > 7 && read_around_numbers(f, line)) {
            lines.push_back(line);
        }
    });
    return lines;
}

}  // namespace velmora
