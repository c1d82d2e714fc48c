#include "core/export_line.hpp"

#include <utility>

#include "core/clients.hpp"

namespace velmora {

namespace {

bool is_control_byte(unsigned char b) { return b < 0x20 || b == 0x7F; }

// exportfs splits a line at blanks and tabs, ends it at a line break, joins the
// next line after a backslash, starts a comment at '#' and a quoted part at '"'.
bool needs_escape(unsigned char b) { return is_control_byte(b) || b == ' ' || b == '\\' || b == '#' || b == '"'; }

void append_one_line(std::string& out, std::string_view value) {
    for (char c : value) out += is_control_byte(static_cast<unsigned char>(c)) ? ' ' : c;
}

}  // namespace

std::string export_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        if (needs_escape(b)) {
            out += '\\';
            out += char('0' + (b >> 6));
            out += char('0' + ((b >> 3) & 7));
            out += char('0' + (b & 7));
        } else {
            out += c;
        }
    }
    return out;
}

std::string export_line(const export_entry& e) {
    std::string options;
    const std::pair<const char*, std::string_view> parts[] = {
        {"(", e.rw_mode}, {",", e.sync_mode}, {",", e.squash}, {",no_subtree_check,anonuid=", e.uid}, {",anongid=", e.gid},
    };
    for (const auto& part : parts) {
        options += part.first;
        append_one_line(options, part.second);
    }
    options += ')';

    // Options stand after every client: exportfs gives a client without its
    // own list the defaults, not those of the client after it.
    std::string clients;
    append_one_line(clients, e.client);
    std::string line = export_path(e.path);
    const auto each = split_clients(clients);
    if (each.empty()) return line + ' ' + options;
    for (std::string_view client : each) {
        line += ' ';
        line += client;
        line += options;
    }
    return line;
}

bool has_control_character(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<unsigned char>(s[i]);
        if (is_control_byte(b)) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (b == 0xC2 && i + 1 < s.size()) {
            auto next = static_cast<unsigned char>(s[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace velmora
