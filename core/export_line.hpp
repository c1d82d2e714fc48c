// The text of /etc/exports: one line per share, built from the share's values.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The values of one export line, as printed texts.
struct export_entry {
    std::string_view path;
    std::string_view client;  // the share's limit_address: its clients, blank-separated
    std::string_view rw_mode;
    std::string_view sync_mode;
    std::string_view squash;
    std::string_view uid;
    std::string_view gid;
};

// "{path} {client}({rw_mode},{sync_mode},{squash},no_subtree_check,anonuid={uid},anongid={gid})",
// with the options after every client: "{path} {c1}(opts) {c2}(opts)". An
// empty client list gives "{path} (opts)". The path is one field whatever it
// holds (see export_path), and no value can end the line: a control
// character in any other value becomes a blank (and so parts clients).
std::string export_line(const export_entry& entry);

// The path as exportfs reads it back unchanged: white space, control
// characters, '\\', '#' and '"' as three-digit octal escapes (a blank is \040).
std::string export_path(std::string_view path);

// Whether the UTF-8 text holds a control character: U+0000 to U+001F or
// U+007F to U+009F, line breaks included.
bool has_control_character(std::string_view s);

}  // namespace velmora
