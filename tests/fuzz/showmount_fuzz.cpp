// Fuzzes what the remote export listing and the mount list read from the
// system's tools: every export has two whole fields taken from one line of the
// text, and decoding the kernel's octal escapes undoes encoding them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/export_line.hpp"
#include "core/octal_escapes.hpp"
#include "core/showmount.hpp"
#include "core/text.hpp"

namespace {

void require(bool ok) {
    if (!ok) std::abort();
}

void check_exports(std::string_view s) {
    std::size_t lines = velmora::split(s, '\n').size();
    const auto exports = velmora::parse_showmount(s);
    require(exports.size() <= lines);
    for (const velmora::showmount_export& e : exports) {
        for (std::string_view field : {e.path, e.limit_address}) {
            require(!field.empty());
            require(field.data() >= s.data() && field.data() + field.size() <= s.data() + s.size());
            require(field.find('\n') == std::string_view::npos);
            require(velmora::split_fields(field).size() == 1);
        }
        // Both fields lie on one line, the path first.
        std::string_view between(e.path.data(), e.limit_address.data() + e.limit_address.size() - e.path.data());
        require(between.find('\n') == std::string_view::npos);
    }
    // No test may throw or read past the text.
    static_cast<void>(velmora::showmount_failure_of(s));
}

void check_octal(std::string_view s) {
    const std::string decoded = velmora::decode_octal_escapes(s);
    require(decoded.size() <= s.size());
    if (s.find('\\') == std::string_view::npos) require(decoded == s);
    // export_path escapes as the kernel does, and more.
    require(velmora::decode_octal_escapes(velmora::export_path(s)) == s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    check_exports(s);
    check_octal(s);
    return 0;
}
