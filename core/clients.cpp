#include "core/clients.hpp"

#include <cstdint>
#include <optional>

#include "core/text.hpp"

namespace velmora {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_name_char(char c) { return is_letter(c) || is_digit(c) || c == '-' || c == '_'; }

// A decimal number of 1 to 3 digits without a leading zero, at most `max`.
// No leading zeros: the resolver reads 010 as octal, another address.
std::optional<unsigned> small_number(std::string_view s, unsigned max) {
    if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    unsigned n = 0;
    for (char c : s) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + unsigned(c - '0');
    }
    if (n > max) return std::nullopt;
    return n;
}

// Four dotted decimal parts, as one 32-bit number.
std::optional<std::uint32_t> ipv4(std::string_view s) {
    const auto parts = split(s, '.');
    if (parts.size() != 4) return std::nullopt;
    std::uint32_t address = 0;
    for (std::string_view part : parts) {
        auto n = small_number(part, 255);
        if (!n) return std::nullopt;
        address = (address << 8) | *n;
    }
    return address;
}

// Up to eight groups of 1 to 4 hex digits, one "::" standing for the groups
// left out, and optionally an IPv4 address in place of the last two.
bool is_ipv6(std::string_view s) {
    if (s.size() < 2) return false;
    const std::size_t gap = s.find("::");
    if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
    auto count_groups = [](std::string_view side, bool last, int& groups) {
        if (side.empty()) return true;
        const auto pieces = split(side, ':');
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            std::string_view piece = pieces[i];
            if (last && i + 1 == pieces.size() && piece.find('.') != std::string_view::npos) {
                if (!ipv4(piece)) return false;
                groups += 2;
                continue;
            }
            if (piece.empty() || piece.size() > 4) return false;
            for (char c : piece)
                if (!is_hex(c)) return false;
            ++groups;
        }
        return true;
    };
    int groups = 0;
    if (gap == std::string_view::npos) return count_groups(s, true, groups) && groups == 8;
    return count_groups(s.substr(0, gap), false, groups) && count_groups(s.substr(gap + 2), true, groups) &&
           groups <= 7;
}

// address/prefix or (IPv4) address/netmask.
bool is_network(std::string_view s) {
    const std::size_t slash = s.find('/');
    const std::string_view address = s.substr(0, slash), mask = s.substr(slash + 1);
    if (is_ipv6(address)) return bool(small_number(mask, 128));
    if (!ipv4(address)) return false;
    if (small_number(mask, 32)) return true;
    const auto bits = ipv4(mask);
    if (!bits) return false;
    // Contiguous: ones, then zeros; the inverted mask plus one is a power of two.
    const std::uint32_t hosts = ~*bits;
    return (hosts & (hosts + 1)) == 0;
}

// Letters, digits, '.', '_' and '-': a netgroup's name.
bool is_netgroup(std::string_view name) {
    if (name.empty() || name[0] == '-') return false;
    for (char c : name)
        if (!is_name_char(c) && c != '.') return false;
    return true;
}

// Dot-separated labels of name characters, not all of them digits.
bool is_host_name(std::string_view s) {
    bool only_digits = true;
    for (std::string_view label : split(s, '.')) {
        if (label.empty()) return false;
        for (char c : label) {
            if (!is_name_char(c)) return false;
            only_digits = only_digits && is_digit(c);
        }
    }
    return !only_digits;
}

// A host name with the wildcards '*' and '?' and classes "[...]".
bool is_name_pattern(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (is_name_char(c) || c == '.' || c == '*' || c == '?') continue;
        if (c != '[') return false;
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '!' || s[j] == '^')) ++j;
        const std::size_t first = j;
        while (j < s.size() && (is_name_char(s[j]) || s[j] == '.')) ++j;
        if (j == first || j == s.size() || s[j] != ']') return false;
        i = j;
    }
    return true;
}

}  // namespace

std::vector<std::string_view> split_clients(std::string_view text) {
    std::vector<std::string_view> clients;
    for (std::string_view piece : split(text, ' '))
        if (!piece.empty()) clients.push_back(piece);
    return clients;
}

bool is_client(std::string_view c) {
    if (c.empty() || c.size() > max_client_length || c[0] == '-') return false;
    if (c == "*") return true;
    if (c[0] == '@') return is_netgroup(c.substr(1));
    if (c.find('/') != std::string_view::npos) return is_network(c);
    if (c.find(':') != std::string_view::npos) return is_ipv6(c);
    if (c.find_first_of("*?[") != std::string_view::npos) return is_name_pattern(c);
    return ipv4(c) || is_host_name(c);
}

bool is_client_list(std::string_view text) {
    for (std::string_view client : split_clients(text))
        if (!is_client(client)) return false;
    return true;
}

}  // namespace velmora
