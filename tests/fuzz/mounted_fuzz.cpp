// Fuzzes the readings of the mounted file systems with the properties their
// callers rely on: df records are whole fields of one line, the mount table's
// mount points are cut before their type, and a normal mount point is
// absolute, lexically clean and a fixed point of the normalisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/df_output.hpp"
#include "core/mount_point.hpp"
#include "core/mount_table.hpp"
#include "core/text.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

bool inside(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

void check_df(std::string_view s) {
    using velmora::split_fields;
    for (const velmora::df_line& l : velmora::parse_df(s)) {
        for (std::string_view field : {l.filesystem, l.type, l.size, l.used_size, l.available_size, l.used_pre,
                                       l.mount_path}) {
            require(!field.empty() && inside(field, s));
            require(field.find('\n') == std::string_view::npos);
            require(velmora::trim(field) == field);
        }
        for (std::string_view field : {l.type, l.size, l.used_size, l.available_size, l.used_pre})
            require(split_fields(field).size() == 1);
        // The columns lie in order on their line.
        require(l.filesystem.data() < l.type.data() && l.used_pre.data() < l.mount_path.data());
    }
}

void check_mount_table(std::string_view s) {
    for (const velmora::mount_table_line& l : velmora::parse_mount_table(s)) {
        for (std::string_view field : {l.filesystem, l.mount_path}) {
            require(inside(field, s));
            require(field.find('\n') == std::string_view::npos && field.find(" on ") == std::string_view::npos);
        }
        require(l.mount_path.find(" type nfs ") == std::string_view::npos);
        require(l.mount_path.find(" type nfs4 ") == std::string_view::npos);
    }
}

void check_mount_point(std::string_view s) {
    const std::string normal = velmora::normal_mount_point(s, "/work/box");
    require(!normal.empty() && normal.front() == '/');
    require(normal == "/" || normal.back() != '/');
    require(normal.find("//") == std::string::npos);
    require(normal.find("/./") == std::string::npos && normal.find("/../") == std::string::npos);
    require(normal.size() < 2 || (normal.compare(normal.size() - 2, 2, "/.") != 0));
    require(velmora::normal_mount_point(normal, "/elsewhere") == normal);
    // The shortcut of the lookup: normal exactly when normalising changes nothing.
    require(velmora::is_normal_mount_point(normal));
    require(velmora::is_normal_mount_point(s) == (velmora::normal_mount_point(s, "/work/box") == s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    check_df(s);
    check_mount_table(s);
    check_mount_point(s);
    return 0;
}
