#include "core/mount_command.hpp"

namespace velmora {

namespace {

// Characters that the shell takes literally anywhere in a word.
bool is_plain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(",=._+:/@%-").find(c) != std::string_view::npos;
}

// The option list as it is when it holds nothing but plain characters, which
// every record that the actions made does; else one shell word, so that
// values edited into the store by hand stay inside the option argument.
std::string options_word(const std::string& options) {
    for (char c : options)
        if (!is_plain(c)) return shell_word(options);
    return options;
}

}  // namespace

std::string mount_options(const mount_entry& e) {
    std::string out = "vers=";
    out += e.vers;
    out += ",nolock,noacl,proto=";
    out += e.proto;
    out += ",rsize=";
    out += e.rsize;
    out += ",wsize=";
    out += e.wsize;
    out += e.hard ? ",hard,timeo=" : ",timeo=";
    out += e.timeo;
    out += ",retrans=";
    out += e.retrans;
    return out;
}

std::string remote_export(std::string_view server_address, std::string_view nfs_path) {
    std::string out(server_address);
    out += ':';
    out += nfs_path;
    return out;
}

std::string mount_point_word(std::string_view mount_path) {
    std::string mount_point(mount_path);
    if (!mount_point.empty() && mount_point.front() == '-') mount_point.insert(0, "./");
    return shell_word(mount_point);
}

std::string mount_command(const mount_entry& e) {
    std::string line = "mount -t nfs -o ";
    line += options_word(mount_options(e));
    line += ' ';
    line += shell_word(remote_export(e.server_address, e.nfs_path));
    line += ' ';
    line += mount_point_word(e.mount_path);
    return line;
}

std::string shell_word(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out += '\'';
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";  // end the quoted part, an escaped quote, start a new one
        else
            out += c;
    }
    out += '\'';
    return out;
}

}  // namespace velmora
