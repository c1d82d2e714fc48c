#include "core/text.hpp"

namespace velmora {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

namespace {

// Length of the white-space character at s[i], or 0 when s[i] starts none.
// Only the UTF-8 encodings of the set above are recognised; any other byte,
// valid or not, is text.
std::size_t space_at(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) return is_space(b) ? 1 : 0;
    if (b == 0xC2 && i + 1 < s.size()) return (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0) ? 2 : 0;
    if ((b == 0xE1 || b == 0xE2 || b == 0xE3) && i + 2 < s.size()) {
        unsigned char b1 = byte(i + 1), b2 = byte(i + 2);
        if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
        char32_t c = (char32_t(b & 0x0F) << 12) | (char32_t(b1 & 0x3F) << 6) | char32_t(b2 & 0x3F);
        return is_space(c) ? 3 : 0;
    }
    return 0;
}

// Length of the white-space character that ends `s`, or 0.
std::size_t space_at_end(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len)
        if (space_at(s, s.size() - len) == len) return len;
    return 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
    while (std::size_t n = s.empty() ? 0 : space_at(s, 0)) s.remove_prefix(n);
    while (std::size_t n = space_at_end(s)) s.remove_suffix(n);
    return s;
}

std::vector<std::string_view> split_fields(std::string_view s) {
    std::vector<std::string_view> fields;
    split_fields(s, fields);
    return fields;
}

void split_fields(std::string_view s, std::vector<std::string_view>& fields) {
    fields.clear();
    std::size_t i = 0, start = 0;
    bool in_field = false;
    while (i < s.size()) {
        if (std::size_t n = space_at(s, i)) {
            if (in_field) fields.push_back(s.substr(start, i - start));
            in_field = false;
            i += n;
        } else {
            if (!in_field) start = i;
            in_field = true;
            ++i;
        }
    }
    if (in_field) fields.push_back(s.substr(start));
}

std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        std::size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            pieces.push_back(s.substr(start));
            return pieces;
        }
        pieces.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

}  // namespace velmora
