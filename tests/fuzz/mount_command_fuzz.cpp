// Fuzzes the mount command line: read back as /bin/sh reads it, it is exactly
// the seven words mount needs, the remote export and the mount point unchanged
// (the mount point behind "./" when it begins with '-'), and no character is
// left for the shell to act on, whatever the values hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/mount_command.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool is_literal(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view(",=._+:/@%-").find(c) != std::string_view::npos;
}

// The words of a command line as the shell splits them, for the forms that
// the quoting may use: literal characters, '...' and \'. Anything else outside
// quotes (an operator, an expansion, a glob, a line break) is a failure.
std::vector<std::string> shell_words(std::string_view line) {
    std::vector<std::string> words;
    std::optional<std::string> word;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (word) words.push_back(*word);
            word.reset();
            continue;
        }
        if (!word) word.emplace();
        if (c == '\'') {
            const std::size_t end = line.find('\'', i + 1);
            require(end != std::string_view::npos);
            word->append(line.substr(i + 1, end - i - 1));
            i = end;
        } else if (c == '\\') {
            require(i + 1 < line.size() && line[i + 1] == '\'');
            *word += line[++i];
        } else {
            require(is_literal(c));
            *word += c;
        }
    }
    if (word) words.push_back(*word);
    return words;
}

// The input cut into the values of one entry at its 0x01 bytes.
std::vector<std::string_view> pieces(std::string_view s, std::size_t count) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < count) {
        const std::size_t at = s.find('\x01');
        if (at == std::string_view::npos) break;
        out.push_back(s.substr(0, at));
        s.remove_prefix(at + 1);
    }
    out.push_back(s);
    out.resize(count);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);

    const std::vector<std::string> one = shell_words(velmora::shell_word(s));
    require(one.size() == 1 && one[0] == s);

    const auto v = pieces(s, 9);
    const velmora::mount_entry e{v[0], v[1], v[2], v[3], !s.empty() && (s[0] & 1), v[4], v[5], v[6], v[7], v[8]};
    const std::vector<std::string> words = shell_words(velmora::mount_command(e));
    require(words.size() == 7);
    require(words[0] == "mount" && words[1] == "-t" && words[2] == "nfs" && words[3] == "-o");
    require(words[4] == velmora::mount_options(e));
    require(words[5] == velmora::remote_export(e.server_address, e.nfs_path));
    const std::string mount_point(e.mount_path);
    require(words[6] == (mount_point.compare(0, 1, "-") == 0 ? "./" + mount_point : mount_point));
    require(words[6].compare(0, 1, "-") != 0);
    return 0;
}
