// Fuzzes the pure text core with the properties its callers rely on: trimming
// and splitting agree with each other, the listing parse keeps only whole
// fields, and an export line is one line whose first field reads back as the
// path, whatever the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/export_line.hpp"
#include "core/octal_escapes.hpp"
#include "core/rpcinfo.hpp"
#include "core/text.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void check_trim_and_split(std::string_view s) {
    using velmora::split_fields;
    using velmora::trim;
    std::string_view t = trim(s);
    require(t.data() >= s.data() && t.data() + t.size() <= s.data() + s.size());
    require(trim(t) == t);
    require(split_fields(t) == split_fields(s));
    for (std::string_view field : split_fields(s)) {
        require(!field.empty());
        require(trim(field) == field);
        require(split_fields(field).size() == 1);
    }
}

void check_listing(std::string_view s) {
    for (const velmora::rpcinfo_line& line : velmora::parse_rpcinfo(s)) {
        for (std::string_view field : {line.program, line.vers, line.proto, line.port}) {
            require(!field.empty());
            require(velmora::split_fields(field).size() == 1);
        }
        require(line.service.empty() || velmora::split_fields(line.service).size() == 1);
    }
}

void check_export_line(std::string_view s) {
    const std::string path = velmora::export_path(s);
    for (char c : path) {
        auto b = static_cast<unsigned char>(c);
        require(b > 0x20 && b != 0x7F && c != '#' && c != '"');
    }
    // exportfs reads \ddd as the byte of that octal value.
    require(velmora::decode_octal_escapes(path) == s);

    // Every value from the input at once: still one line, the path first.
    const std::string line = velmora::export_line({s, s, s, s, s, "1000", "1010"});
    for (char c : line) require(c != '\n' && c != '\r' && c != '\0');
    require(line.compare(0, path.size() + 1, path + " ") == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    check_trim_and_split(s);
    check_listing(s);
    check_export_line(s);
    return 0;
}
