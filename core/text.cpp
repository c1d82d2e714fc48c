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

bool is_ascii(std::string_view s) {
    unsigned char any = 0;
    for (char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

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

namespace {

// What a byte can start, for the split: 1 an ASCII white-space character, 2 a
// longer character that may be white space (its encoding decides), 0 text.
struct byte_kinds {
    unsigned char kind[256] = {};
    byte_kinds() {
        for (int b = 0; b < 0x80; ++b) kind[b] = is_space(char32_t(b)) ? 1 : 0;
        for (int b : {0xC2, 0xE1, 0xE2, 0xE3}) kind[b] = 2;
    }
};
const byte_kinds kinds;

}  // namespace

void split_fields(std::string_view s, std::vector<std::string_view>& fields) {
    fields.clear();
    const std::size_t size = s.size();
    auto kind = [&](std::size_t at) { return kinds.kind[static_cast<unsigned char>(s[at])]; };
    // Length of the white space at `at`, 0 when text starts there.
    auto space = [&](std::size_t at) -> std::size_t {
        const unsigned char k = kind(at);
        return k == 2 ? space_at(s, at) : k;
    };
    std::size_t i = 0;
    for (;;) {
        while (i < size) {
            const std::size_t n = space(i);
            if (!n) break;
            i += n;
        }
        if (i == size) return;
        const std::size_t start = i;
        while (i < size && (kind(i) == 0 || (kind(i) == 2 && !space_at(s, i)))) ++i;
        fields.push_back(s.substr(start, i - start));
    }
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
