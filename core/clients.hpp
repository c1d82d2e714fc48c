// The clients of an export: the forms in which exports(5) names the machines
// that may mount a share.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace velmora {

// The longest client accepted, in bytes.
constexpr std::size_t max_client_length = 255;

// `text` split at runs of blanks (U+0020 only); blanks at either end give no
// client, so an empty or blank text gives none.
std::vector<std::string_view> split_clients(std::string_view text);

// Whether `client` is one client in a form of exports(5), at most 255 bytes:
// - `*` alone (every client);
// - an IPv4 address (dotted decimal, no leading zeros) or an IPv6 address;
// - a network: IPv4 address/prefix (0 to 32) or address/netmask (a contiguous
//   dotted-decimal mask), IPv6 address/prefix (0 to 128);
// - `@` and a netgroup name (letters, digits, '.', '_', '-');
// - a host name: dot-separated labels of letters, digits, '_' and '-', not
//   all digits (that is an address, which must then be a whole one);
// - a host name pattern: the same characters with the wildcards `*` and `?`
//   and classes `[...]` (optionally negated by `!` or `^`, ranges with '-').
// Nothing else: no parenthesis, quote, comma, '=', '#', backslash, blank or
// byte outside ASCII, and no client beginning with '-', which exportfs would
// read as options.
bool is_client(std::string_view client);

// Whether each client of split_clients(text) is one; an empty text is (it
// stands for every client).
bool is_client_list(std::string_view text);

}  // namespace velmora
